#include "platform/desktop/XRenderSteps.h"

#include "base/Clock.h"

#include <QGuiApplication>
#include <QTimer>
#include <QSysInfo>

#include <xcb/present.h>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/uio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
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

// A blank the server has counted, and when it was (CLOCK_MONOTONIC microseconds).
struct Blank {
    uint64_t msc = 0;
    uint64_t ust = 0;
};

// A queued step's picture; busy from its present until that present is done: the server said
// so, or its blank is well past.
struct Slot {
    Surface surface;
    bool busy = false;
    uint32_t serial = 0;
    uint64_t msc = 0;
};

// A blank count asked for to check the clock, and when the clock has it due (CLOCK_MONOTONIC
// seconds).
struct Check {
    uint64_t msc = 0;
    double due = 0;
};

// A queued present, by the blank asked for: the picture's serial, and the blank it shows at (the
// next one, where that asked for is past).
struct Queued {
    uint32_t serial = 0;
    uint64_t shownAt = 0;
};

// A check of the clock may be answered this long after its blank is due before the server
// counts as silent.
constexpr double SilentSeconds = 0.5;
// The serials of the blank counts asked for: answered at once, or at the blank asked for.
constexpr uint32_t AtOnce = 1, AtBlank = 2;
// The blanks the rate is first measured over, and how many heard lately it is measured over.
constexpr uint64_t MeasuredBlanks = 30;
constexpr std::size_t MostBlanks = 16;
// The blanks the clock must have a present's blank behind it before its picture is drawn into
// again: the server executes a present when it gets to the blank, which may be a little later.
constexpr uint64_t SpareBlanks = 5;
// A clock answered this many blanks later than it said is behind: until a check answers on time,
// pictures are drawn into again only once the server said their blank passed.
constexpr uint64_t LateBlanks = 2;
// The blanks ahead a check asks for: the next, so that few steps' events come while it listens.
constexpr uint64_t CheckBlanks = 1;
// How long after its blank a check's answer is looked for, so that it stops listening soon.
constexpr int AnswerSlackMilliseconds = 3;
// How long after the rate was first measured the clock is first checked.
constexpr double FirstCheckSeconds = 1.0;
// How long the first blanks the rate is measured over may take, whatever the rate.
constexpr double MeasureSeconds = 2.0;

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

    // Present, once bound to the window: the event queue of its own, the last blank heard of and
    // the first (the rate is measured between them), the check of the clock being answered, the
    // pictures and what is queued.
    XRenderSteps::PresentUse presentUse;
    bool presentFound = false;
    bool presentFailed = false;
    uint32_t presentWindow = 0;
    uint32_t presentEvents = 0;
    xcb_special_event_t* special = nullptr;
    bool listening = false;
    int eventsHeard = 0;
    std::deque<Blank> blanks; // heard lately, each at its blank: the clock is the line through them
    std::optional<Blank> lastBlank; // where that line stands at the last of them
    double blankMicroseconds = 0; // 0: not measured yet
    uint64_t heardMsc = 0; // every present for a blank before it is done, as the server said
    std::optional<Check> check;
    double checkedAt = 0;
    double checkSpacing = FirstCheckSeconds;
    bool late = false;
    QTimer answerTimer; // looks for a check's answer soon after its blank
    uint32_t nextSerial = 1;
    QSize slotSize;
    std::vector<Slot> pool;
    std::map<uint64_t, Queued> queued;
    Surface nothing; // one pixel, shown off the window: replaces a queued step with none

    explicit Server(XRenderSteps::PresentUse use);
    ~Server();
    bool bind(uint32_t target);
    bool bindPresent();
    void unbindPresent(bool windowLives);
    void hear();
    void takeEvents();
    void lookForAnswer();
    void heard(const Blank& blank, bool roughly);
    bool answered(const Blank& blank);
    void listen(bool on);
    void checkClock();
    std::optional<uint64_t> mscAt(double seconds) const;
    uint64_t doneBefore(double now) const;
    void prune(double now);
    void dropQueued();
    Slot* freeSlot(QSize size);
    Surface makeSurface(uint8_t depth, QSize size, xcb_render_pictformat_t format);
    void freeSurface(Surface& surface);
    void put(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const QImage& image);
    bool sendBackdrop(const QImage& image);
    const Surface* sendFrame(const QImage& image, qint64 key);
};

