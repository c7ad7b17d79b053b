#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarnel {

// What the mascot does in one segment of a route; the raw texts are the case names.
enum class TarnelAction { walk, climb, slide, repair, inspect, idle, scan, wave, startle, alarm, nap, dive, pop, fall };

inline constexpr std::array<TarnelAction, 14> AllTarnelActions = { TarnelAction::walk, TarnelAction::climb,
    TarnelAction::slide, TarnelAction::repair, TarnelAction::inspect, TarnelAction::idle, TarnelAction::scan,
    TarnelAction::wave, TarnelAction::startle, TarnelAction::alarm, TarnelAction::nap, TarnelAction::dive,
    TarnelAction::pop, TarnelAction::fall };

std::string_view rawValue(TarnelAction action);
// Exactly one of the fourteen raw texts (case-sensitive, whole text), else nothing.
std::optional<TarnelAction> tarnelActionFromText(std::string_view text);

// The tool of a repair.
enum class TarnelTool { wrench, hammer };

// The looks of a resting mascot.
namespace TarnelParkLook {

enum class Event { glanceUp, glanceDown, blink, lookAround, scan };

struct Beat {
    double time = 0; // seconds from the start of the rest
    Event event = Event::blink;
    bool operator==(const Beat&) const = default;
};

} // namespace TarnelParkLook

} // namespace tarnel
