// libcurl's functions that the program calls, opened on first use: only update
// checks and cloud drives speak HTTP, and neither does so at start-up.
#include "platform/LazyLibrary.h"

#include <cstdarg>
#include <curl/curl.h>

namespace tarnel {
namespace {

LazyLibrary& curlLibrary()
{
    static LazyLibrary library("libcurl.so.4");
    return library;
}

} // namespace
} // namespace tarnel

// Each forwarder looks its function up once; without the library it answers as the
// library does when it cannot start (no handle, CURLE_FAILED_INIT).
#define TARNEL_CURL(failed, name, ...) TARNEL_FORWARD(tarnel::curlLibrary(), failed, name, __VA_ARGS__)
#define TARNEL_CURL_VOID(name, ...) TARNEL_FORWARD_VOID(tarnel::curlLibrary(), name, __VA_ARGS__)

extern "C" {

CURLcode curl_global_init(long flags) { TARNEL_CURL(CURLE_FAILED_INIT, curl_global_init, flags); }
void curl_free(void* p) { TARNEL_CURL_VOID(curl_free, p); }
const char* curl_easy_strerror(CURLcode code) { TARNEL_CURL("the HTTP library could not be loaded", curl_easy_strerror, code); }
CURL* curl_easy_init() { TARNEL_CURL(nullptr, curl_easy_init); }
CURLcode curl_easy_perform(CURL* curl) { TARNEL_CURL(CURLE_FAILED_INIT, curl_easy_perform, curl); }
void curl_easy_cleanup(CURL* curl) { TARNEL_CURL_VOID(curl_easy_cleanup, curl); }

// The one argument after the option is read with the type its number says, as the
// library reads it: a long, a pointer, a function, a curl_off_t or a blob's pointer.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...)
{
    static auto* const real = tarnel::curlLibrary().function<decltype(curl_easy_setopt)>("curl_easy_setopt");
    if (!real)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = real(curl, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        code = real(curl, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        code = real(curl, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        code = real(curl, option, va_arg(arguments, curl_off_t));
    else
        code = real(curl, option, va_arg(arguments, void*));
    va_end(arguments);
    return code;
}

// Every piece of information is written through the one pointer that follows.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...)
{
    static auto* const real = tarnel::curlLibrary().function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
    if (!real)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void* out = va_arg(arguments, void*);
    va_end(arguments);
    return real(curl, info, out);
}

CURLM* curl_multi_init() { TARNEL_CURL(nullptr, curl_multi_init); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) { TARNEL_CURL(CURLM_INTERNAL_ERROR, curl_multi_add_handle, multi, curl); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl)
{
    TARNEL_CURL(CURLM_INTERNAL_ERROR, curl_multi_remove_handle, multi, curl);
}
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeout, int* ready)
{
    TARNEL_CURL(CURLM_INTERNAL_ERROR, curl_multi_poll, multi, extra, count, timeout, ready);
}
CURLMcode curl_multi_wakeup(CURLM* multi) { TARNEL_CURL(CURLM_INTERNAL_ERROR, curl_multi_wakeup, multi); }
CURLMcode curl_multi_perform(CURLM* multi, int* running) { TARNEL_CURL(CURLM_INTERNAL_ERROR, curl_multi_perform, multi, running); }
CURLMcode curl_multi_cleanup(CURLM* multi) { TARNEL_CURL(CURLM_INTERNAL_ERROR, curl_multi_cleanup, multi); }
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { TARNEL_CURL(nullptr, curl_multi_info_read, multi, left); }

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text)
{
    TARNEL_CURL(nullptr, curl_slist_append, list, text);
}
void curl_slist_free_all(struct curl_slist* list) { TARNEL_CURL_VOID(curl_slist_free_all, list); }

CURLU* curl_url() { TARNEL_CURL(nullptr, curl_url); }
void curl_url_cleanup(CURLU* url) { TARNEL_CURL_VOID(curl_url_cleanup, url); }
CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags)
{
    TARNEL_CURL(CURLUE_OUT_OF_MEMORY, curl_url_get, url, what, part, flags);
}
CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags)
{
    TARNEL_CURL(CURLUE_OUT_OF_MEMORY, curl_url_set, url, what, part, flags);
}

} // extern "C"
