#include "platform/desktop/XRenderSteps.h"

#include <QGuiApplication>
#include <QSysInfo>

#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace tarnel {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* answer)
{
    return Reply<T>(answer, &std::free);
}

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A format of 8-bit channels laid out as our images are (0xAARRGGBB words), with or without alpha.
bool isWordPixels(const xcb_render_pictforminfo_t& format, uint8_t depth)
{
    const auto& d = format.direct;
    const bool alpha = depth == 32;
    return format.type == XCB_RENDER_PICT_TYPE_DIRECT && format.depth == depth && d.red_shift == 16
        && d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff && d.blue_shift == 0 && d.blue_mask == 0xff
        && (!alpha || (d.alpha_shift == 24 && d.alpha_mask == 0xff));
}

// RENDER's Composite without a mask, sent with the extension's opcode as it was looked up once:
// the library's own call looks the extension up again, under its lock, for every request.
void composite(xcb_connection_t* c, uint8_t renderOpcode, uint8_t op, xcb_render_picture_t source,
    xcb_render_picture_t target, QPoint from, QPoint to, QSize size)
{
    xcb_render_composite_request_t request {};
    request.minor_opcode = XCB_RENDER_COMPOSITE;
    request.op = op;
    request.src = source;
    request.mask = XCB_NONE;
    request.dst = target;
    request.src_x = int16_t(from.x());
    request.src_y = int16_t(from.y());
    request.dst_x = int16_t(to.x());
    request.dst_y = int16_t(to.y());
    request.width = uint16_t(size.width());
    request.height = uint16_t(size.height());
    // The library wants two free entries before the request's own, and one after for padding.
    iovec parts[4] {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = -parts[2].iov_len & 3;
    xcb_protocol_request_t protocol {};
    protocol.count = 2;
    protocol.ext = nullptr; // the major opcode is given
    protocol.opcode = renderOpcode;
    protocol.isvoid = 1;
    xcb_send_request(c, 0, parts + 2, &protocol);
}

// A pixmap and the picture that draws to it.
struct Surface {
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
};

} // namespace

struct XRenderSteps::Server {
    xcb_connection_t* connection = nullptr;
    bool usable = false;
    uint8_t renderOpcode = 0;
    xcb_render_pictformat_t argbFormat = 0;
    std::vector<xcb_render_pictvisual_t> visuals;
    std::map<xcb_render_pictformat_t, xcb_render_pictforminfo_t> formats;

    uint32_t window = 0;
    xcb_render_picture_t windowPicture = 0;
    xcb_render_pictformat_t windowFormat = 0;
    xcb_gcontext_t windowDepthGc = 0;
    xcb_gcontext_t argbGc = 0;

    QSize backdropSize;
    Surface backdrop;
    Surface scratch; // where a step is put together before it is shown
    std::map<qint64, Surface> frames;

    Server();
    ~Server();
    bool bind(uint32_t target);
    Surface makeSurface(uint8_t depth, QSize size, xcb_render_pictformat_t format);
    void freeSurface(Surface& surface);
    void put(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const QImage& image);
    bool sendBackdrop(const QImage& image);
    const Surface* sendFrame(const QImage& image, qint64 key);
};

XRenderSteps::Server::Server()
    : connection(qtConnection())
{
    if (!connection || xcb_connection_has_error(connection))
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_render_id);
    if (!extension || !extension->present)
        return;
    renderOpcode = extension->major_opcode;
    // Images go out as they lie in memory: the server must read 24-bit pixels as 32-bit words in
    // this machine's byte order.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (setup->image_byte_order != (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return;
    int wordPixels = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
        if ((it.data->depth == 24 || it.data->depth == 32) && it.data->bits_per_pixel == 32)
            ++wordPixels;
    if (wordPixels < 2)
        return;
    auto answer = reply(xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr));
    if (!answer)
        return;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(answer.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        formats[it.data->id] = *it.data;
        if (!argbFormat && isWordPixels(*it.data, 32))
            argbFormat = it.data->id;
    }
    for (auto screen = xcb_render_query_pict_formats_screens_iterator(answer.get()); screen.rem > 0;
         xcb_render_pictscreen_next(&screen))
        for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem > 0;
             xcb_render_pictdepth_next(&depth))
            for (auto visual = xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem > 0;
                 xcb_render_pictvisual_next(&visual))
                visuals.push_back(*visual.data);
    usable = argbFormat != 0;
}

