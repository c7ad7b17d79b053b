/*
 * Checks the small helpers that cloud sign-in and cloud calls are built from, without a server.
 * The first tests cover what goes out: random tokens, the PKCE challenge and form encoding. The
 * rest cover what comes in: token answers, byte counts, dates and links, where a doubtful value
 * has to become empty or a CloudError and not a wrong number. Most tests walk a table of cases,
 * and SCOPED_TRACE names the case that failed. Time is passed in as a plain number, so results
 * don't depend on the clock.
 */
#include "cloud/CloudError.h"
#include "cloud/CloudJSON.h"
#include "cloud/CloudOAuth.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(CloudOAuth, RandomTokensAreUnpaddedBase64URL)
{
    EXPECT_EQ(randomURLSafeToken(0), "");
    // 32 bytes are 256 bits. At 6 bits a character that takes 43 characters, and 16 bytes (128
    // bits) take 22. Padding with "=" would make them 44 and 24.
    const std::string verifier = randomURLSafeToken(32);
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(randomURLSafeToken(16).size(), 22u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_NE(verifier, randomURLSafeToken(32));
}

TEST(CloudOAuth, ChallengeMatchesTheRFCExample)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(CloudOAuth, FormEncodingKeepsOnlyLettersDigitsAndUnreserved)
{
    struct Case {
        const char* name;
        FormItems items;
        std::string expected;
    };
    // Bytes of a letter stay as they are, even outside ASCII, while a symbol is encoded byte by
    // byte: the euro sign is three bytes in UTF-8 and becomes %E2%82%AC. A space becomes %20 and
    // not "+", so a real plus has to be sent as %2B.
    const Case cases[] = {
        { "empty", {}, "" },
        { "redirect", { { "grant_type", "refresh_token" }, { "redirect_uri", "http://localhost:53682/tarnel-oauth" } },
            "grant_type=refresh_token&redirect_uri=http%3A%2F%2Flocalhost%3A53682%2Ftarnel-oauth" },
        { "space and plus", { { "scope", "a b+c" } }, "scope=a%20b%2Bc" },
        { "unreserved", { { "v", "A-z.0_9~" } }, "v=A-z.0_9~" },
        { "letters of any script stay", { { "v", "café" } }, "v=café" },
        { "symbols are encoded", { { "v", "€&=" } }, "v=%E2%82%AC%26%3D" },
        { "invalid UTF-8 byte by byte", { { "v", std::string("\xff") } }, "v=%FF" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formEncoded(c.items), c.expected);
    }
}

TEST(CloudOAuth, TokenAnswersAreReadStrictly)
{
    const double now = 1000;
    // The lifetime is added to the time passed in: 1000 + 3600 gives 4600.
    const auto hour = parseTokenResponse(R"({"access_token":"a","expires_in":3600})", std::nullopt, now);
    EXPECT_EQ(hour.accessToken, "a");
    EXPECT_EQ(hour.expiresAt, 4600.0);
    EXPECT_FALSE(hour.refreshToken);
    // A lifetime sent as text is ignored rather than refused. The token is still accepted, with no
    // known expiry.
    EXPECT_FALSE(parseTokenResponse(R"({"access_token":"a","expires_in":"3600"})", std::nullopt, now).expiresAt);
    // The earlier refresh token is kept when the answer has none. An empty one in the answer
    // counts as present and replaces it, as the next check shows.
    EXPECT_EQ(parseTokenResponse(R"({"access_token":"a"})", std::string("old"), now).refreshToken, "old");
    EXPECT_EQ(parseTokenResponse(R"({"access_token":"a","refresh_token":""})", std::string("old"), now).refreshToken, "");
    for (const char* body : { R"({"access_token":""})", "[1]", R"({"access_token":5})" }) {
        SCOPED_TRACE(body);
        try {
            parseTokenResponse(body, std::nullopt, now);
            ADD_FAILURE() << "accepted";
        } catch (const CloudError& error) {
            EXPECT_EQ(error, CloudError::invalidResponse("no access token"));
        }
    }
    // Text that isn't JSON has to surface as CloudError too, so callers needn't catch the JSON
    // library's own exceptions.
    EXPECT_THROW(parseTokenResponse("", std::nullopt, now), CloudError);
    EXPECT_THROW(parseTokenResponse("<html>", std::nullopt, now), CloudError);
}

TEST(CloudJSON, ByteCountsReadOnlyWhenExact)
{
    struct Case {
        const char* json;
        std::optional<uint64_t> expected;
    };
    // Counts may come as text or as numbers. Text may carry a sign but no spaces, and "-0" is
    // still 0. A fraction is cut off, so 42.9 reads as 42. The largest 64-bit value is read
    // exactly, and one more gives nothing instead of wrapping to 0.
    const Case cases[] = {
        { R"("+42")", 42 },
        { "42.9", 42 },
        { R"("-0")", 0 },
        { R"("-1")", std::nullopt },
        { R"(" 42")", std::nullopt },
        { R"("4 2")", std::nullopt },
        { R"("")", std::nullopt },
        { R"("+")", std::nullopt },
        { R"("18446744073709551615")", 18446744073709551615ull },
        { R"("18446744073709551616")", std::nullopt },
        { "18446744073709551615", 18446744073709551615ull },
        { "-5", std::nullopt },
        { "true", 1 },
        { "null", std::nullopt },
        { "[1]", std::nullopt },
        { "{}", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto value = nlohmann::json::parse(c.json);
        EXPECT_EQ(jsonUInt64(&value), c.expected);
    }
    EXPECT_EQ(jsonUInt64(nullptr), std::nullopt);
}

TEST(CloudJSON, DatesNeedATimeOfDay)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // 12:00 at +02:00 is 10:00 UTC, so it gives the same seconds as the first case. A time without
    // a zone is refused, as is anything after the zone.
    const Case cases[] = {
        { "2024-05-01T10:00:00Z", 1714557600.0 },
        { "2024-05-01T10:00:00.123Z", 1714557600.123 },
        { "2024-05-01T12:00:00+02:00", 1714557600.0 },
        { "1970-01-01T00:00:01.9Z", 1.9 },
        { "2024-05-01", std::nullopt },
        { "2024-05-01T10:00:00", std::nullopt },
        { "2024-13-01T10:00:00Z", std::nullopt },
        { "2024-05-01T10:00:00Zjunk", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = parseCloudDateText(c.text);
        // Stops the test on a mismatch, so the expected value below is there whenever a date was
        // read.
        ASSERT_EQ(date.has_value(), c.expected.has_value());
        if (date) {
            EXPECT_NEAR(*date, *c.expected, 1e-6);
        }
    }
    const auto number = nlohmann::json(5);
    EXPECT_FALSE(parseCloudDate(&number));
}

TEST(CloudJSON, DropboxCallsSendJSON)
{
    const CloudRequest bare = dropboxRPCRequest("https://api.example/2/users/get_current_account");
    EXPECT_EQ(bare.method, "POST");
    // A call without arguments still sends a JSON body, the literal null, to match its content
    // type.
    EXPECT_EQ(bare.body, "null");
    ASSERT_EQ(bare.headers.size(), 1u);
    EXPECT_EQ(bare.headers[0], (std::pair<std::string, std::string>("Content-Type", "application/json")));
    EXPECT_EQ(httpsOnly(std::string("http://example.com/x")), std::nullopt);
    EXPECT_EQ(httpsOnly(std::string("javascript:alert(1)")), std::nullopt);
    // The scheme is compared without regard to case, and the link comes back unchanged.
    EXPECT_EQ(httpsOnly(std::string("HTTPS://example.com/x")), "HTTPS://example.com/x");
}
