#pragma once

#include <mutex>

namespace tarnel {

// A shared library opened on its first call rather than at start-up. The program
// links only what every run needs: a library that a run may never call (the
// HTTP client, the archive reader) costs the pages the loader maps and relocates
// for it, in every run, when it is linked. Its functions are then defined in the
// program under their own names, each forwarding to the library's on first use
// (see LazyCurl.cpp), so the callers stay as they are.
class LazyLibrary {
public:
    explicit LazyLibrary(const char* soname);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The library's own definition of the named function, or null when the
    // library or the function cannot be had (said once on standard error).
    void* function(const char* name);
    template<typename F>
    F* function(const char* name)
    {
        return reinterpret_cast<F*>(function(name));
    }

private:
    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
};

} // namespace tarnel

// The body of a forwarder: the library's function, looked up once, called with the
// arguments; without it, the answer the library gives when it cannot start.
#define TARNEL_FORWARD(library, failed, name, ...)                                   \
    static auto* const real = (library).function<decltype(name)>(#name);             \
    return real ? real(__VA_ARGS__) : failed

// The body of a forwarder that answers nothing: the library's function, called when it can be had.
#define TARNEL_FORWARD_VOID(library, name, ...)                                      \
    static auto* const real = (library).function<decltype(name)>(#name);             \
    if (real)                                                                        \
    real(__VA_ARGS__)
