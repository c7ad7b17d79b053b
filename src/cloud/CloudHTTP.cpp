/*
 * Sends a request through libcurl and returns its status, headers and body, trying again when the
 * status suggests a passing problem. send() loops over exchange(), which makes a new curl handle
 * each time, so no option carries over from one attempt to the next. Within an exchange the
 * libcurl callbacks share one CurlExchange: body and headers collect there, and the size limit and
 * the stop token are checked through it. Once the transfer has ended, exchange() decides in a
 * fixed order whether the outcome is a stop, an oversized body, a network error or an answer.
 */
#include "cloud/CloudHTTP.h"

#include "cloud/CloudError.h"
#include "storage/StorageError.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnel {

namespace {

// Pages of the largest listings are a few megabytes; anything far above is not an answer.
constexpr size_t CloudBodyLimit = 256u * 1024 * 1024;

void initialiseCurlOnce()
{
    // Not every libcurl build lets curl_global_init run on two threads at once, and exchange() can
    // be called from several; call_once makes late callers wait until the first has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlExchange {
    CloudResponse response;
    std::stop_token stop;
    // Tells an oversized body from other failures, since libcurl itself would only report a write
    // error.
    bool tooLarge = false;
};

size_t cloudWriteBody(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<CurlExchange*>(context);
    const size_t bytes = size * count;
    // Checked before appending, so the stored body never passes the limit, even for a moment.
    if (exchange->response.body.size() + bytes > CloudBodyLimit) {
        exchange->tooLarge = true;
        // Any count other than the one delivered makes libcurl abort the transfer.
        return 0;
    }
    exchange->response.body.append(data, bytes);
    return bytes;
}

size_t cloudWriteHeader(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<CurlExchange*>(context);
    const size_t bytes = size * count;
    std::string line(data, bytes);
    // A new status line starts a new header block (an interim 100 Continue).
    if (line.rfind("HTTP/", 0) == 0) {
        exchange->response.headers.clear();
        return bytes;
    }
    const auto colon = line.find(':');
    // The blank line that ends a header block has no colon and is passed over here.
    if (colon == std::string::npos)
        return bytes;
    std::string name = line.substr(0, colon);
    // Lower case lets retryDelay() find "retry-after" however the server spells it. The lambda
    // takes unsigned char because tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    // Cuts the blanks and the line end: "Retry-After: 12\r\n" leaves " 12\r\n" after the colon,
    // first is 1, last is 2, and the value becomes "12".
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    exchange->response.headers[name] = value;
    return bytes;
}

int cloudProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A result other than zero makes libcurl abort the transfer.
    return static_cast<CurlExchange*>(context)->stop.stop_requested() ? 1 : 0;
}

// One deleter for both unique_ptr types; the pointer's type picks the overload.
struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The whole value a plain decimal number (fractions allowed).
std::optional<double> decimalSeconds(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // The first pass only checks the text: "120" and "1.5" go through, while "-1", "1e3" or an
    // HTTP date give none, and retryDelay() then keeps its own delay.
    bool digits = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // A lone "." gets through the loop but isn't a number.
    if (!digits)
        return std::nullopt;
    // Adding up the digits by hand keeps the result independent of the locale's decimal point. For
    // "2.5" value becomes 2, then scale drops to 0.1 and 5 * 0.1 is added.
    double value = 0, scale = 1;
    bool fraction = false;
    for (char c : text) {
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (fraction) {
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    return value;
}

} // namespace

// Replaces instead of adding: names compare without regard to case, so setting "content-type"
// drops an earlier "Content-Type" and the new pair goes to the end.
void CloudRequest::setHeader(const std::string& name, const std::string& value)
{
    auto same = [&](const std::pair<std::string, std::string>& header) {
        return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(),
            [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
    };
    headers.erase(std::remove_if(headers.begin(), headers.end(), same), headers.end());
    headers.emplace_back(name, value);
}

void sleepUnlessStopped(double seconds, std::stop_token stop)
{
    using namespace std::chrono;
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    // Negative seconds count as zero.
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, seconds)));
    while (!stop.stop_requested()) {
        const auto now = steady_clock::now();
        if (now >= end)
            return;
        // The last slice is cut to the time left: 0.6 s sleeps as about 250, 250 and 100 ms.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(250)));
    }
}

CloudHTTP::CloudHTTP()
    : CloudHTTP(Options {})
{
}

CloudHTTP::CloudHTTP(Options options)
    : m_options(std::move(options))
{
    // Filled in here so that send() can call it without a check.
    if (!m_options.sleep)
        m_options.sleep = sleepUnlessStopped;
}

