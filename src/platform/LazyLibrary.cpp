#include "platform/LazyLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace tarnel {

LazyLibrary::LazyLibrary(const char* soname)
    : m_soname(soname)
{
}

void* LazyLibrary::function(const char* name)
{
    std::call_once(m_once, [this] {
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* error = ::dlerror();
            std::fprintf(stderr, "tarnel: %s\n", error ? error : m_soname);
        }
    });
    if (!m_handle)
        return nullptr;
    // Looked up in the library itself: the program's own definition of the name
    // is the forwarder that asked.
    void* found = ::dlsym(m_handle, name);
    if (!found)
        std::fprintf(stderr, "tarnel: %s has no %s\n", m_soname, name);
    return found;
}

} // namespace tarnel
