/*
 * Mirrors a PulseAudio server's devices and streams into a state on the main thread and sends
 * volume and default-device changes back. A Connection works on a threaded main loop: onState
 * subscribes once the context is ready, announced changes lead to a listing made of five queries,
 * and finishOne hands the complete result to deliver, which posts it to the main thread. Calls
 * from outside take the loop's lock before they touch the context or the last listing. After a
 * failure, a timer or an inotify watch builds a new context. Posted tasks hold weak pointers, so
 * they do nothing once the Connection is gone.
 */
#include "platform/PulseAudio.h"

#include "base/MainThread.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

namespace tarnel {

namespace {

// A lost server is looked for again a second later, then ever less often (each attempt makes a whole
// new client context, reading the client configuration again), until it is back. Where the server
// is the usual one, its socket in the runtime folder is watched: a server that starts or restarts
// is tried at once when its socket appears, so the timer backs off up to ten minutes and a machine
// without sound costs next to nothing. Elsewhere (a server named by the caller or PULSE_SERVER)
// the timer alone looks, up to once a minute.
constexpr pa_usec_t FirstRetryMicroseconds = 1'000'000;
constexpr pa_usec_t LongestRetryMicroseconds = 64'000'000;
constexpr pa_usec_t LongestWatchedRetryMicroseconds = 600'000'000;
constexpr const char* SocketFolder = "pulse";
constexpr const char* SocketName = "native";

// The loudest channel stands for the whole volume, with 1.0 for PA_VOLUME_NORM (65536): channels
// at 32768 and 65536 give 1.0. Without channels there is no maximum to take, so the result is 0.
double loudest(const pa_cvolume& volume)
{
    if (volume.channels == 0)
        return 0;
    return static_cast<double>(pa_cvolume_max(&volume)) / PA_VOLUME_NORM;
}

// The reverse of loudest: 1.5 becomes 1.5 * 65536 = 98304. NaN, an infinity or a negative factor
// becomes 0, since none of them has a counterpart in the unsigned pa_volume_t.
pa_volume_t volumeFromFactor(double factor)
{
    if (!std::isfinite(factor) || factor < 0)
        factor = 0;
    // The server takes at most PA_VOLUME_MAX; a per-app 150 % is far below it.
    double raw = std::min(factor * PA_VOLUME_NORM, static_cast<double>(PA_VOLUME_MAX));
    return static_cast<pa_volume_t>(std::lround(raw));
}

// A pid counts only when the whole text is a positive number: "1234" passes, while "1234x", "0"
// and "-5" give nothing, which lets streamPid go on to its next key.
std::optional<int32_t> propertyPid(const pa_proplist* properties, const char* key)
{
    const char* text = properties ? pa_proplist_gets(properties, key) : nullptr;
    if (!text)
        return std::nullopt;
    int32_t pid = 0;
    auto end = text + std::char_traits<char>::length(text);
    auto [ptr, ec] = std::from_chars(text, end, pid);
    if (ec != std::errc() || ptr != end || pid <= 0)
        return std::nullopt;
    return pid;
}

// PipeWire records the peer's pid from the socket; PulseAudio only has what the client claims.
std::optional<int32_t> streamPid(const pa_proplist* properties)
{
    if (auto pid = propertyPid(properties, "pipewire.sec.pid"))
        return pid;
    return propertyPid(properties, PA_PROP_APPLICATION_PROCESS_ID);
}

std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

} // namespace

// The part shared with the loop's thread. A shared_ptr holds it so that requests and posted tasks
// can keep weak pointers to it and notice when it is gone.
struct PulseAudio::Connection : std::enable_shared_from_this<Connection> {
    // Read in tasks on the main thread. The destructor clears it so that a delivery already posted
    // finds null, which holds only if the owner is destroyed on the main thread too.
    PulseAudio* owner = nullptr;
    std::string clientName;
    std::optional<std::string> server;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    pa_usec_t retryDelay = FirstRetryMicroseconds;
    // The watch on the runtime folder and its "pulse" folder for the server's socket.
    int watchFd = -1;
    int runtimeWatch = -1;
    int socketWatch = -1;
    std::string runtimeFolder;
    pa_io_event* watchEvent = nullptr;

