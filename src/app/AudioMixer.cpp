#include "app/AudioMixer.h"

#include "platform/PulseAudio.h"
#include "platform/UserDefaults.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace tarnel {

namespace {

constexpr const char* VolumesKey = "appVolumes";

bool isUnchanged(float volume) { return std::fabs(volume - 1.0f) < 0.001f; }

// The server keeps volumes as 16-bit fractions of the normal volume.
constexpr double VolumeTolerance = 0.005;
// Volumes set on one stream that may still come back from the server, most recent kept.
constexpr size_t AppliedKept = 32;

double serverVolume(const PulseAudio& pulse, uint32_t object)
{
    for (const PulseStream& stream : pulse.state().playback)
        if (stream.index == object)
            return stream.volume;
    return 1;
}

float clampVolume(float volume)
{
    if (std::isnan(volume))
        return 1;
    return std::max(0.0f, std::min(volume, 1.5f));
}

} // namespace

AudioMixer::AudioMixer(UserDefaults& defaults, PulseAudio& pulse)
    : m_defaults(defaults)
    , m_pulse(pulse)
{
    if (auto stored = m_defaults.dictionary(VolumesKey)) {
        for (const auto& [appID, value] : *stored) {
            if (!value.is_number())
                continue;
            double number = value.get<double>();
            if (!std::isfinite(number))
                continue;
            m_volumes[appID] = clampVolume(static_cast<float>(number));
        }
    }
    m_connected = m_pulse.state().connected;
    m_serverConnection = m_pulse.changed.connect([this] { serverChanged(); });
}

AudioMixer::~AudioMixer() { teardown(); }

std::vector<AudioMixer::AudioProcess> AudioMixer::processes() const
{
    const PulseState& state = m_pulse.state();
    const int32_t own = static_cast<int32_t>(::getpid());
    std::set<uint32_t> monitors;
    for (const PulseDevice& source : state.sources)
        if (source.monitor)
            monitors.insert(source.index);
    std::vector<AudioProcess> list;
    auto nameOf = [](const PulseStream& stream) {
        return !stream.applicationName.empty() ? stream.applicationName : stream.processBinary;
    };
    for (const PulseStream& stream : state.playback)
        if (stream.pid.value_or(0) != own)
            list.push_back({ stream.index, stream.pid.value_or(0), !stream.corked, false, false, nameOf(stream) });
    for (const PulseStream& stream : state.recording)
        if (stream.pid && *stream.pid != own && !monitors.contains(stream.device))
            list.push_back({ stream.index, *stream.pid, false, !stream.corked, true, nameOf(stream) });
    return list;
}

void AudioMixer::refresh(const std::map<std::string, std::vector<uint32_t>>& objectsByApp)
{
    m_objectsByApp = objectsByApp;
    bool adoptedAny = false;
    // An app put back to 100 % in this run keeps 1 here: held there for its later streams.
    const auto volumes = m_volumes;
    for (const auto& [appID, stored] : volumes) {
        if (m_failed.contains(appID))
            continue;
        auto found = objectsByApp.find(appID);
        std::vector<uint32_t> objects = found == objectsByApp.end() ? std::vector<uint32_t> {} : found->second;
        if (objects.empty()) {
            m_taps.erase(appID);
            continue;
        }
        std::sort(objects.begin(), objects.end());
        auto tap = m_taps.find(appID);
        const bool sameStreams = tap != m_taps.end() && tap->second == objects;
        auto known = [&](uint32_t object) {
            return tap != m_taps.end() && std::binary_search(tap->second.begin(), tap->second.end(), object);
        };
        // A stream this app's volume was given whose volume moved since the last look, to
        // something else than was set here, was changed elsewhere: that change stands.
        float volume = stored;
        for (uint32_t object : objects) {
            const double now = serverVolume(m_pulse, object);
            auto seen = m_seenVolumes.find(object);
            auto& applied = m_appliedVolumes[object];
            const bool moved = seen != m_seenVolumes.end() && std::fabs(now - seen->second) > VolumeTolerance;
            const bool ours = std::any_of(applied.begin(), applied.end(),
                [&](double set) { return std::fabs(now - set) <= VolumeTolerance; });
            if (!applied.empty() && std::fabs(now - applied.back()) <= VolumeTolerance)
                applied.erase(applied.begin(), applied.end() - 1);
            if (known(object) && moved && !ours && std::isfinite(now)) {
                volume = clampVolume(static_cast<float>(now));
                applied.clear();
            }
        }
        if (std::fabs(volume - stored) > 0.0005f) {
            m_volumes[appID] = volume;
            adoptedAny = true;
        }
        // Streams new to the app get its volume, once: what happens to them later stands.
        std::vector<uint32_t> due;
        for (uint32_t object : objects)
            if (!known(object))
                due.push_back(object);
        if (!sameStreams)
            startTap(appID, objects, volume);
        if (m_taps.contains(appID) && !due.empty())
            applyTo(appID, due, volume);
    }
    // What each stream carries now, for the next look; streams that ended are forgotten.
    std::map<uint32_t, double> seen;
    for (const PulseStream& stream : m_pulse.state().playback)
        seen[stream.index] = stream.volume;
    m_seenVolumes = std::move(seen);
    std::erase_if(m_appliedVolumes, [&](const auto& entry) { return !m_seenVolumes.contains(entry.first); });
    if (adoptedAny)
        writeVolumes();
}

