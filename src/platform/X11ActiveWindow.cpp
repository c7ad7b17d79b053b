#include "platform/X11ActiveWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <dlfcn.h>
#include <poll.h>

namespace tarnel {

struct X11ActiveWindow::Xlib {
    void* library = nullptr;
    Display* display = nullptr;
    Window root = 0;
    Atom activeWindow = 0;
    Atom windowPid = 0;
    // The focused window as last read, whose pid and class changes are followed too.
    Window followed = 0;

    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XSelectInput) selectInput = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XConnectionNumber) connectionNumber = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XSetIOErrorHandler) setIOErrorHandler = nullptr;
    // libX11 1.7 and later; absent before, and then a lost server ends the process as Xlib always did.
    void (*setIOErrorExitHandler)(Display*, void (*)(Display*, void*), void*) = nullptr;
    bool lost = false; // the connection to the server broke: Xlib may not be used again

    ~Xlib()
    {
        if (display && closeDisplay && !lost)
            closeDisplay(display);
        if (library)
            dlclose(library);
    }

    // The focused window, its property changes followed from now on (the
    // selection is made before its properties are read, so no change is missed).
    std::optional<Window> focused()
    {
        auto window = cardinal(root, activeWindow, XA_WINDOW);
        if (!window || *window == 0)
            return std::nullopt;
        if (Window(*window) != followed) {
            // A window that is gone meanwhile raises BadWindow, which is ignored.
            if (followed != 0 && followed != root)
                selectInput(display, followed, NoEventMask);
            if (Window(*window) != root)
                selectInput(display, Window(*window), PropertyChangeMask);
            followed = Window(*window);
        }
        return Window(*window);
    }

    template <typename F>
    bool bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(library, name));
        return function != nullptr;
    }

    // A 32-bit-format property of one item (a window or a pid) of the given type,
    // or of CARDINAL, which some window managers and tools write instead.
    std::optional<unsigned long> cardinal(Window window, Atom property, Atom type)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (getWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &actualType, &format, &items,
                &after, &data)
            != Success)
            return std::nullopt;
        std::optional<unsigned long> value;
        if (data && (actualType == type || actualType == XA_CARDINAL) && format == 32 && items >= 1)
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

int ignoreIOError(Display*)
{
    return 0;
}

void connectionLost(Display*, void* data)
{
    static_cast<X11ActiveWindow::Xlib*>(data)->lost = true;
}

// A Wayland session shows native windows to no X client: the focused one is unknown there.
bool waylandSession()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (wayland && *wayland) || (session && std::string_view(session) == "wayland");
}

} // namespace

X11ActiveWindow::X11ActiveWindow()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || waylandSession())
        return;
    auto x = std::make_unique<Xlib>();
    x->library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x->library)
        return;
    const bool bound = x->bind(x->openDisplay, "XOpenDisplay") && x->bind(x->closeDisplay, "XCloseDisplay")
        && x->bind(x->internAtom, "XInternAtom") && x->bind(x->getWindowProperty, "XGetWindowProperty")
        && x->bind(x->free, "XFree") && x->bind(x->selectInput, "XSelectInput") && x->bind(x->pending, "XPending")
        && x->bind(x->nextEvent, "XNextEvent") && x->bind(x->connectionNumber, "XConnectionNumber")
        && x->bind(x->setErrorHandler, "XSetErrorHandler") && x->bind(x->flush, "XFlush");
    if (!bound)
        return;
    x->setIOErrorExitHandler = reinterpret_cast<decltype(x->setIOErrorExitHandler)>(
        dlsym(x->library, "XSetIOErrorExitHandler"));
    x->bind(x->setIOErrorHandler, "XSetIOErrorHandler");
    x->display = x->openDisplay(name);
    if (!x->display)
        return;
    x->setErrorHandler(ignoreErrors);
    if (x->setIOErrorExitHandler && x->setIOErrorHandler) {
        x->setIOErrorHandler(ignoreIOError);
        x->setIOErrorExitHandler(x->display, connectionLost, x.get());
    }
    x->root = DefaultRootWindow(x->display);
    x->activeWindow = x->internAtom(x->display, "_NET_ACTIVE_WINDOW", False);
    x->windowPid = x->internAtom(x->display, "_NET_WM_PID", False);
    x->selectInput(x->display, x->root, PropertyChangeMask);
    m_x = std::move(x);
}

X11ActiveWindow::~X11ActiveWindow() = default;

bool X11ActiveWindow::isAvailable() const
{
    return m_x != nullptr && !m_x->lost;
}

std::optional<int32_t> X11ActiveWindow::activePid()
{
    if (!isAvailable())
        return std::nullopt;
    auto window = m_x->focused();
    if (!window)
        return std::nullopt;
    auto pid = m_x->cardinal(*window, m_x->windowPid, XA_CARDINAL);
    if (!pid || *pid == 0 || *pid > 0x7fffffff)
        return std::nullopt;
    return int32_t(*pid);
}

std::optional<std::string> X11ActiveWindow::activeClass()
{
    if (!isAvailable())
        return std::nullopt;
    auto window = m_x->focused();
    if (!window)
        return std::nullopt;
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Two texts, each ending in a NUL: the instance name, then the class name.
    if (m_x->getWindowProperty(m_x->display, Window(*window), XA_WM_CLASS, 0, 256, False, XA_STRING, &actualType,
            &format, &items, &after, &data)
        != Success)
        return std::nullopt;
    std::optional<std::string> found;
    if (data && actualType == XA_STRING && format == 8 && items > 0) {
        const std::string_view all(reinterpret_cast<const char*>(data), items);
        const size_t end = all.find('\0');
        std::string_view instance = all.substr(0, end);
        if (instance.empty() && end != std::string_view::npos) {
            const std::string_view rest = all.substr(end + 1);
            instance = rest.substr(0, rest.find('\0'));
        }
        if (!instance.empty())
            found = std::string(instance);
    }
    if (data)
        m_x->free(data);
    return found;
}

bool X11ActiveWindow::waitForChange(int wakeFd, std::optional<std::chrono::milliseconds> timeout)
{
    if (!isAvailable())
        return false;
    bool changed = false;
    auto drain = [&] {
        while (!m_x->lost && m_x->pending(m_x->display) > 0) {
            XEvent event;
            m_x->nextEvent(m_x->display, &event);
            if (event.type != PropertyNotify)
                continue;
            const auto& property = event.xproperty;
            if ((property.window == m_x->root && property.atom == m_x->activeWindow)
                || (property.window == m_x->followed && m_x->followed != 0
                    && (property.atom == m_x->windowPid || property.atom == XA_WM_CLASS)))
                changed = true;
        }
    };
    for (;;) {
        drain();
        if (changed || m_x->lost)
            return changed;
        // Requests still buffered (a new window followed) go out before the sleep.
        m_x->flush(m_x->display);
        pollfd fds[2] = { { m_x->connectionNumber(m_x->display), POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout ? int(timeout->count()) : -1);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (fds[1].revents & POLLIN))
            return false;
        if (ready > 0 && fds[0].revents)
            drain();
        if (changed || m_x->lost || timeout)
            return changed;
    }
}

} // namespace tarnel