XRenderSteps::Server::Server(XRenderSteps::PresentUse use)
    : connection(qtConnection())
    , presentUse(use)
{
    answerTimer.setSingleShot(true);
    QObject::connect(&answerTimer, &QTimer::timeout, &answerTimer, [this] {
        takeEvents();
        lookForAnswer();
    });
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
    if (presentUse.allowed) {
        const xcb_query_extension_reply_t* present = xcb_get_extension_data(connection, &xcb_present_id);
        if (present && present->present) {
            auto version = reply(xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 0), nullptr));
            presentFound = version && version->major_version >= 1;
        }
    }
}

XRenderSteps::Server::~Server()
{
    // The display connection outlives the windows' widgets; a window destroyed already took its
    // picture with it.
    if (!connection || connection != qtConnection() || xcb_connection_has_error(connection))
        return;
    for (auto& [key, frame] : frames)
        freeSurface(frame);
    dropQueued();
    unbindPresent(true);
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
    // The last one was most likely destroyed, and its events with it.
    unbindPresent(false);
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

bool XRenderSteps::Server::bindPresent()
{
    if (!presentFound || presentFailed || !windowPicture)
        return false;
    if (presentWindow == window)
        return true;
    unbindPresent(false);
    presentEvents = xcb_generate_id(connection);
    if (auto error = reply(xcb_request_check(connection,
            xcb_present_select_input_checked(connection, presentEvents, window,
                XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY)))) {
        presentFailed = true;
        return false;
    }
    // Its events go to a queue of their own: Qt's event loop never sees them.
    special = xcb_register_for_special_xge(connection, &xcb_present_id, presentEvents, nullptr);
    listening = true;
    presentWindow = window;
    nothing = makeSurface(24, QSize(1, 1), windowFormat);
    // Where the blanks stand now, answered at once, with the time it answers at; then at the
    // next blank and a few blanks on, each told at its blank, which gives their rate before any
    // step is queued.
    xcb_present_notify_msc(connection, window, AtOnce, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    hear();
    if (!lastBlank) {
        presentFailed = true;
        return false;
    }
    for (uint64_t blank = 0; blank <= MeasuredBlanks; blank += MeasuredBlanks / 3)
        xcb_present_notify_msc(connection, window, AtBlank, lastBlank->msc + 1 + blank, 0, 0);
    check = Check { lastBlank->msc + 1 + MeasuredBlanks, monotonicSeconds() + MeasureSeconds };
    xcb_flush(connection);
    return true;
}

void XRenderSteps::Server::unbindPresent(bool windowLives)
{
    // Events still coming for a window left behind would reach Qt's queue once this one is gone.
    if (presentWindow && windowLives && listening)
        xcb_present_select_input(connection, presentEvents, presentWindow, 0);
    listening = false;
    if (special)
        xcb_unregister_for_special_event(connection, special);
    special = nullptr;
    for (Slot& slot : pool)
        freeSurface(slot.surface);
    pool.clear();
    slotSize = QSize();
    freeSurface(nothing);
    queued.clear();
    presentWindow = 0;
    blanks.clear();
    lastBlank.reset();
    blankMicroseconds = 0;
    heardMsc = 0;
    check.reset();
    answerTimer.stop();
    checkedAt = 0;
    checkSpacing = FirstCheckSeconds;
    late = false;
}

void XRenderSteps::Server::heard(const Blank& blank, bool roughly)
{
    if (lastBlank && blank.msc < lastBlank->msc)
        return;
    lastBlank = blank;
    if (roughly)
        return;
    // The rate and clock are measured over several blanks, and over a longer stretch as more are
    // heard; over the last half minute, as a display may change its rate. A server may tell a
    // blank a little late (Xvfb's by a millisecond or more): a line fitted through all of them
    // lies closer than the one through the first and the last.
    blanks.push_back(blank);
    while (blanks.size() > MostBlanks || (blanks.size() > 2 && blank.ust - blanks.front().ust > 30'000'000))
        blanks.pop_front();
    if (blank.msc < blanks.front().msc + MeasuredBlanks)
        return;
    double meanX = 0, meanY = 0;
    for (const Blank& b : blanks) {
        meanX += double(b.msc - blanks.front().msc);
        meanY += double(b.ust) - double(blanks.front().ust);
    }
    meanX /= double(blanks.size());
    meanY /= double(blanks.size());
    double xy = 0, xx = 0;
    for (const Blank& b : blanks) {
        const double x = double(b.msc - blanks.front().msc) - meanX;
        xy += x * (double(b.ust) - double(blanks.front().ust) - meanY);
        xx += x * x;
    }
    if (xx <= 0 || xy <= 0)
        return;
    blankMicroseconds = xy / xx;
    const double at = double(blanks.front().ust) + meanY + (double(blank.msc - blanks.front().msc) - meanX) * blankMicroseconds;
    lastBlank = Blank { blank.msc, uint64_t(std::llround(std::max(at, 0.0))) };
}

void XRenderSteps::Server::hear()
{
    if (!special)
        return;
    takeEvents();
    // A check long past its blank and never answered: this server's Present does not work.
    const double now = monotonicSeconds();
    if (check && now - check->due > SilentSeconds) {
        dropQueued();
        presentFailed = true;
        answerTimer.stop();
        return;
    }
    prune(now);
}

void XRenderSteps::Server::takeEvents()
{
    if (!special)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_special_event(connection, special)) {
        if (!presentUse.eventsHeard || eventsHeard < *presentUse.eventsHeard) {
            ++eventsHeard;
            const auto* generic = reinterpret_cast<const xcb_present_generic_event_t*>(event);
            if (generic->evtype == XCB_PRESENT_COMPLETE_NOTIFY) {
                const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
                // Steps whose presents end while a check listens. By serial: a step queued for a
                // blank already past shows at a later one. A step's picture is never the window's
                // size, so the server copies it rather than flip to it: once its present is done,
                // shown or skipped, the picture is free again.
                if (complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP) {
                    std::erase_if(queued, [&](const auto& entry) { return entry.second.serial == complete->serial; });
                    for (Slot& slot : pool)
                        if (slot.busy && slot.serial == complete->serial)
                            slot.busy = false;
                }
                // A skipped step tells the blank it was due for, not when the server got to it; a
                // count answered at once tells the time it answered at, not the blank's.
                const bool atOnce = complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC && complete->serial == AtOnce;
                if (complete->mode != XCB_PRESENT_COMPLETE_MODE_SKIP) {
                    const Blank blank { complete->msc, complete->ust };
                    const bool answer = !atOnce && complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC && check
                        && complete->msc >= check->msc;
                    const bool off = answer && answered(blank);
                    heard(blank, atOnce);
                    // A display whose rate changed is measured anew from here.
                    if (off)
                        blanks.erase(blanks.begin(), blanks.end() - 1);
                    // The server gets to the presents of a blank in the order of their blanks.
                    if (!atOnce)
                        heardMsc = std::max(heardMsc, blank.msc);
                }
            }
        }
        std::free(event);
    }
    if (!check && listening && blankMicroseconds > 0) {
        // The clock is known, or was checked: no more events until the next check.
        listen(false);
        checkedAt = monotonicSeconds();
        answerTimer.stop();
    }
}

void XRenderSteps::Server::lookForAnswer()
{
    // Listening only until the answer comes: the steps shown meanwhile are each told of too. Each
    // blank again while it is late; past the silent spell the next step judges.
    if (!check || blankMicroseconds <= 0)
        return;
    const double now = monotonicSeconds();
    if (now - check->due > SilentSeconds)
        return;
    const double wait = std::max(check->due - now, 0.0) + (now >= check->due ? blankMicroseconds / 1e6 : 0.0);
    answerTimer.start(int(std::ceil(wait * 1000)) + AnswerSlackMilliseconds);
}

bool XRenderSteps::Server::answered(const Blank& blank)
{
    // Before the clock takes it: was it on time, or off by more than a blank or two?
    check.reset();
    late = false;
    if (blankMicroseconds <= 0 || !lastBlank || blank.msc < lastBlank->msc)
        return false;
    const double said = double(lastBlank->ust) + double(blank.msc - lastBlank->msc) * blankMicroseconds;
    const double off = double(blank.ust) - said;
    late = off > double(LateBlanks) * blankMicroseconds;
    return std::abs(off) > double(LateBlanks) * blankMicroseconds;
}

void XRenderSteps::Server::listen(bool on)
{
    if (on == listening)
        return;
    // Events of presents queued already come, or not, as the selection stands when each ends.
    xcb_present_select_input(
        connection, presentEvents, presentWindow, on ? uint32_t(XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY) : 0);
    listening = on;
}

void XRenderSteps::Server::checkClock()
{
    const double now = monotonicSeconds();
    if (check || (!late && now - checkedAt < std::min(checkSpacing, presentUse.checkSeconds)))
        return;
    const std::optional<uint64_t> msc = mscAt(now);
    if (!msc)
        return;
    // The first checks come sooner: the rate measured over a longer stretch at each.
    checkSpacing *= 2;
    listen(true);
    const uint64_t at = *msc + CheckBlanks;
    check = Check { at, (double(lastBlank->ust) + double(at - lastBlank->msc) * blankMicroseconds) / 1e6 };
    xcb_present_notify_msc(connection, presentWindow, AtBlank, check->msc, 0, 0);
    lookForAnswer();
}

std::optional<uint64_t> XRenderSteps::Server::mscAt(double seconds) const
{
    if (!lastBlank || blankMicroseconds <= 0)
        return std::nullopt;
    const double blanks = std::floor((seconds * 1e6 - double(lastBlank->ust)) / blankMicroseconds);
    return uint64_t(std::max<double>(double(lastBlank->msc) + blanks, 0));
}

uint64_t XRenderSteps::Server::doneBefore(double now) const
{
    // By the clock, while it is trusted: answered on time at its last check, and not waiting for
    // an answer overdue.
    uint64_t done = heardMsc;
    const bool overdue = check && now - check->due > double(LateBlanks) * blankMicroseconds / 1e6;
    const std::optional<uint64_t> msc = mscAt(now);
    if (!late && !overdue && msc && *msc > SpareBlanks)
        done = std::max(done, *msc - SpareBlanks);
    return done;
}

void XRenderSteps::Server::prune(double now)
{
    const uint64_t done = doneBefore(now);
    std::erase_if(queued, [done](const auto& entry) { return entry.second.shownAt < done; });
    for (Slot& slot : pool)
        if (slot.busy && slot.msc < done)
            slot.busy = false;
}

void XRenderSteps::Server::dropQueued()
{
    // A present without an update region replaces the one queued for the same blank: one pixel
    // placed off the window shows nothing there.
    if (queued.empty() || !presentWindow || !nothing.pixmap)
        return;
    for (const auto& [msc, step] : queued)
        xcb_present_pixmap(connection, presentWindow, nothing.pixmap, 0, 0, 0, -0x7fff, -0x7fff, 0, 0, 0,
            XCB_PRESENT_OPTION_NONE, msc, 0, 0, 0, nullptr);
    queued.clear();
    // Their pictures are the server's to free once it has put them aside; new steps get new ones.
    std::erase_if(pool, [this](Slot& slot) {
        if (slot.busy)
            freeSurface(slot.surface);
        return slot.busy;
    });
    xcb_flush(connection);
}

Slot* XRenderSteps::Server::freeSlot(QSize size)
{
    // Another patch: pictures still queued are the server's to free once shown.
    if (size != slotSize) {
        for (Slot& slot : pool)
            freeSurface(slot.surface);
        pool.clear();
        slotSize = size;
    }
    for (Slot& slot : pool)
        if (!slot.busy)
            return &slot;
    if (pool.size() >= presentUse.pictures)
        return nullptr;
    pool.push_back(Slot { makeSurface(24, size, windowFormat) });
    return &pool.back();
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

XRenderSteps::XRenderSteps()
    : XRenderSteps(PresentUse {})
{
}

XRenderSteps::XRenderSteps(PresentUse present)
    : m_presentUse(present)
{
}

XRenderSteps::~XRenderSteps() = default;

bool XRenderSteps::wantsBackdrop(uint32_t window) const
{
    return !m_backdropSent || !m_server || m_server->window != window;
}

int XRenderSteps::framesHeld() const
{
    return m_server ? int(m_server->frames.size()) : 0;
}

int XRenderSteps::presentEvents() const
{
    return m_server ? m_server->eventsHeard : 0;
}

bool XRenderSteps::prepare(uint32_t window, const QImage& backdrop)
{
    if (!m_server)
        m_server = std::make_unique<Server>(m_presentUse);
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
    return true;
}

bool XRenderSteps::step(uint32_t window, QPoint origin, const QRect& area, const QImage& backdrop, const QImage& frame,
    qint64 frameKey, QPoint frameAt, const QRect& frameClip)
{
    if (!prepare(window, backdrop))
        return false;
    Server& server = *m_server;
    // A step drawn now goes over what was queued: nothing queued may show after it.
    server.dropQueued();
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

bool XRenderSteps::canQueue(uint32_t window)
{
    if (!m_server)
        m_server = std::make_unique<Server>(m_presentUse);
    Server& server = *m_server;
    if (!server.presentFound || server.presentFailed || !window)
        return false;
    if (server.window == window && server.presentWindow == window)
        server.hear();
    return !server.presentFailed;
}

int XRenderSteps::queue(uint32_t window, QPoint origin, const QRect& area, const QImage& backdrop, const std::vector<Ahead>& steps)
{
    if (!prepare(window, backdrop))
        return 0;
    Server& server = *m_server;
    if (!server.bindPresent())
        return 0;
    server.hear();
    const QRect shown = area & QRect(QPoint(0, 0), server.backdropSize);
    if (server.presentFailed || server.blankMicroseconds <= 0 || !server.lastBlank || shown.isEmpty())
        return 0;
    server.checkClock();
    xcb_connection_t* c = server.connection;
    const uint8_t render = server.renderOpcode;
    const uint64_t next = server.mscAt(monotonicSeconds()).value_or(0) + 1;
    int count = 0;
    for (const Ahead& ahead : steps) {
        Slot* slot = server.freeSlot(shown.size());
        if (!slot)
            break;
        composite(c, render, XCB_RENDER_PICT_OP_SRC, server.backdrop.picture, slot->surface.picture, shown.topLeft(),
            QPoint(0, 0), shown.size());
        if (!ahead.frame.isNull()) {
            const QRect part = QRect(ahead.frameAt, ahead.frame.size()) & ahead.frameClip & shown;
            const Surface* picture = part.isEmpty() ? nullptr : server.sendFrame(ahead.frame, ahead.frameKey);
            if (picture)
                composite(c, render, XCB_RENDER_PICT_OP_OVER, picture->picture, slot->surface.picture,
                    part.topLeft() - ahead.frameAt, part.topLeft() - shown.topLeft(), part.size());
        }
        // The blank nearest the step's time; one already past shows at the next.
        const double fromLast = ahead.at * 1e6 - double(server.lastBlank->ust);
        const int64_t blanks = std::llround(fromLast / server.blankMicroseconds);
        const uint64_t msc = uint64_t(std::max<int64_t>(int64_t(server.lastBlank->msc) + blanks, 0));
        const uint32_t serial = server.nextSerial++;
        if (server.nextSerial == 0)
            server.nextSerial = 1;
        const QPoint at = origin + shown.topLeft();
        xcb_present_pixmap(c, window, slot->surface.pixmap, serial, 0, 0, int16_t(at.x()), int16_t(at.y()), 0, 0, 0,
            XCB_PRESENT_OPTION_NONE, msc, 0, 0, 0, nullptr);
        slot->busy = true;
        slot->serial = serial;
        slot->msc = std::max(msc, next);
        server.queued[msc] = Queued { serial, slot->msc };
        ++count;
    }
    xcb_flush(c);
    return count;
}

void XRenderSteps::dropQueued()
{
    if (m_server)
        m_server->dropQueued();
}

bool XRenderSteps::queued()
{
    if (!m_server)
        return false;
    m_server->hear();
    return !m_server->queued.empty();
}

} // namespace tarnel