    // Loop thread only: the listing being gathered, and the last complete one (for channel counts).
    PulseState pending;
    PulseState listed;
    int outstanding = 0;
    bool dirty = false;

    // Travels through the library as a raw pointer. Once issue returns an operation, onSuccess
    // takes it over and deletes it; when issue returns null, run deletes it.
    struct Request {
        std::weak_ptr<Connection> connection;
        Done done;
    };

    void connect();
    void scheduleRetry();
    bool watchForSocket();
    void retryNow();
    void closeWatch();
    void startListing();
    void finishOne();
    void deliver(PulseState state);
    void finish(Done done, bool succeeded);

    // Runs one request on the connection's thread, or fails it at once when there is no connection.
    template<typename Issue>
    static void run(const std::shared_ptr<Connection>& connection, Done done, Issue issue)
    {
        if (!connection->loop) {
            connection->finish(std::move(done), false);
            return;
        }
        // The lock keeps the loop's thread out of its callbacks, so issue may read context and
        // listed from the caller's thread.
        pa_threaded_mainloop_lock(connection->loop);
        pa_operation* operation = nullptr;
        if (connection->context && pa_context_get_state(connection->context) == PA_CONTEXT_READY) {
            // done is copied, not moved, because the original is still needed below when the
            // request isn't sent.
            auto pending = new Request { connection, done };
            operation = issue(*connection, pending);
            if (operation)
                pa_operation_unref(operation);
            else
                delete pending;
        }
        pa_threaded_mainloop_unlock(connection->loop);
        if (!operation)
            connection->finish(std::move(done), false);
    }

    static void onState(pa_context* context, void* self);
    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self);
    static void onWatch(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
    static void onSuccess(pa_context*, int success, void* request);
};

void PulseAudio::Connection::connect()
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, clientName.c_str());
    context = pa_context_new_with_proplist(api, clientName.c_str(), properties);
    pa_proplist_free(properties);
    if (!context) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(context, &Connection::onState, this);
    pa_context_set_subscribe_callback(context, &Connection::onEvent, this);
    // Without a server name the library picks its default one. NOAUTOSPAWN keeps an attempt from
    // starting a sound server by itself. A return of 0 or more only means that connecting has
    // begun; onState learns the outcome.
    if (pa_context_connect(context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        scheduleRetry();
}

void PulseAudio::Connection::scheduleRetry()
{
    // One failed attempt can get here twice, from onState and from the return value in connect;
    // the second call must not add a timer or double the delay again.
    if (retry)
        return;
    const pa_usec_t longest = watchForSocket() ? LongestWatchedRetryMicroseconds : LongestRetryMicroseconds;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    struct timeval when {};
    pa_timeval_add(pa_gettimeofday(&when), retryDelay);
    // The current delay was used above, so the waits run 1, 2, 4 and so on to 64 seconds and stay
    // there; with a watch they go on to 512 and then 600, as 1024 is cut.
    retryDelay = std::min(retryDelay * 2, longest);
    retry = api->time_new(api, &when, &Connection::onRetry, this);
}

void PulseAudio::Connection::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto connection = static_cast<Connection*>(self);
    // The event is freed and forgotten before retryNow, which would otherwise free it a second
    // time.
    api->time_free(event);
    connection->retry = nullptr;
    connection->retryNow();
}

void PulseAudio::Connection::retryNow()
{
    if (retry) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        api->time_free(retry);
        retry = nullptr;
    }
    // The callbacks go first because disconnecting moves the context to PA_CONTEXT_TERMINATED, and
    // onState would answer that with an empty state and a new timer. The context is replaced from
    // the timer or the watch, not inside its own state callback.
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    connect();
}

