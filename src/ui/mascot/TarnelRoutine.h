#pragma once

#include "ui/mascot/TarnelRoute.h"

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnel {

class TarnelRandom;

// The mascot's memory between one duty and the next: which cards it noticed as unusual and still
// owes a hurried visit, which it went to last, what it did last, when it napped and until when
// it rests. One per sprite view; never saved.
struct TarnelRoutine {
    struct Duty {
        enum class Kind { visit, urgent, park, wander, lookout, nap };
        Kind kind = Kind::park;
        std::string id; // the surface of a visit or an urgent duty
        bool operator==(const Duty&) const = default;

        static Duty visit(std::string id) { return { Kind::visit, std::move(id) }; }
        static Duty urgent(std::string id) { return { Kind::urgent, std::move(id) }; }
        static Duty of(Kind kind) { return { kind, {} }; }
    };

    std::vector<std::string> pending;
    std::map<std::string, double> noticed;
    std::vector<std::string> recent; // oldest first, at most 2
    std::string lastKind;
    double lastNap = -std::numeric_limits<double>::infinity();
    std::optional<double> parkedUntil;

    // Takes in the attention of the noticeable surfaces of a new layout.
    void notice(const std::vector<TarnelSurface>& surfaces);
    void remember(const std::string& id);
    // The next duty for the noticeable surfaces at `now` (seconds on the steady clock).
    Duty chooseDuty(const std::vector<TarnelSurface>& surfaces, double now, TarnelRandom& random);

    static constexpr double NoticeAt = 6.0;
    static constexpr double CalmBelow = 4.5;
    static constexpr double NoticeAgainBy = 4.0;
};

} // namespace tarnel