void AudioMixer::setVolume(const std::string& appID, float volume)
{
    float v = clampVolume(volume);
    m_failed.erase(appID);
    auto tap = m_taps.find(appID);
    auto objects = m_objectsByApp.find(appID);
    if (isUnchanged(v)) {
        // The server keeps stream volumes (and restores them for the app's next streams), so
        // 100 % is written, and held for the app's later streams in this run, not only forgotten.
        m_volumes[appID] = 1.0f;
        std::vector<uint32_t> sorted = tap != m_taps.end() ? tap->second
            : objects != m_objectsByApp.end() ? objects->second : std::vector<uint32_t> {};
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty()) {
            startTap(appID, sorted, 1.0f);
            if (m_taps.contains(appID))
                applyTo(appID, sorted, 1.0f);
        }
    } else {
        m_volumes[appID] = v;
        if (tap != m_taps.end())
            applyTo(appID, tap->second, v);
        else if (objects != m_objectsByApp.end() && !objects->second.empty()) {
            std::vector<uint32_t> sorted = objects->second;
            std::sort(sorted.begin(), sorted.end());
            startTap(appID, sorted, v);
            if (m_taps.contains(appID))
                applyTo(appID, sorted, v);
        }
    }
    writeVolumes();
}

void AudioMixer::resetAll()
{
    for (const auto& [appID, objects] : m_taps)
        applyTo(appID, objects, 1.0f);
    for (auto& [appID, volume] : m_volumes)
        volume = 1.0f;
    m_failed.clear();
    writeVolumes();
}

void AudioMixer::teardown() { m_taps.clear(); }

float AudioMixer::volumeFor(const std::string& appID) const
{
    if (m_failed.contains(appID))
        return 1;
    auto found = m_volumes.find(appID);
    return found == m_volumes.end() ? 1.0f : found->second;
}

bool AudioMixer::hasVolume(const std::string& appID) const
{
    return m_volumes.contains(appID) && !m_failed.contains(appID);
}

std::vector<uint32_t> AudioMixer::tapObjects(const std::string& appID) const
{
    auto found = m_taps.find(appID);
    return found == m_taps.end() ? std::vector<uint32_t> {} : found->second;
}

// A tap on Linux needs nothing but a reachable server; applying to each stream follows.
void AudioMixer::startTap(const std::string& appID, std::vector<uint32_t> objects, float)
{
    m_taps.erase(appID);
    if (!m_pulse.state().connected) {
        m_lastError = UnreachableMessage;
        m_failed.insert(appID);
        return;
    }
    m_taps[appID] = std::move(objects);
    m_lastError.reset();
}

void AudioMixer::applyTo(const std::string& appID, const std::vector<uint32_t>& objects, float volume)
{
    for (uint32_t object : objects) {
        auto& applied = m_appliedVolumes[object];
        applied.push_back(volume);
        if (applied.size() > AppliedKept)
            applied.erase(applied.begin());
        std::weak_ptr<bool> alive = m_alive;
        m_pulse.setStreamVolume(object, volume, [this, alive, appID, object](bool succeeded) {
            if (succeeded || !alive.lock())
                return;
            // A stream that ended meanwhile is no failure.
            const auto& playback = m_pulse.state().playback;
            bool stillThere = std::any_of(playback.begin(), playback.end(),
                [&](const PulseStream& stream) { return stream.index == object; });
            if (!stillThere && m_pulse.state().connected)
                return;
            m_lastError = UnreachableMessage;
            if (m_volumes.contains(appID))
                m_failed.insert(appID);
            m_taps.erase(appID);
            failed.send();
        });
    }
}

void AudioMixer::writeVolumes()
{
    // An app held at 100 % has nothing to restore next time.
    nlohmann::json::object_t stored;
    for (const auto& [appID, volume] : m_volumes)
        if (!isUnchanged(volume))
            stored[appID] = volume;
    m_defaults.set(VolumesKey, stored);
}

// A new server (or the old one back) has new stream indexes: everything is applied afresh, and
// apps that failed on the lost server are tried again.
void AudioMixer::serverChanged()
{
    bool connected = m_pulse.state().connected;
    if (connected == m_connected)
        return;
    m_connected = connected;
    m_taps.clear();
    m_seenVolumes.clear();
    m_appliedVolumes.clear();
    if (connected)
        m_failed.clear();
}

} // namespace tarnel
