/*
 * Asks D-Bus services for inhibitors, Bluetooth batteries, battery time estimates and name
 * ownership, and copies the replies into plain structs. Requests without arguments go through
 * call(), which hands back an owned reply or null; the reply is then walked container by
 * container, and each one entered must be read to its end and left before the next. The two
 * inhibitor lists run inside onHeldBus(), which keeps one connection per thread and bus, while the
 * others open a connection that closes when they return. A broken reply gives nullopt, which
 * differs from an empty list, the answer that there is nothing.
 */
#include "platform/SystemBus.h"

#include <cstdlib>
#include <map>
#include <memory>

#include <systemd/sd-bus.h>

namespace tarnel::systembus {
namespace {

// The limit holds for one method call, so a reading that makes several calls can take several
// times as long.
constexpr uint64_t CallTimeoutMicros = 1'000'000;

// Sends what is still queued and closes the connection before giving up the reference.
struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// `session` chooses between the two standard buses and counts only when `address` is empty; a
// given address is used as it stands. Null on failure.
Bus openBus(const std::string& address, bool session = false)
{
    sd_bus* bus = nullptr;
    if (address.empty()) {
        if ((session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus)) < 0)
            return nullptr;
    } else {
        if (sd_bus_new(&bus) < 0)
            return nullptr;
        // A connection built by hand must be told that it talks to a bus, so that it sends the
        // greeting a bus expects first; this has to be set before the start.
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0
            || sd_bus_start(bus) < 0) {
            // No Bus owns the connection yet, so it has to be released by hand on this path.
            sd_bus_unref(bus);
            return nullptr;
        }
    }
    sd_bus_set_method_call_timeout(bus, CallTimeoutMicros);
    return Bus(bus);
}

// The thread's own connection to a bus, kept from one reading to the next:
// the readers ask every few seconds, and a new connection costs a handshake
// and a greeting, round trips that the asking thread sleeps through. An sd-bus
// connection belongs to one thread, so each thread keeps its own. `ask` gets the
// connection and answers nullopt on failure; a connection that closed meanwhile
// (the bus restarted) is dropped, and `ask` tries once more on a new one.
template <typename Ask>
auto onHeldBus(const std::string& address, bool session, Ask&& ask) -> decltype(ask(nullptr))
{
    // The key holds the `session` flag as well, because an empty address stands for two different
    // buses. The connections close when the thread ends.
    thread_local std::map<std::pair<std::string, bool>, Bus> held;
    const auto key = std::pair(address, session);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto found = held.find(key);
        const bool reused = found != held.end();
        if (!reused) {
            Bus bus = openBus(address, session);
            if (!bus)
                return std::nullopt;
            found = held.emplace(key, std::move(bus)).first;
        }
        sd_bus* bus = found->second.get();
        // What came meanwhile unasked (the bus's signals about our own name) is let go.
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        auto answer = ask(bus);
        // A nullopt on a connection that is still open means the service did not answer well, not
        // that the bus is gone: the connection is kept and the question is not repeated.
        if (answer || sd_bus_is_open(bus) > 0)
            return answer;
        // Erasing closes the connection, so neither `bus` nor `found` may be used after this.
        held.erase(found);
        // Only a connection from an earlier reading earns a second attempt; one opened just now
        // that closed again would likely do the same.
        if (!reused)
            return answer;
    }
    return std::nullopt;
}

// Every failure, from a bad path to a time-out or an error reply, comes back as null, so callers
// need one test.
Message call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member)
{
    // Some paths come out of another program's reply, as in readDesktopInhibitors(), so they are
    // checked before they are used.
    if (!path || !sd_bus_object_path_is_valid(path))
        return nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = sd_bus_call_method(bus, destination, path, interface, member, &error, &reply, "");
    // Harmless when no error was set, so it can run before the result is looked at.
    sd_bus_error_free(&error);
    if (result < 0)
        return nullptr;
    return Message(reply);
}

// Reads a variant holding `type` into `value`; any other variant is skipped.
template <typename T>
bool readVariant(sd_bus_message* message, const char* type, char typeChar, T* value)
{
    char kind = 0;
    const char* contents = nullptr;
    // For a variant, `contents` is the signature of the value inside, which is learned here
    // without moving the read position.
    if (sd_bus_message_peek_type(message, &kind, &contents) < 0 || !contents)
        return false;
    // Both characters are compared so that the signature must be exactly the one type: "s" passes
    // for 's', while "as" and "ss" do not.
    if (contents[0] != typeChar || contents[1] != '\0') {
        // Moving past the unwanted variant keeps the message in step; otherwise the caller could
        // not leave the surrounding dictionary entry.
        sd_bus_message_skip(message, "v");
        return false;
    }
    return sd_bus_message_read(message, "v", type, value) >= 0;
}