// Whether the socket of the usual server is watched (set up on first need).
bool PulseAudio::Connection::watchForSocket()
{
    if (watchFd >= 0)
        return true;
    const char* named = std::getenv("PULSE_SERVER");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The watch only makes sense for the socket below XDG_RUNTIME_DIR, so a server named by the
    // caller or by a non-empty PULSE_SERVER rules it out, and so does a runtime path that isn't
    // absolute.
    if (server || (named && *named) || !runtime || *runtime != '/')
        return false;
    // onWatch depends on IN_NONBLOCK: it reads until nothing is left and would otherwise block the
    // loop.
    watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd < 0)
        return false;
    runtimeFolder = runtime;
    runtimeWatch = ::inotify_add_watch(watchFd, runtimeFolder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (runtimeWatch < 0) {
        closeWatch();
        return false;
    }
    // Absent until a server first ran: the runtime folder's watch adds it then.
    socketWatch = ::inotify_add_watch(watchFd, (runtimeFolder + "/" + SocketFolder).c_str(),
        IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    watchEvent = api->io_new(api, watchFd, PA_IO_EVENT_INPUT, &Connection::onWatch, this);
    if (!watchEvent) {
        closeWatch();
        return false;
    }
    return true;
}

void PulseAudio::Connection::onWatch(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self)
{
    auto connection = static_cast<Connection*>(self);
    bool appeared = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // len counts the NULs that pad the name, so the text ends at its first NUL while the
            // step below uses the full len: a 16-byte header with a name padded to 16 bytes moves
            // at by 32.
            const std::string name = event->len ? std::string(event->name) : std::string();
            if (event->wd == connection->runtimeWatch && name == SocketFolder) {
                connection->socketWatch = ::inotify_add_watch(fd,
                    (connection->runtimeFolder + "/" + SocketFolder).c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
                appeared = true; // the socket may have come with it
            } else if (event->wd == connection->socketWatch && name == SocketName) {
                appeared = true;
            }
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    // A context that is still connecting counts as connected here and is left to finish; only a
    // missing or ended one is replaced, with the delay back at 1 second.
    const bool connected = connection->context
        && pa_context_get_state(connection->context) != PA_CONTEXT_FAILED
        && pa_context_get_state(connection->context) != PA_CONTEXT_TERMINATED;
    if (appeared && !connected) {
        connection->retryDelay = FirstRetryMicroseconds;
        connection->retryNow();
    }
}

void PulseAudio::Connection::closeWatch()
{
    // The event goes before its descriptor is closed, so the loop doesn't poll a closed or reused
    // number.
    if (watchEvent) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        api->io_free(watchEvent);
        watchEvent = nullptr;
    }
    if (watchFd >= 0)
        ::close(watchFd);
    watchFd = -1;
    runtimeWatch = -1;
    socketWatch = -1;
}

void PulseAudio::Connection::onState(pa_context* context, void* self)
{
    auto connection = static_cast<Connection*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        connection->retryDelay = FirstRetryMicroseconds;
        // Subscribing comes before listing: a change made while the listing is under way is then
        // announced and leads to another listing.
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
            | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        connection->startListing();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // A count left above 0 would make startListing on the next connection only set dirty and
        // wait for answers that don't come. Old entries in listed would let a volume request use
        // an index of the former server.
        connection->outstanding = 0;
        connection->dirty = false;
        connection->listed = {};
        connection->deliver(PulseState {});
        connection->scheduleRetry();
        break;
    default:
        break;
    }
}

void PulseAudio::Connection::onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self)
{
    static_cast<Connection*>(self)->startListing();
}

