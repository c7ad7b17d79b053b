#pragma once

#include "support/TempDir.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace tarnel::test {

// A private PulseAudio server for one test: its own runtime folder, null sinks and sources the
// test names, and nothing left behind. Programs the test starts reach it through PULSE_SERVER,
// which the server sets for this process while it runs.
class PulseServer {
public:
    struct Device {
        std::string name;        // sink_name or source_name
        std::string description; // what people read
        bool source = false;
    };

    explicit PulseServer(std::vector<Device> devices);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() const { return m_pid > 0; }
    // unix:<runtime>/pulse/native
    const std::string& address() const { return m_address; }
    void stop();
    bool start();

    // Runs a client (paplay, parecord, pactl) against the server with its output discarded, or
    // captures its standard output.
    pid_t spawn(const std::vector<std::string>& arguments) const;
    std::string output(const std::vector<std::string>& arguments) const;

private:
    std::vector<std::string> environment() const;

    TempDir m_runtime;
    std::vector<Device> m_devices;
    std::string m_address;
    pid_t m_pid = -1;
};

// A silent 16-bit mono WAV of the given length, for paplay.
void writeSilentWav(const std::string& path, int seconds);

} // namespace tarnel::test