// Reads one a{sv} of a device interface into the fields BlueZ offers.
bool readProperties(sd_bus_message* message, BluezBattery& device, bool& hasBattery)
{
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    for (;;) {
        int entered = sd_bus_message_enter_container(message, 'e', "sv");
        if (entered < 0)
            return false;
        if (entered == 0)
            break;
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0)
            return false;
        std::string name = key ? key : "";
        if (name == "Alias" || name == "Name" || name == "Icon") {
            const char* text = nullptr;
            if (readVariant(message, "s", 's', &text) && text) {
                // Alias wins in both orders: it overwrites a Name that came first, and a Name that
                // follows finds the field filled. An empty Alias still lets Name in.
                if (name == "Icon")
                    device.icon = text;
                else if (name == "Alias" || device.name.empty())
                    device.name = text;
            }
        } else if (name == "Connected") {
            // sd-bus writes a D-Bus boolean as an int, so a bool here would be overrun.
            int connected = 0;
            if (readVariant(message, "b", 'b', &connected))
                device.connected = connected != 0;
        } else if (name == "Percentage") {
            uint8_t percent = 0;
            if (readVariant(message, "y", 'y', &percent)) {
                // hasBattery follows the value and not the interface, so a device whose percentage
                // could not be read does not count as having 0 percent.
                device.percent = percent;
                hasBattery = true;
            }
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return false;
        }
        // An entry can be left only once its key and value are both consumed, which is why each
        // branch above reads or skips its variant.
        if (sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return sd_bus_message_exit_container(message) >= 0;
}

// Calls a method without arguments that returns one number.
template <typename T>
std::optional<T> callForValue(sd_bus* bus, const char* destination, const char* path, const char* interface,
    const char* member, const char* type)
{
    // `type` must match T in size, such as "u" for uint32_t, because sd-bus writes through the
    // pointer by the signature alone.
    Message reply = call(bus, destination, path, interface, member);
    T value {};
    if (!reply || sd_bus_message_read(reply.get(), type, &value) < 0)
        return std::nullopt;
    return value;
}

// Texts live in the reply, so they are copied before it goes.
std::optional<std::string> callForText(sd_bus* bus, const char* destination, const char* path, const char* interface,
    const char* member, const char* type = "s")
{
    // `type` may be "s" or "o": texts and object paths are both read as a pointer to characters.
    Message reply = call(bus, destination, path, interface, member);
    const char* value = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), type, &value) < 0 || !value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

namespace {

std::optional<std::vector<Inhibitor>> readInhibitors(sd_bus* bus)
{
    Message reply = call(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "ListInhibitors");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)") < 0)
        return std::nullopt;
    std::vector<Inhibitor> inhibitors;
    for (;;) {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        uint32_t uid = 0, pid = 0;
        int got = sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        // A failure in the middle gives up the whole list, so that a cut reply does not pass for a
        // short one.
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        // The strings point into the reply, and building the Inhibitor copies them before the
        // reply is released.
        inhibitors.push_back({ what ? what : "", who ? who : "", why ? why : "", mode ? mode : "", uid, pid });
    }
    return inhibitors;
}

} // namespace

