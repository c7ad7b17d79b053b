#include "platform/desktop/X11Backdrop.h"

#include "platform/desktop/X11WindowState.h"

#include <QImage>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tarnel {

std::unique_ptr<X11Backdrop> X11Backdrop::set(QWindow& window, const QImage& picture)
{
    xcb_connection_t* connection = applicationX11Connection();
    if (!connection || picture.isNull())
        return nullptr;
    const auto id = static_cast<xcb_window_t>(window.winId());
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
    if (!geometry || geometry->width != picture.width() || geometry->height != picture.height())
        return nullptr;
    // Four bytes a pixel, blue first: what a true-colour server of 24 or 32 bits takes as it is.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (geometry->depth != 24 && geometry->depth != 32))
        return nullptr;
    bool fourBytes = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == geometry->depth)
            fourBytes = format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    if (!fourBytes)
        return nullptr;
    const QImage pixels = picture.convertToFormat(geometry->depth == 32 ? QImage::Format_ARGB32_Premultiplied
                                                                        : QImage::Format_RGB32);

    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, geometry->depth, pixmap, id, geometry->width, geometry->height);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    // In bands that fit a request, with room for its header.
    const size_t line = size_t(pixels.bytesPerLine());
    const size_t room = size_t(xcb_get_maximum_request_length(connection)) * 4 - 64;
    const int band = int(std::clamp<size_t>(std::min<size_t>(room, 1 << 20) / line, 1, size_t(pixels.height())));
    for (int top = 0; top < pixels.height(); top += band) {
        const int rows = std::min(band, pixels.height() - top);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(pixels.width()), uint16_t(rows), 0,
            int16_t(top), 0, geometry->depth, uint32_t(line * size_t(rows)), pixels.constScanLine(top));
    }
    xcb_free_gc(connection, gc);
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_flush(connection);
    return std::unique_ptr<X11Backdrop>(new X11Backdrop(id, pixmap));
}

X11Backdrop::X11Backdrop(unsigned window, unsigned pixmap)
    : m_window(window)
    , m_pixmap(pixmap)
{
}

X11Backdrop::~X11Backdrop()
{
    // The server frees both with the connection when the application has already let it go.
    xcb_connection_t* connection = applicationX11Connection();
    if (!connection)
        return;
    // What shows where the window has not drawn is again left as it is, as the toolkit has it.
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(connection, m_window, XCB_CW_BACK_PIXMAP, &none);
    xcb_free_pixmap(connection, m_pixmap);
    xcb_flush(connection);
}

} // namespace tarnel
