/*
 * Maps mascot actions to their raw texts and back, with the switch as the one table that both
 * directions read.
 */
#include "ui/mascot/TarnelAction.h"

namespace tarnel {

std::string_view rawValue(TarnelAction action)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // at an action without a text.
    switch (action) {
    case TarnelAction::walk: return "walk";
    case TarnelAction::climb: return "climb";
    case TarnelAction::slide: return "slide";
    case TarnelAction::repair: return "repair";
    case TarnelAction::inspect: return "inspect";
    case TarnelAction::idle: return "idle";
    case TarnelAction::scan: return "scan";
    case TarnelAction::wave: return "wave";
    case TarnelAction::startle: return "startle";
    case TarnelAction::alarm: return "alarm";
    case TarnelAction::nap: return "nap";
    case TarnelAction::dive: return "dive";
    case TarnelAction::pop: return "pop";
    case TarnelAction::fall: return "fall";
    }
    return {};
}

std::optional<TarnelAction> tarnelActionFromText(std::string_view text)
{
    // A new action is found here only once AllTarnelActions lists it too.
    for (TarnelAction action : AllTarnelActions) {
        if (rawValue(action) == text)
            return action;
    }
    return std::nullopt;
}

} // namespace tarnel
