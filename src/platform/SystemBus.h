#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The few bus services the readers ask: logind's inhibitors, BlueZ's
// batteries and UPower's time estimates on the system bus, and the desktop
// session's inhibitors on the session bus. Each call has a short time-out;
// with no bus (a container, a test machine) it answers nullopt at once. The
// inhibitor lists, read every few seconds, keep the calling thread's
// connection to their bus open between calls; the others open their own.
namespace tarnel::systembus {

// One logind inhibitor lock as ListInhibitors returns it.
struct Inhibitor {
    std::string what; // colon-separated: "sleep:idle", "shutdown", "handle-lid-switch", …
    std::string who;
    std::string why;
    std::string mode; // "block" or "delay"
    uint32_t uid = 0;
    uint32_t pid = 0;
};

// One inhibitor of the desktop session (org.gnome.SessionManager): apps that
// play video or presentations hold these rather than logind locks.
struct DesktopInhibitor {
    std::string appId;
    std::string reason;
    uint32_t flags = 0; // 4: suspend, 8: idle (logout 1, switch user 2, automount 16)
    uint32_t pid = 0;   // 0 when the holder is not a registered client
};

// A connected Bluetooth device with a battery (org.bluez Device1 + Battery1).
struct BluezBattery {
    std::string path;
    std::string name; // Alias, else Name
    std::string icon; // freedesktop icon name: "input-mouse", "audio-headset", …
    bool connected = false;
    int64_t percent = 0;
};

// UPower's display device: what the desktop shows for the batteries together.
struct UPowerEstimate {
    int64_t timeToEmpty = 0; // seconds; 0 when unknown
    int64_t timeToFull = 0;
};

// `address` is a D-Bus address ("unix:path=…"); empty means the system bus.
std::optional<std::vector<Inhibitor>> listInhibitors(const std::string& address = {});
std::optional<std::vector<BluezBattery>> listBluezBatteries(const std::string& address = {});
std::optional<UPowerEstimate> readUPowerEstimate(const std::string& address = {});
// `address` empty means the user's session bus.
std::optional<std::vector<DesktopInhibitor>> listDesktopInhibitors(const std::string& address = {});
// Whether a program holds `name` on the session bus now; none without a bus.
std::optional<bool> sessionNameHasOwner(const std::string& name, const std::string& address = {});

} // namespace tarnel::systembus