bool CloudHTTP::isRetryable(int status)
{
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

double CloudHTTP::retryDelay(const CloudResponse& response, int attempt)
{
    // Gives 1, 2, 4 and 8 s for attempts 0 to 3, the only ones send() waits after. A Retry-After
    // of 300 replaces that value and is then cut to 60.
    double delay = std::ldexp(1.0, attempt);
    if (auto it = response.headers.find("retry-after"); it != response.headers.end())
        if (auto seconds = decimalSeconds(it->second))
            delay = *seconds;
    return std::min(delay, 60.0);
}

CloudResponse CloudHTTP::send(const CloudRequest& request, std::stop_token stop) const
{
    if (stop.stop_requested())
        throw StorageCancelled();
    for (int attempt = 0;; ++attempt) {
        CloudResponse response = exchange(request, stop);
        // Attempt 4 is the fifth exchange: its answer goes back even if it is another 503. Only
        // statuses are retried here; an exception from exchange(), such as a transport error,
        // leaves the loop at once.
        if (!isRetryable(response.status) || attempt == 4)
            return response;
        m_options.sleep(retryDelay(response, attempt), stop);
        // The sleep ends early on a stop without reporting it, so the token is asked again.
        if (stop.stop_requested())
            throw StorageCancelled();
    }
}

CloudResponse CloudHTTP::exchange(const CloudRequest& request, std::stop_token stop) const
{
    if (stop.stop_requested())
        throw StorageCancelled();
    // Set up at the first request, not with the client: starting the TLS library costs
    // a few megabytes that a session without cloud drives never needs.
    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle)
        throw CloudError(CloudError::Kind::transport, "no network library");
    CURL* curl = handle.get();
    CurlExchange exchange;
    exchange.stop = stop;

    std::unique_ptr<curl_slist, CurlFree> headers;
    for (const auto& [name, value] : request.headers) {
        // libcurl takes "Name:" with nothing after it as an order to leave the header out; "Name;"
        // sends it with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        // The append returns the head of the same list, so the old pointer is released, not freed.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    const char* protocols = m_options.allowPlainHTTPForTests ? "http,https" : "https";
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A 3xx status comes back to the caller as an ordinary answer.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being called.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_options.caFile.c_str());
    // Keeps libcurl from using signals for its timeouts, which can crash a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // At least one second, because libcurl reads 0 as no limit. A timeout of 60 gives 60000 ms in
    // all and 30000 ms for connecting.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max(1.0, request.timeout) * 1000));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(30.0, std::max(1.0, request.timeout)) * 1000));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tarnel/" TARNEL_VERSION);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, cloudWriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, cloudWriteHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cloudProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    // libcurl leaves progress calls off by default; without this line cloudProgress would never
    // run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // A POST takes this branch even with an empty body. Other methods get here only with a
        // body, and then keep the verb set by CURLOPT_CUSTOMREQUEST.
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // libcurl keeps this pointer and copies nothing, so request must stay unchanged until
            // the transfer ends. The explicit size lets a body contain zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        }
    }

    // The multi interface so that the wait can be woken: a stop request ends a
    // hung exchange at once instead of at libcurl's next progress call.
    CURLM* multi = curl_multi_init();
    if (!multi)
        throw CloudError(CloudError::Kind::transport, "no network library");
    curl_multi_add_handle(multi, curl);
    CURLcode code = CURLE_OK;
    {
        // curl_multi_wakeup may be called from another thread, unlike most calls on a multi
        // handle. The inner block matters: the callback's destructor waits for a wakeup in
        // progress, so multi can't be freed under it.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        int running = 1;
        while (running && !stop.stop_requested()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            // Returns early on network activity or a wakeup; 250 ms is only the upper bound.
            if (running)
                curl_multi_poll(multi, nullptr, 0, 250, nullptr);
        }
        int left = 0;
        // curl_multi_perform reports trouble with the multi handle only; the result of the
        // transfer itself arrives as a message.
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
        // Still running without a stop means that perform failed. No message came then, and code
        // would go on reading CURLE_OK.
        if (running && !stop.stop_requested())
            code = CURLE_FAILED_INIT;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    // A stop wins over whatever arrived.
    if (stop.stop_requested())
        throw StorageCancelled();
    // Looked at before code: the aborted write also leaves an error there, which would hide the
    // real reason.
    if (exchange.tooLarge)
        throw CloudError::invalidResponse("an answer too large to read");
    if (code != CURLE_OK)
        throw CloudError(CloudError::Kind::transport, curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0)
        throw CloudError::invalidResponse("no HTTP response");
    exchange.response.status = int(status);
    // A plain return would copy the member, body included; the move avoids that.
    return std::move(exchange.response);
}

} // namespace tarnel