// Walks three nested levels: objects by path, the interfaces of each object, and the properties of
// each interface. Every entry is entered, read and left in turn, and any step that fails ends the
// reading with nullopt.
std::optional<std::vector<BluezBattery>> listBluezBatteries(const std::string& address)
{
    Bus bus = openBus(address);
    if (!bus)
        return std::nullopt;
    Message reply = call(bus.get(), "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    sd_bus_message* message = reply.get();
    if (!message || sd_bus_message_enter_container(message, 'a', "{oa{sa{sv}}}") < 0)
        return std::nullopt;
    std::vector<BluezBattery> devices;
    for (;;) {
        int entered = sd_bus_message_enter_container(message, 'e', "oa{sa{sv}}");
        if (entered < 0)
            return std::nullopt;
        if (entered == 0)
            break;
        const char* path = nullptr;
        if (sd_bus_message_read(message, "o", &path) < 0
            || sd_bus_message_enter_container(message, 'a', "{sa{sv}}") < 0)
            return std::nullopt;
        // Made anew for each object, as are the two flags below, so nothing carries over from one
        // device to the next.
        BluezBattery device;
        device.path = path ? path : "";
        bool isDevice = false, hasBattery = false;
        for (;;) {
            int interfaceEntered = sd_bus_message_enter_container(message, 'e', "sa{sv}");
            if (interfaceEntered < 0)
                return std::nullopt;
            if (interfaceEntered == 0)
                break;
            const char* interface = nullptr;
            if (sd_bus_message_read(message, "s", &interface) < 0)
                return std::nullopt;
            std::string name = interface ? interface : "";
            if (name == "org.bluez.Device1" || name == "org.bluez.Battery1") {
                isDevice = isDevice || name == "org.bluez.Device1";
                if (!readProperties(message, device, hasBattery))
                    return std::nullopt;
            } else if (sd_bus_message_skip(message, "a{sv}") < 0) {
                return std::nullopt;
            }
            if (sd_bus_message_exit_container(message) < 0)
                return std::nullopt;
        }
        // The first exit leaves the object's list of interfaces, the second the object's own
        // entry; the loop can then enter the next object.
        if (sd_bus_message_exit_container(message) < 0 || sd_bus_message_exit_container(message) < 0)
            return std::nullopt;
        // Adapters and devices without a battery reading fall out here. Whether the device is
        // connected is recorded but plays no part in the choice.
        if (isDevice && hasBattery)
            devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<UPowerEstimate> readUPowerEstimate(const std::string& address)
{
    Bus bus = openBus(address);
    if (!bus)
        return std::nullopt;
    UPowerEstimate estimate;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const char* path = "/org/freedesktop/UPower/devices/DisplayDevice";
    int empty = sd_bus_get_property_trivial(bus.get(), "org.freedesktop.UPower", path,
        "org.freedesktop.UPower.Device", "TimeToEmpty", &error, 'x', &estimate.timeToEmpty);
    // Clears the error before it is handed to the second call, which expects an unset one.
    sd_bus_error_free(&error);
    int full = sd_bus_get_property_trivial(bus.get(), "org.freedesktop.UPower", path,
        "org.freedesktop.UPower.Device", "TimeToFull", &error, 'x', &estimate.timeToFull);
    sd_bus_error_free(&error);
    // One property is enough: the other keeps its default of 0, which stands for unknown.
    if (empty < 0 && full < 0)
        return std::nullopt;
    return estimate;
}

namespace {

// Gets the object paths first and then asks each inhibitor for its details, with up to five calls
// apiece: three inhibitors can cost 1 + 3 * 5 = 16 calls.
std::optional<std::vector<DesktopInhibitor>> readDesktopInhibitors(sd_bus* bus)
{
    const char* Service = "org.gnome.SessionManager";
    const char* InhibitorInterface = "org.gnome.SessionManager.Inhibitor";
    Message reply = call(bus, Service, "/org/gnome/SessionManager", "org.gnome.SessionManager", "GetInhibitors");
    if (!reply)
        return std::nullopt;
    char** paths = nullptr;
    if (sd_bus_message_read_strv(reply.get(), &paths) < 0)
        return std::nullopt;
    std::vector<std::string> inhibitorPaths;
    // sd-bus hands over both the array and its strings, so each string is freed once copied, and
    // the array after them.
    for (char** path = paths; path && *path; ++path) {
        inhibitorPaths.emplace_back(*path);
        free(*path);
    }
    free(paths);

    std::vector<DesktopInhibitor> inhibitors;
    for (const auto& path : inhibitorPaths) {
        auto flags = callForValue<uint32_t>(bus, Service, path.c_str(), InhibitorInterface, "GetFlags", "u");
        if (!flags)
            continue; // released while we asked
        DesktopInhibitor inhibitor;
        inhibitor.flags = *flags;
        // Only the flags decide whether an inhibitor is listed; a missing id or reason becomes an
        // empty text.
        inhibitor.appId = callForText(bus, Service, path.c_str(), InhibitorInterface, "GetAppId").value_or("");
        inhibitor.reason = callForText(bus, Service, path.c_str(), InhibitorInterface, "GetReason").value_or("");
        auto client = callForText(bus, Service, path.c_str(), InhibitorInterface, "GetClientId", "o");
        // The client is an object path, and "/" names no client, so there is nobody to ask and pid
        // stays 0.
        if (client && *client != "/") {
            inhibitor.pid = callForValue<uint32_t>(bus, Service, client->c_str(), "org.gnome.SessionManager.Client",
                "GetUnixProcessId", "u")
                                .value_or(0);
        }
        inhibitors.push_back(std::move(inhibitor));
    }
    return inhibitors;
}

} // namespace

std::optional<std::vector<Inhibitor>> listInhibitors(const std::string& address)
{
    return onHeldBus(address, false, [](sd_bus* bus) { return readInhibitors(bus); });
}

std::optional<std::vector<DesktopInhibitor>> listDesktopInhibitors(const std::string& address)
{
    // `true` picks the session bus and also keeps this connection apart from the one
    // listInhibitors() holds under the same address.
    return onHeldBus(address, true, [](sd_bus* bus) { return readDesktopInhibitors(bus); });
}

// Asks the bus itself and not the named program, so the program need not respond. False means that
// nobody owns the name, nullopt that the bus gave no answer.
std::optional<bool> sessionNameHasOwner(const std::string& name, const std::string& address)
{
    Bus bus = openBus(address, true);
    if (!bus)
        return std::nullopt;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", nullptr, &reply, "s", name.c_str())
        < 0)
        return std::nullopt;
    // From here the reply is released on every return; the raw pointer below stays usable while
    // `owned` lives.
    Message owned(reply);
    int has = 0;
    if (sd_bus_message_read(reply, "b", &has) < 0)
        return std::nullopt;
    return has != 0;
}

} // namespace tarnel::systembus