// Every announced change is answered with a whole new listing; a change that arrives while one is
// being gathered asks for one more after it, so bursts fold into at most two.
void PulseAudio::Connection::startListing()
{
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    if (outstanding > 0) {
        dirty = true;
        return;
    }
    // The count is set to 5 before the first query, so one that can't be sent and finishes at once
    // doesn't complete the listing early. Answers can't arrive in between, as this runs either on
    // the loop's thread or under its lock.
    pending = PulseState {};
    pending.connected = true;
    outstanding = 5;

    // A query that couldn't be sent gets no callback, so it is counted as finished here and its
    // part of the listing stays empty.
    auto track = [this](pa_operation* operation) {
        if (operation)
            pa_operation_unref(operation);
        else
            finishOne();
    };
    track(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* self) {
            auto connection = static_cast<Connection*>(self);
            if (info) {
                connection->pending.defaultSink = text(info->default_sink_name);
                connection->pending.defaultSource = text(info->default_source_name);
            }
            connection->finishOne();
        },
        this));
    track(pa_context_get_sink_info_list(
        context,
        [](pa_context*, const pa_sink_info* info, int eol, void* self) {
            auto connection = static_cast<Connection*>(self);
            // The callback comes once per sink, then once more with eol set and no info: positive
            // at the end, negative on an error. Both finish the query, so it is counted down just
            // once.
            if (eol != 0) {
                connection->finishOne();
                return;
            }
            connection->pending.sinks.push_back({ info->index, text(info->name), text(info->description), false,
                info->volume.channels, loudest(info->volume) });
        },
        this));
    track(pa_context_get_source_info_list(
        context,
        [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto connection = static_cast<Connection*>(self);
            if (eol != 0) {
                connection->finishOne();
                return;
            }
            connection->pending.sources.push_back({ info->index, text(info->name), text(info->description),
                info->monitor_of_sink != PA_INVALID_INDEX, info->volume.channels, loudest(info->volume) });
        },
        this));
    track(pa_context_get_sink_input_info_list(
        context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
            auto connection = static_cast<Connection*>(self);
            if (eol != 0) {
                connection->finishOne();
                return;
            }
            connection->pending.playback.push_back({ info->index, streamPid(info->proplist),
                text(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME)), info->corked != 0, info->sink,
                info->volume.channels, loudest(info->volume),
                text(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)) });
        },
        this));
    track(pa_context_get_source_output_info_list(
        context,
        [](pa_context*, const pa_source_output_info* info, int eol, void* self) {
            auto connection = static_cast<Connection*>(self);
            if (eol != 0) {
                connection->finishOne();
                return;
            }
            connection->pending.recording.push_back({ info->index, streamPid(info->proplist),
                text(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME)), info->corked != 0, info->source,
                info->volume.channels, loudest(info->volume),
                text(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)) });
        },
        this));
}

void PulseAudio::Connection::finishOne()
{
    if (outstanding == 0 || --outstanding > 0)
        return;
    // One copy stays here for the requests, which look up channel counts in it; the other moves to
    // the main thread.
    listed = pending;
    deliver(std::move(pending));
    pending = {};
    if (dirty) {
        dirty = false;
        startListing();
    }
}

void PulseAudio::Connection::deliver(PulseState state)
{
    std::weak_ptr<Connection> weak = weak_from_this();
    postToMain([weak, state = std::move(state)]() mutable {
        auto connection = weak.lock();
        if (!connection || !connection->owner)
            return;
        PulseAudio* owner = connection->owner;
        // Counted even when nothing changed, while the signal below goes out only for a state that
        // differs from the last one.
        ++owner->m_listings;
        if (owner->m_state == state)
            return;
        owner->m_state = std::move(state);
        owner->changed.send();
    });
}

// Reports through the main thread, whether run calls it on the caller's thread or onSuccess on the
// loop's. An empty done is allowed and ignored, and one whose Connection is gone by then isn't
// called.
void PulseAudio::Connection::finish(Done done, bool succeeded)
{
    if (!done)
        return;
    std::weak_ptr<Connection> weak = weak_from_this();
    postToMain([weak, done = std::move(done), succeeded] {
        if (weak.lock())
            done(succeeded);
    });
}

void PulseAudio::Connection::onSuccess(pa_context*, int success, void* request)
{
    std::unique_ptr<Request> owned(static_cast<Request*>(request));
    if (auto connection = owned->connection.lock())
        connection->finish(std::move(owned->done), success != 0);
}

PulseAudio::PulseAudio(std::string clientName, std::optional<std::string> server)
    : m_connection(std::make_shared<Connection>())
{
    m_connection->owner = this;
    m_connection->clientName = std::move(clientName);
    m_connection->server = std::move(server);
    m_connection->loop = pa_threaded_mainloop_new();
    // Without a loop the object still works as an empty one: run fails its requests and refresh
    // returns.
    if (!m_connection->loop)
        return;
    pa_threaded_mainloop_set_name(m_connection->loop, "tarnel-pulse");
    pa_threaded_mainloop_lock(m_connection->loop);
    m_connection->connect();
    pa_threaded_mainloop_unlock(m_connection->loop);
    if (pa_threaded_mainloop_start(m_connection->loop) < 0) {
        pa_threaded_mainloop_free(m_connection->loop);
        m_connection->loop = nullptr;
    }
}

