#include "platform/X11ActiveWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

#include <dlfcn.h>
#include <poll.h>

namespace tarnel {

struct X11ActiveWindow::Xlib {
    void* library = nullptr;
    Display* display = nullptr;
    Window root = 0;
    Atom activeWindow = 0;
    Atom windowPid = 0;

    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XSelectInput) selectInput = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XConnectionNumber) connectionNumber = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;

    ~Xlib()
    {
        if (display && closeDisplay)
            closeDisplay(display);
        if (library)
            dlclose(library);
    }

    template <typename F>
    bool bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(library, name));
        return function != nullptr;
    }

    // A 32-bit-format property of one item (a window or a pid), or none.
    std::optional<unsigned long> cardinal(Window window, Atom property, Atom type)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (getWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &items, &after, &data)
            != Success)
            return std::nullopt;
        std::optional<unsigned long> value;
        if (data && actualType == type && format == 32 && items >= 1)
            value = *reinterpret_cast<unsigned long*>(data); // Xlib hands 32-bit items as longs
        if (data)
            free(data);
        return value;
    }
};

namespace {

// A window that went away between two requests raises BadWindow; that is no
// reason to end the program, as Xlib's default handler would.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

X11ActiveWindow::X11ActiveWindow()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return;
    auto x = std::make_unique<Xlib>();
    x->library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x->library)
        return;
    const bool bound = x->bind(x->openDisplay, "XOpenDisplay") && x->bind(x->closeDisplay, "XCloseDisplay")
        && x->bind(x->internAtom, "XInternAtom") && x->bind(x->getWindowProperty, "XGetWindowProperty")
        && x->bind(x->free, "XFree") && x->bind(x->selectInput, "XSelectInput") && x->bind(x->pending, "XPending")
        && x->bind(x->nextEvent, "XNextEvent") && x->bind(x->connectionNumber, "XConnectionNumber")
        && x->bind(x->setErrorHandler, "XSetErrorHandler");
    if (!bound)
        return;
    x->display = x->openDisplay(name);
    if (!x->display)
        return;
    x->setErrorHandler(ignoreErrors);
    x->root = DefaultRootWindow(x->display);
    x->activeWindow = x->internAtom(x->display, "_NET_ACTIVE_WINDOW", False);
    x->windowPid = x->internAtom(x->display, "_NET_WM_PID", False);
    x->selectInput(x->display, x->root, PropertyChangeMask);
    m_x = std::move(x);
}

X11ActiveWindow::~X11ActiveWindow() = default;

std::optional<int32_t> X11ActiveWindow::activePid()
{
    if (!m_x)
        return std::nullopt;
    auto window = m_x->cardinal(m_x->root, m_x->activeWindow, XA_WINDOW);
    if (!window || *window == 0)
        return std::nullopt;
    auto pid = m_x->cardinal(Window(*window), m_x->windowPid, XA_CARDINAL);
    if (!pid || *pid == 0 || *pid > 0x7fffffff)
        return std::nullopt;
    return int32_t(*pid);
}

bool X11ActiveWindow::waitForChange(std::chrono::milliseconds timeout)
{
    if (!m_x)
        return false;
    bool changed = false;
    auto drain = [&] {
        while (m_x->pending(m_x->display) > 0) {
            XEvent event;
            m_x->nextEvent(m_x->display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == m_x->activeWindow)
                changed = true;
        }
    };
    drain();
    if (changed)
        return true;
    pollfd fd { m_x->connectionNumber(m_x->display), POLLIN, 0 };
    if (poll(&fd, 1, int(timeout.count())) > 0)
        drain();
    return changed;
}

} // namespace tarnel
