#pragma once

#include "updater/UpdateRelease.h"

#include <optional>
#include <string>

namespace tarnel {

// Where the updater stands. `release` is set for available, downloading and
// ready; `message` (a whole sentence for the user) for failed.
struct UpdateState {
    enum class Kind { available, downloading, ready, failed, idle, checking, upToDate };

    Kind kind = Kind::idle;
    std::optional<UpdateRelease> release;
    std::string message;

    static UpdateState available(UpdateRelease release) { return { Kind::available, std::move(release), {} }; }
    static UpdateState downloading(UpdateRelease release) { return { Kind::downloading, std::move(release), {} }; }
    static UpdateState ready(UpdateRelease release) { return { Kind::ready, std::move(release), {} }; }
    static UpdateState failed(std::string message) { return { Kind::failed, std::nullopt, std::move(message) }; }
    static UpdateState idle() { return {}; }
    static UpdateState checking() { return { Kind::checking, std::nullopt, {} }; }
    static UpdateState upToDate() { return { Kind::upToDate, std::nullopt, {} }; }

    bool operator==(const UpdateState&) const = default;
};

// Why a downloaded release was refused: it is not what the feed announced or not a
// complete install folder of that build (damaged), or its signature is missing or
// not made with our key (notSigned).
enum class UpdateError { damaged, notSigned };

} // namespace tarnel