PulseAudio::~PulseAudio()
{
    Connection& connection = *m_connection;
    connection.owner = nullptr;
    if (!connection.loop)
        return;
    pa_threaded_mainloop_lock(connection.loop);
    if (connection.retry) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection.loop);
        api->time_free(connection.retry);
        connection.retry = nullptr;
    }
    connection.closeWatch();
    if (connection.context) {
        pa_context_set_state_callback(connection.context, nullptr, nullptr);
        pa_context_set_subscribe_callback(connection.context, nullptr, nullptr);
        pa_context_disconnect(connection.context);
        pa_context_unref(connection.context);
        connection.context = nullptr;
    }
    // pa_threaded_mainloop_stop waits for the thread to end, and the thread needs the lock for
    // that, so the lock has to be given back first. The loop is freed last, after the timer, the
    // watch and the context made from it.
    pa_threaded_mainloop_unlock(connection.loop);
    pa_threaded_mainloop_stop(connection.loop);
    pa_threaded_mainloop_free(connection.loop);
    connection.loop = nullptr;
}

void PulseAudio::setStreamVolume(uint32_t sinkInput, double factor, Done done)
{
    Connection::run(m_connection, std::move(done), [sinkInput, factor](Connection& connection, Connection::Request* pending) -> pa_operation* {
        // The last listing supplies the channel count, so an index not in it, or a stream without
        // channels, fails the request. All channels get the same volume, which evens out any
        // balance between them.
        auto stream = std::find_if(connection.listed.playback.begin(), connection.listed.playback.end(),
            [&](const PulseStream& candidate) { return candidate.index == sinkInput; });
        if (stream == connection.listed.playback.end() || stream->channels == 0)
            return nullptr;
        pa_cvolume volume;
        pa_cvolume_set(&volume, stream->channels, volumeFromFactor(factor));
        return pa_context_set_sink_input_volume(connection.context, sinkInput, &volume, &Connection::onSuccess, pending);
    });
}

void PulseAudio::setDeviceVolume(uint32_t index, bool input, double factor, Done done)
{
    Connection::run(m_connection, std::move(done), [index, input, factor](Connection& connection, Connection::Request* pending) -> pa_operation* {
        // Sources and sinks are numbered separately, so input chooses both the list searched and
        // the call below.
        const auto& devices = input ? connection.listed.sources : connection.listed.sinks;
        auto device = std::find_if(devices.begin(), devices.end(), [&](const PulseDevice& candidate) { return candidate.index == index; });
        if (device == devices.end() || device->channels == 0)
            return nullptr;
        pa_cvolume volume;
        pa_cvolume_set(&volume, device->channels, volumeFromFactor(factor));
        return input ? pa_context_set_source_volume_by_index(connection.context, index, &volume, &Connection::onSuccess, pending)
                     : pa_context_set_sink_volume_by_index(connection.context, index, &volume, &Connection::onSuccess, pending);
    });
}

void PulseAudio::setDefaultDevice(const std::string& name, bool input, Done done)
{
    Connection::run(m_connection, std::move(done), [name, input](Connection& connection, Connection::Request* pending) -> pa_operation* {
        // The name isn't looked up in listed; the server decides, and onSuccess passes on its
        // answer.
        return input ? pa_context_set_default_source(connection.context, name.c_str(), &Connection::onSuccess, pending)
                     : pa_context_set_default_sink(connection.context, name.c_str(), &Connection::onSuccess, pending);
    });
}

void PulseAudio::refresh()
{
    if (!m_connection->loop)
        return;
    pa_threaded_mainloop_lock(m_connection->loop);
    // Without a ready context this does nothing, and during a listing it only asks for one more
    // after it.
    m_connection->startListing();
    pa_threaded_mainloop_unlock(m_connection->loop);
}

} // namespace tarnel