XRenderSteps::Server::~Server()
{
    // The display connection outlives the windows' widgets; a window destroyed already took its
    // picture with it.
    if (!connection || connection != qtConnection() || xcb_connection_has_error(connection))
        return;
    for (auto& [key, frame] : frames)
        freeSurface(frame);
    freeSurface(backdrop);
    freeSurface(scratch);
    if (windowDepthGc)
        xcb_free_gc(connection, windowDepthGc);
    if (argbGc)
        xcb_free_gc(connection, argbGc);
    if (windowPicture)
        xcb_render_free_picture(connection, windowPicture);
    xcb_flush(connection);
}

bool XRenderSteps::Server::bind(uint32_t target)
{
    if (target == window)
        return windowPicture != 0;
    // Another window: the last one was destroyed (with its picture), or this one is new.
    window = target;
    windowPicture = 0;
    windowFormat = 0;
    freeSurface(backdrop);
    freeSurface(scratch);
    backdropSize = QSize();
    if (windowDepthGc)
        xcb_free_gc(connection, windowDepthGc);
    windowDepthGc = 0;
    auto attributes = reply(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, target), nullptr));
    auto geometry = reply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, target), nullptr));
    if (!attributes || !geometry || geometry->depth != 24)
        return false;
    const auto visual = std::find_if(visuals.begin(), visuals.end(),
        [&](const xcb_render_pictvisual_t& entry) { return entry.visual == attributes->visual; });
    if (visual == visuals.end())
        return false;
    const auto format = formats.find(visual->format);
    if (format == formats.end() || !isWordPixels(format->second, 24))
        return false;
    const xcb_render_picture_t picture = xcb_generate_id(connection);
    if (auto error = reply(xcb_request_check(connection,
            xcb_render_create_picture_checked(connection, picture, target, visual->format, 0, nullptr))))
        return false;
    windowPicture = picture;
    windowFormat = visual->format;
    windowDepthGc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, windowDepthGc, target, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return true;
}

Surface XRenderSteps::Server::makeSurface(uint8_t depth, QSize size, xcb_render_pictformat_t format)
{
    Surface surface;
    surface.pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, depth, surface.pixmap, window, uint16_t(size.width()), uint16_t(size.height()));
    surface.picture = xcb_generate_id(connection);
    xcb_render_create_picture(connection, surface.picture, surface.pixmap, format, 0, nullptr);
    return surface;
}

void XRenderSteps::Server::freeSurface(Surface& surface)
{
    if (surface.picture)
        xcb_render_free_picture(connection, surface.picture);
    if (surface.pixmap)
        xcb_free_pixmap(connection, surface.pixmap);
    surface = Surface();
}

void XRenderSteps::Server::put(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const QImage& image)
{
    // In bands that each fit in one request.
    const std::size_t rowBytes = std::size_t(image.width()) * 4;
    const std::size_t requestBytes = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
    const int bandRows = int(std::max<std::size_t>(1, (requestBytes - std::min<std::size_t>(requestBytes, 64)) / rowBytes));
    std::vector<uint8_t> band;
    for (int y = 0; y < image.height(); y += bandRows) {
        const int rows = std::min(bandRows, image.height() - y);
        const uint8_t* data = image.constScanLine(y);
        if (std::size_t(image.bytesPerLine()) != rowBytes) {
            band.resize(rowBytes * std::size_t(rows));
            for (int row = 0; row < rows; ++row)
                std::memcpy(band.data() + rowBytes * std::size_t(row), image.constScanLine(y + row), rowBytes);
            data = band.data();
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, uint16_t(image.width()), uint16_t(rows), 0,
            int16_t(y), 0, depth, uint32_t(rowBytes * std::size_t(rows)), data);
    }
}

