#pragma once

#include "base/Signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class PulseAudio;
class UserDefaults;

// Remembers each app's volume in the user defaults and keeps it applied to every playing stream
// of that app. On Linux the sound server applies the gain itself: an app's "tap" is the set of
// its streams whose volume Tarnel set, so no sound passes through this program.
class AudioMixer {
public:
    // One stream of the sound server as the audio upkeep sees it. `object` is the stream's index;
    // output and input streams have index spaces of their own, so `input` tells them apart.
    struct AudioProcess {
        uint32_t object = 0;
        int32_t pid = 0;
        bool isPlaying = false;
        bool isRecording = false;
        bool input = false;
        // What the stream calls itself: its application name, else its program's name; may be empty.
        std::string name;

        bool operator==(const AudioProcess&) const = default;
    };

    // The failure that a sound server which refuses or is missing gives.
    static constexpr const char* UnreachableMessage
        = "Tarnel couldn't reach the sound server, so app volumes can't be changed.";

    AudioMixer(UserDefaults& defaults, PulseAudio& pulse);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // The server's streams, our own left out: every playing output (pid 0 when the server knows
    // none), and recording inputs with a known pid of real sources (a level meter on a monitor
    // records no microphone).
    std::vector<AudioProcess> processes() const;

    // Gives each app's stored volume to its output streams that are new to it. A stream whose
    // volume was changed elsewhere (another mixer, pactl, the app) since keeps that volume, and it
    // becomes the app's stored volume, as if set here.
    void refresh(const std::map<std::string, std::vector<uint32_t>>& objectsByApp);
    void setVolume(const std::string& appID, float volume);
    void resetAll();
    // Forgets the applied streams (on termination); the stored volumes stay.
    void teardown();

    // The volume an app's row shows: its stored volume, or 1 when none is stored or applying it
    // failed in this run.
    float volumeFor(const std::string& appID) const;
    // Stored volumes, also those that could not be applied (outside only tested for emptiness).
    const std::map<std::string, float>& volumes() const { return m_volumes; }
    bool hasVolume(const std::string& appID) const;
    const std::optional<std::string>& lastError() const { return m_lastError; }
    // Stream indexes each app's volume is applied to now.
    std::vector<uint32_t> tapObjects(const std::string& appID) const;

    // Sent when an apply that was under way failed, so the error can be shown without waiting for
    // the next refresh.
    Signal<> failed;

private:
    void startTap(const std::string& appID, std::vector<uint32_t> objects, float volume);
    void applyTo(const std::string& appID, const std::vector<uint32_t>& objects, float volume);
    void writeVolumes();
    void serverChanged();

    UserDefaults& m_defaults;
    PulseAudio& m_pulse;
    std::map<std::string, std::vector<uint32_t>> m_taps; // app id → streams, ascending
    std::map<std::string, float> m_volumes;
    std::set<std::string> m_failed; // stored volumes this run could not apply
    std::map<std::string, std::vector<uint32_t>> m_objectsByApp;
    std::map<uint32_t, double> m_seenVolumes;    // stream → its volume at the last refresh
    // stream → the volumes set on it here that the server may still report (a drag sets many),
    // the latest last; down to that one once the server shows it.
    std::map<uint32_t, std::vector<double>> m_appliedVolumes;
    std::optional<std::string> m_lastError;
    bool m_connected = false;
    Connection m_serverConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // answers after we are gone are dropped
};

} // namespace tarnel
