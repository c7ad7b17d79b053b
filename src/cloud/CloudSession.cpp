/*
 * Sends one account's requests with its bearer token and keeps that token fresh. A request takes a
 * copy of the token, has it renewed when it is about to expire or is refused, and reads it again
 * before going on. Two locks share the work: m_refreshLock is held through a whole renewal made by
 * send, network call included, while m_lock is held just to copy or replace the token, so other
 * threads can still read it meanwhile.
 */
#include "cloud/CloudSession.h"

#include "base/Utf8.h"
#include "cloud/CloudError.h"
#include "cloud/CloudJSON.h"
#include "cloud/CloudOAuth.h"

#include <chrono>

namespace tarnel {

double cloudNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The HTTP client is kept by reference and must outlive the session. An empty clock falls back to
// cloudNow.
CloudSession::CloudSession(CloudService service, CloudCredentials credentials, const CloudHTTP& http,
    CloudEndpoints endpoints, CloudToken token, TokenHandler onToken, std::function<double()> now)
    : m_service(service)
    , m_credentials(std::move(credentials))
    , m_http(http)
    , m_endpoints(std::move(endpoints))
    , m_token(std::move(token))
    , m_onToken(std::move(onToken))
    , m_now(now ? std::move(now) : std::function<double()>(cloudNow))
{
}

CloudToken CloudSession::token() const
{
    std::lock_guard lock(m_lock);
    return m_token;
}

CloudRequest CloudSession::get(const std::string& url) const
{
    CloudRequest request;
    request.url = url;
    return request;
}

std::string CloudSession::send(CloudRequest request, std::stop_token stop, const std::set<int>& accepted)
{
    CloudToken current = token();
    // The minute's margin keeps a token from running out on the way: one that expires at 1000 is
    // renewed once the clock is past 940. A token without an expiry is renewed only after a 401.
    if (current.expiresAt && *current.expiresAt < m_now() + 60) {
        refreshUnlessRenewed(current, stop);
        // The copy must be the token really sent, since the 401 branch compares it with the stored
        // one.
        current = token();
    }
    request.setHeader("Authorization", "Bearer " + current.accessToken);
    CloudResponse response = m_http.send(request, stop);
    // Tried again once only; a second 401 goes on to the status check below.
    if (response.status == 401) {
        refreshUnlessRenewed(current, stop);
        request.setHeader("Authorization", "Bearer " + token().accessToken);
        response = m_http.send(request, stop);
    }
    if ((response.status >= 200 && response.status <= 299) || accepted.count(response.status))
        return std::move(response.body);
    // The cut at 300 bytes can split a character, so the text is made valid UTF-8 after it.
    throw CloudError::http(response.status, toValidUtf8(std::string_view(response.body).substr(0, 300)));
}

void CloudSession::refreshUnlessRenewed(const CloudToken& seen, std::stop_token stop)
{
    std::lock_guard renewal(m_refreshLock);
    // Checked under the renewal lock: when two requests fail with the same token, the second waits
    // here, finds a new one stored and returns without spending the refresh token again.
    if (token() != seen)
        return;
    refresh(stop);
}

void CloudSession::refresh(std::stop_token stop)
{
    const CloudToken current = token();
    if (!current.refreshToken)
        throw CloudError::notSignedIn(displayName(m_service));
    const CloudRequest request = tokenRequest(m_service, m_endpoints, m_credentials,
        { { "client_id", m_credentials.clientID }, { "grant_type", "refresh_token" },
            { "refresh_token", *current.refreshToken } });
    const CloudResponse response = m_http.send(request, stop);
    if (response.status != 200)
        throw CloudError::notSignedIn(displayName(m_service));
    CloudToken renewed = parseTokenResponse(response.body, current.refreshToken, m_now());
    {
        // Released before the handler runs, so that the handler can call token() without a
        // deadlock.
        std::lock_guard lock(m_lock);
        m_token = renewed;
    }
    if (m_onToken)
        m_onToken(renewed);
}

CloudRequest CloudSession::tokenRequest(CloudService service, const CloudEndpoints& endpoints,
    const CloudCredentials& credentials, FormItems form)
{
    if (needsClientSecret(service))
        form.emplace_back("client_secret", credentials.clientSecret);
    if (sendsScopeOnTokenRequests(service))
        form.emplace_back("scope", cloudScope(service).value_or(""));
    CloudRequest request;
    request.method = "POST";
    request.url = endpoints.tokenURL(service);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = formEncoded(form);
    return request;
}

CloudRequest CloudSession::trash(CloudService service, const CloudEndpoints& endpoints, const std::string& remoteID,
    bool isFolder)
{
    // Needed where the id becomes part of a URL path; Dropbox takes it unencoded in the JSON body.
    const std::string encoded = pathSegmentEncoded(remoteID);
    CloudRequest request;
    switch (service) {
    case CloudService::dropbox:
        return dropboxRPCRequest(endpoints.dropboxAPI + "/2/files/delete_v2", nlohmann::json { { "path", remoteID } });
    case CloudService::googleDrive:
        request.method = "PATCH";
        request.url = endpoints.googleAPI + "/drive/v3/files/" + encoded + "?supportsAllDrives=true";
        request.setHeader("Content-Type", "application/json");
        // Sets a flag on the file, because a DELETE at Google Drive removes it for good, past the
        // trash.
        request.body = R"({"trashed":true})";
        break;
    case CloudService::oneDrive:
        request.method = "DELETE";
        request.url = endpoints.graph + "/v1.0/me/drive/items/" + encoded;
        break;
    case CloudService::box:
        request.method = "DELETE";
        // Box refuses to delete a folder that still has contents unless the request says
        // recursive.
        request.url = endpoints.boxAPI + "/2.0/" + (isFolder ? "folders/" : "files/") + encoded
            + (isFolder ? "?recursive=true" : "");
        break;
    }
    return request;
}

} // namespace tarnel