bool XRenderSteps::Server::sendBackdrop(const QImage& image)
{
    if (image.isNull() || image.width() > 0x7fff || image.height() > 0x7fff)
        return false;
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    if (image.size() != backdropSize) {
        freeSurface(backdrop);
        freeSurface(scratch);
        backdrop = makeSurface(24, image.size(), windowFormat);
        scratch = makeSurface(24, image.size(), windowFormat);
        backdropSize = image.size();
    }
    put(backdrop.pixmap, windowDepthGc, 24, pixels);
    return true;
}

const Surface* XRenderSteps::Server::sendFrame(const QImage& image, qint64 key)
{
    if (auto found = frames.find(key); found != frames.end())
        return &found->second;
    if (image.width() > 0x7fff || image.height() > 0x7fff)
        return nullptr;
    // A few clips' worth in both facings; the views ask for the same few frames over and over.
    constexpr std::size_t MostFrames = 96;
    if (frames.size() >= MostFrames) {
        for (auto& [old, frame] : frames)
            freeSurface(frame);
        frames.clear();
    }
    Surface frame = makeSurface(32, image.size(), argbFormat);
    if (!argbGc) {
        argbGc = xcb_generate_id(connection);
        const uint32_t noExposures = 0;
        xcb_create_gc(connection, argbGc, frame.pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    put(frame.pixmap, argbGc, 32,
        image.format() == QImage::Format_ARGB32_Premultiplied ? image
                                                               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return &frames.emplace(key, frame).first->second;
}

XRenderSteps::XRenderSteps() = default;

XRenderSteps::~XRenderSteps() = default;

bool XRenderSteps::wantsBackdrop(uint32_t window) const
{
    return !m_backdropSent || !m_server || m_server->window != window;
}

int XRenderSteps::framesHeld() const
{
    return m_server ? int(m_server->frames.size()) : 0;
}

bool XRenderSteps::step(uint32_t window, QPoint origin, const QRect& area, const QImage& backdrop, const QImage& frame,
    qint64 frameKey, QPoint frameAt, const QRect& frameClip)
{
    if (!m_server)
        m_server = std::make_unique<Server>();
    Server& server = *m_server;
    if (!server.usable || !window || xcb_connection_has_error(server.connection))
        return false;
    // Another window holds none of what was sent to the last one.
    if (window != server.window)
        m_backdropSent = false;
    if (!server.bind(window))
        return false;
    if (!m_backdropSent) {
        if (!server.sendBackdrop(backdrop))
            return false;
        m_backdropSent = true;
    }
    const QRect shown = area & QRect(QPoint(0, 0), server.backdropSize);
    if (shown.isEmpty())
        return true;
    xcb_connection_t* c = server.connection;
    const uint8_t render = server.renderOpcode;
    composite(c, render, XCB_RENDER_PICT_OP_SRC, server.backdrop.picture, server.scratch.picture, shown.topLeft(),
        shown.topLeft(), shown.size());
    if (!frame.isNull()) {
        const QRect part = QRect(frameAt, frame.size()) & frameClip & shown;
        const Surface* picture = part.isEmpty() ? nullptr : server.sendFrame(frame, frameKey);
        if (picture)
            composite(c, render, XCB_RENDER_PICT_OP_OVER, picture->picture, server.scratch.picture,
                part.topLeft() - frameAt, part.topLeft(), part.size());
    }
    composite(c, render, XCB_RENDER_PICT_OP_SRC, server.scratch.picture, server.windowPicture, shown.topLeft(),
        origin + shown.topLeft(), shown.size());
    xcb_flush(c);
    return true;
}

} // namespace tarnel
