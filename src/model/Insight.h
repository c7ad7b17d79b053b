#pragma once

#include "base/Hash.h"
#include "base/Uuid.h"
#include "model/Choice.h"
#include "model/Date.h"

#include <optional>
#include <string>

namespace tarnel {

// One finding raised for the user about an app, a system job, the startup
// disk or a development server. Created whole; never changed afterwards.
struct Insight {
    enum class Kind {
        cpu,      // an app busy in the background, far above its usual
        stuck,    // a process keeping one core fully busy in the background
        memory,   // an app growing in memory while not in use
        disk,     // an app reading or writing a lot in the background
        network,  // an app moving a lot of data in the background
        diskFull, // the startup disk is almost full
        idle,     // a watched app has gone quiet or quit
        leak,     // a development server leaking or over its limit
    };

    Uuid id;
    Date date {};
    Kind kind = Kind::cpu;
    std::string appID;
    std::string appName;
    std::optional<std::string> bundlePath;
    std::string title;
    std::string detail;
    bool notifies = false;

    friend bool operator==(const Insight&, const Insight&) = default;
};

template <>
struct ChoiceTraits<Insight::Kind> {
    static constexpr std::array cases {
        std::pair { Insight::Kind::cpu, std::string_view("cpu") },
        std::pair { Insight::Kind::stuck, std::string_view("stuck") },
        std::pair { Insight::Kind::memory, std::string_view("memory") },
        std::pair { Insight::Kind::disk, std::string_view("disk") },
        std::pair { Insight::Kind::network, std::string_view("network") },
        std::pair { Insight::Kind::diskFull, std::string_view("diskFull") },
        std::pair { Insight::Kind::idle, std::string_view("idle") },
        std::pair { Insight::Kind::leak, std::string_view("leak") },
    };
};

} // namespace tarnel

template <>
struct std::hash<tarnel::Insight> {
    size_t operator()(const tarnel::Insight& i) const noexcept
    {
        return tarnel::hashValues(i.id, i.date, i.kind, i.appID, i.appName, i.bundlePath, i.title, i.detail, i.notifies);
    }
};
