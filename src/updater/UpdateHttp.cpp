/*
 * Runs one blocking https request through libcurl and delivers the body to a string or to a new
 * file. fetch and download each prepare an HttpSink and pass it to perform, which sets up a fresh
 * handle, runs the transfer and turns the outcome into a Result. During the transfer curl calls
 * httpWrite with the bytes and httpProgress to ask about cancelling, both working on that sink.
 * perform then reads the sink's flags to tell why a transfer stopped. Calls share the options and
 * curl's one-time global setup.
 */
#include "updater/UpdateHttp.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace tarnel {

namespace {

struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where a transfer's bytes go, and the cap they are held to.
struct HttpSink {
    // When set, the bytes go here and `fd` is not used.
    std::string* body = nullptr;
    int fd = -1;
    uint64_t received = 0;
    uint64_t limit = 0;
    // Curl sees the same refused write in both cases, so these two flags keep the real reason for
    // perform.
    bool overLimit = false;
    bool writeFailed = false;
    // Borrowed from the caller and read during the transfer, so it must outlive the call. Null
    // means the transfer cannot be cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

size_t httpWrite(char* data, size_t size, size_t count, void* context)
{
    auto* sink = static_cast<HttpSink*>(context);
    const size_t bytes = size * count;
    // Checked before anything is stored, so the sink never holds more than the limit. With a limit
    // of 1000 and 900 received, 100 more bytes fit but a block of 101 is refused whole. Returning
    // a count other than `bytes` makes curl abort.
    if (sink->received + bytes > sink->limit) {
        sink->overLimit = true;
        return 0;
    }
    sink->received += bytes;
    if (sink->body) {
        sink->body->append(data, bytes);
        return bytes;
    }
    size_t written = 0;
    // write may take only part of a block, while curl expects the full count back, so the rest is
    // written in further rounds.
    while (written < bytes) {
        const ssize_t n = ::write(sink->fd, data + written, bytes - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink->writeFailed = true;
            return 0;
        }
        written += size_t(n);
    }
    return bytes;
}

int httpProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* sink = static_cast<HttpSink*>(context);
    // A non-zero answer makes curl abort the transfer, which perform then reports like other curl
    // errors.
    return sink->cancel && sink->cancel->load() ? 1 : 0;
}

void initialiseCurlOnce()
{
    static std::once_flag once;
    // Requests may start on several threads at once, and curl's global setup is not guaranteed to
    // be thread-safe. The others wait here until the first has finished it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

UpdateHttp::Result perform(const UpdateHttp::Options& options, const std::string& url, HttpSink& sink)
{
    UpdateHttp::Result result;
    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle) {
        result.error = "the HTTP client could not be set up";
        return result;
    }
    CURL* curl = handle.get();
    // https only, redirects included: nobody on the way may answer in the server's place.
    const char* protocols = "https";
    // Curl keeps only the pointer to this list, so it must stay alive until the transfer is over.
    std::unique_ptr<curl_slist, HeaderListFree> headers;
    // Past every cache on the way: the feed must be the server's current one.
    curl_slist* list = curl_slist_append(nullptr, "Cache-Control: no-cache");
    list = list ? curl_slist_append(list, "Pragma: no-cache") : nullptr;
    headers.reset(list);
    char errorText[CURL_ERROR_SIZE] = {};

    // The chain stops at the first refused option and the request is then not sent, so it cannot
    // run without certificate checks or the cap. MAXFILESIZE stops a body whose announced size is
    // too large, and httpWrite counts what really arrives. NOSIGNAL keeps curl from using signals,
    // which suits worker threads. The stall time is cut to whole seconds and is at least 1,
    // because 0 would switch that limit off: 0.5 becomes 1.
    bool set = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1") == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBytes)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, httpWrite) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, httpProgress) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.stallSeconds < 1 ? 1 : options.stallSeconds))
            == CURLE_OK;
    if (set && options.timeoutSeconds > 0)
        set = curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.timeoutSeconds * 1000)) == CURLE_OK;
    if (set && !options.caFile.empty())
        set = curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str()) == CURLE_OK;
    if (!set) {
        result.error = "the HTTP client refused its settings";
        return result;
    }

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // The sink's flags come before the general code test, which would report no more than a failed
    // write.
    if (sink.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = "the response is larger than " + std::to_string(options.maxBytes) + " bytes";
        return result;
    }
    if (sink.writeFailed) {
        result.error = std::string("the download could not be written: ") + std::strerror(errno);
        return result;
    }
    if (code != CURLE_OK) {
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
        return result;
    }
    // For curl a 404 is a completed transfer, and its body has already gone to the sink by now.
    if (result.status != 200) {
        result.error = "the server answered with status " + std::to_string(result.status);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

UpdateHttp::UpdateHttp(Options options)
    : m_options(std::move(options))
{
}

UpdateHttp::Result UpdateHttp::fetch(const std::string& url, const std::atomic<bool>* cancel) const
{
    std::string body;
    HttpSink sink;
    sink.body = &body;
    sink.limit = m_options.maxBytes;
    sink.cancel = cancel;
    Result result = perform(m_options, url, sink);
    // A failed request returns no body, not even the part that arrived.
    if (result.ok)
        result.body = std::move(body);
    return result;
}

UpdateHttp::Result UpdateHttp::download(const std::string& url, const std::filesystem::path& file,
    const std::atomic<bool>* cancel) const
{
    // O_EXCL refuses a name that already exists, a link included. A failed transfer leaves its
    // file behind, so that file must be removed before the same path is tried again.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Result result;
        result.error = "the download could not be created: " + std::string(std::strerror(errno));
        return result;
    }
    HttpSink sink;
    sink.fd = fd;
    sink.limit = m_options.maxBytes;
    sink.cancel = cancel;
    Result result = perform(m_options, url, sink);
    // Some write errors show only when the data is flushed to disk, so success is not reported
    // before that.
    if (result.ok && ::fsync(fd) != 0) {
        result.ok = false;
        result.error = "the download could not be saved: " + std::string(std::strerror(errno));
    }
    ::close(fd);
    return result;
}

} // namespace tarnel
