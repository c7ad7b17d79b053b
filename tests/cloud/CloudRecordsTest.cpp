/*
 * Checks how accounts, tokens, credentials and errors turn into stored JSON or readable text and
 * back. Decoding gives an empty result for a record it can't accept instead of throwing, and
 * encoding leaves out what isn't there. Several tests write a value and read it again, so the two
 * directions have to change together.
 */
#include "cloud/CloudError.h"
#include "cloud/CloudRecords.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(CloudRecords, DecodesAccountsByTheirRequiredKeys)
{
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    // A record is taken whole or not at all. A service name in the wrong case fails, and a bad
    // optional field such as a quota of -1 rejects the account instead of just dropping the quota.
    const Case cases[] = {
        { "exact raw value", R"({"service":"googleDrive","accountID":"a","name":"n"})", true },
        { "capitalised raw value", R"({"service":"GoogleDrive","accountID":"a","name":"n"})", false },
        { "no name", R"({"service":"box","accountID":"a"})", false },
        { "negative quota", R"({"service":"box","accountID":"a","name":"n","quotaTotal":-1})", false },
        { "not an object", R"(["box"])", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAccount(nlohmann::json::parse(c.json)).has_value(), c.decodes);
    }
    const auto account = decodeAccount(nlohmann::json::parse(R"({"service":"box","accountID":"123","name":"Ann"})"));
    ASSERT_TRUE(account);
    EXPECT_FALSE(account->quotaTotal);
    EXPECT_FALSE(account->quotaUsed);
    // The id joins the service's raw value and the account's own id with a colon. An empty account
    // id leaves the colon in place.
    EXPECT_EQ(account->id(), "box:123");
    EXPECT_EQ((CloudAccount { CloudService::box, "", "Ann", {}, {} }.id()), "box:");
    // The largest 64-bit quota has to survive the round trip. Passing it through a double would
    // round it and break the comparison.
    const CloudAccount big { CloudService::oneDrive, "x", "X", 18446744073709551615ull, 5 };
    EXPECT_EQ(decodeAccount(encodeAccount(big)), big);
}

TEST(CloudRecords, TokenWritesOnlyWhatItHas)
{
    const auto token = decodeToken(nlohmann::json::parse(R"({"accessToken":"abc"})"));
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->refreshToken);
    EXPECT_FALSE(token->expiresAt);
    // Missing fields are left out of the object and not written as null.
    EXPECT_EQ(encodeToken(*token).dump(), R"({"accessToken":"abc"})");
    // Dates count from 2001-01-01 in the stored form.
    const CloudToken dated { "a", "r", 978307200.0 + 100 };
    // 978307200 is the number of seconds from 1970 to 2001, so 100 seconds after that is stored as
    // 100. Decoding adds the offset again.
    EXPECT_EQ(encodeToken(dated)["expiresAt"].get<double>(), 100.0);
    EXPECT_EQ(decodeToken(encodeToken(dated)), dated);
    EXPECT_FALSE(decodeCredentials(nlohmann::json::parse(R"({"clientID":"id"})")));
}

TEST(CloudRecords, AccountListKeepsWhatItCannotRead)
{
    // Three items: a readable account, one with an unknown service, and a bare number. The last
    // two must not cost the user the first, nor be lost when the list is saved.
    const auto stored = nlohmann::json::parse(
        R"([{"service":"dropbox","accountID":"1","name":"A"},{"service":"future","accountID":"2","name":"B"},7])");
    const CloudAccountList list = decodeAccountList(stored);
    ASSERT_EQ(list.accounts.size(), 1u);
    EXPECT_EQ(list.accounts[0].name, "A");
    ASSERT_EQ(list.undecodable.size(), 2u);
    // Readable accounts are written first and the kept items after them, which puts "future" at
    // index 1 here.
    const auto written = encodeAccountList(list.accounts, list.undecodable);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1]["service"], "future");
}

TEST(CloudRecords, CredentialsAreCompleteOnlyWithWhatTheServiceNeeds)
{
    struct Case {
        CloudService service;
        const char* id;
        const char* secret;
        bool complete;
    };
    // Spaces and tabs count as empty, for the ID as for the secret. Dropbox and OneDrive are
    // complete with an ID alone, while Google Drive and Box need a secret too.
    const Case cases[] = {
        { CloudService::dropbox, "   ", "", false },
        { CloudService::dropbox, "id", "", true },
        { CloudService::oneDrive, "id", "", true },
        { CloudService::googleDrive, "id", "  ", false },
        { CloudService::box, "id", "\t", false },
        { CloudService::box, "id", "s", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.service)) + " [" + c.id + "][" + c.secret + "]");
        EXPECT_EQ((CloudCredentials { c.id, c.secret }.isComplete(c.service)), c.complete);
    }
}

TEST(CloudRecords, ErrorsReadAsSentences)
{
    // With no text from the service the sentence ends after the status. With text, a colon and the
    // text follow.
    EXPECT_STREQ(CloudError::http(404, "").what(), "The cloud service answered 404.");
    EXPECT_STREQ(CloudError::http(500, "busy").what(), "The cloud service answered 500: busy");
    EXPECT_STREQ(CloudError::notConfigured(CloudService::googleDrive).what(),
        "Google Drive isn't set up. Enter its client ID in cloud settings.");
    EXPECT_STREQ(CloudError::notSignedIn("OneDrive").what(), "OneDrive needs to be connected again.");
    EXPECT_STREQ(CloudError::invalidResponse("not an object").what(),
        "The cloud service sent something unexpected (not an object).");
    EXPECT_STREQ(CloudError::keyringUnavailable().what(),
        "Tarnel keeps cloud sign-ins in your keyring, and no keyring service is running.");
}
