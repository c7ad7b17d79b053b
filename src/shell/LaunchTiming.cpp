#include "shell/LaunchTiming.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tarnel {
namespace {

// The process's start in seconds since boot: /proc/self/stat's 22nd field, in ticks.
double processStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    const char* at = text.c_str() + close + 2;
    for (int field = 3; field < 22 && *at; ++field) {
        while (*at && *at != ' ')
            ++at;
        while (*at == ' ')
            ++at;
    }
    return double(std::strtoull(at, nullptr, 10)) / double(::sysconf(_SC_CLK_TCK));
}

double sinceStart()
{
    static const double start = processStart();
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - start;
}

// The first expose of the window, its first paint on screen (the top-level widget's paint
// event after that, sent while the backing store is painted) and when the event loop next
// turns after it:
// the frame has gone out to the display by then.
class FirstFrameWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !m_exposed) {
            m_exposed = true;
            markLaunch("first expose");
        } else if (event->type() == QEvent::Paint && m_exposed && !m_painted && !qobject_cast<QWindow*>(watched)) {
            m_painted = true;
            markLaunch("first paint");
            QMetaObject::invokeMethod(this, [this] {
                markLaunch("first paint flushed");
                deleteLater();
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_exposed = false;
    bool m_painted = false;
};

} // namespace

bool timesLaunch()
{
    static const bool times = std::getenv("TARNEL_LAUNCH_TIMING") != nullptr;
    return times;
}

void markLaunch(const char* moment)
{
    if (timesLaunch())
        std::fprintf(stderr, "launch %s: %.3f\n", moment, sinceStart());
}

void markFirstFrame(QWidget& window)
{
    if (!timesLaunch())
        return;
    window.winId();
    auto* watch = new FirstFrameWatch(&window);
    window.installEventFilter(watch);
    if (QWindow* handle = window.windowHandle())
        handle->installEventFilter(watch);
}

} // namespace tarnel
