#pragma once

#include "base/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One stream of the sound server: a sink input (an app playing) or a source output (an app
// recording).
struct PulseStream {
    uint32_t index = 0;
    std::optional<int32_t> pid;   // the server's own record of the peer, else the client's claim
    std::string applicationName;  // application.name, may be empty
    bool corked = false;          // paused: open but not running
    uint32_t device = 0;          // the sink or source it is attached to
    uint8_t channels = 0;
    double volume = 1;            // loudest channel over the normal volume
    std::string processBinary;    // application.process.binary, may be empty

    bool operator==(const PulseStream&) const = default;
};

// A sink (output) or a source (input) of the sound server.
struct PulseDevice {
    uint32_t index = 0;
    std::string name;        // the server's unique name, used to make it the default
    std::string description; // the name people read, may be empty
    bool monitor = false;    // a source that only mirrors a sink's output
    uint8_t channels = 0;
    double volume = 1;       // loudest channel over the normal volume

    bool operator==(const PulseDevice&) const = default;
};

// What the sound server reported last. Copied to the main thread whole.
struct PulseState {
    bool connected = false;
    std::vector<PulseStream> playback;  // sink inputs
    std::vector<PulseStream> recording; // source outputs
    std::vector<PulseDevice> sinks;
    std::vector<PulseDevice> sources;
    std::string defaultSink;
    std::string defaultSource;

    bool operator==(const PulseState&) const = default;
};

// The sound server as one client connection: PulseAudio, or PipeWire's Pulse server. The
// connection runs on a thread of its own (libpulse's threaded main loop), subscribes to streams,
// devices and the server, and hands each complete listing to the main thread, so nothing on the
// main thread ever waits on the server. A lost connection is retried every second.
class PulseAudio {
public:
    using Done = std::function<void(bool succeeded)>;

    // server: a server address as libpulse takes it (PULSE_SERVER's form); none means the default.
    explicit PulseAudio(std::string clientName, std::optional<std::string> server = std::nullopt);
    ~PulseAudio();
    PulseAudio(const PulseAudio&) = delete;
    PulseAudio& operator=(const PulseAudio&) = delete;

    // The last listing that reached the main thread.
    const PulseState& state() const { return m_state; }
    // How many complete listings have reached the main thread, changed or not.
    uint64_t listings() const { return m_listings; }
    // Sent on the main thread when a new listing differs from the last one.
    Signal<> changed;

    // Requests run on the connection's thread; done (if any) is called on the main thread.
    // Volumes are factors of the normal volume, set on every channel.
    void setStreamVolume(uint32_t sinkInput, double factor, Done done = {});
    void setDeviceVolume(uint32_t index, bool input, double factor, Done done = {});
    void setDefaultDevice(const std::string& name, bool input, Done done = {});

    // Asks for a fresh listing now (it also follows every change the server announces).
    void refresh();

private:
    struct Connection;
    std::shared_ptr<Connection> m_connection;
    PulseState m_state;
    uint64_t m_listings = 0;
};

} // namespace tarnel
