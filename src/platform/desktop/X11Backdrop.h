#pragma once

#include <memory>

class QImage;
class QWindow;

namespace tarnel {

// A picture the X server fills a window with wherever the window's own drawing has not
// reached yet: a window drawn beforehand and then mapped shows that drawing from the first
// moment instead of what lay beneath it, until its first paint goes out. Dropping the
// backdrop gives the window back to its own drawing alone (and frees the server's copy).
class X11Backdrop {
public:
    // None off X11, or when the picture is not the window's size or its pixels are not laid
    // out the way the server's are.
    static std::unique_ptr<X11Backdrop> set(QWindow& window, const QImage& picture);
    ~X11Backdrop();
    X11Backdrop(const X11Backdrop&) = delete;
    X11Backdrop& operator=(const X11Backdrop&) = delete;

private:
    X11Backdrop(unsigned window, unsigned pixmap);
    unsigned m_window;
    unsigned m_pixmap;
};

} // namespace tarnel
