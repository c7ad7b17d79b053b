/*
 * Decides what the mascot does next from how much attention each card draws. Taking in a layout
 * queues cards whose attention is high or has climbed well past the last noted value; choosing a
 * duty serves that queue first, even during a rest, and otherwise draws by weight once the rest is
 * over. Both work on the same queue, and the choice also records the last kind, the last nap and
 * the recent cards.
 */
#include "ui/mascot/TarnelRoutine.h"

#include "ui/mascot/TarnelRandom.h"

#include <algorithm>
#include <set>

namespace tarnel {

void TarnelRoutine::notice(const std::vector<TarnelSurface>& surfaces)
{
    std::set<std::string> ids;
    for (const auto& s : surfaces)
        ids.insert(s.id);
    std::erase_if(pending, [&](const std::string& id) { return !ids.contains(id); });
    std::erase_if(noticed, [&](const auto& entry) { return !ids.contains(entry.first); });
    for (const auto& s : surfaces) {
        const double a = s.attention;
        // Calm re-arms the card and cancels its owed visit. From 4.5 up to 6 nothing changes, so
        // attention wavering around 6 is not noticed afresh each time.
        if (a < CalmBelow) {
            noticed[s.id] = 0;
            std::erase(pending, s.id);
            continue;
        }
        if (a < NoticeAt)
            continue;
        auto found = noticed.find(s.id);
        // A card noted at 6 counts again only at 10 or more, or at 6 after a calm spell.
        if (found == noticed.end() || found->second == 0 || a >= found->second + NoticeAgainBy) {
            noticed[s.id] = a;
            if (std::find(pending.begin(), pending.end(), s.id) == pending.end())
                pending.push_back(s.id);
        }
    }
}

void TarnelRoutine::remember(const std::string& id)
{
    std::erase(recent, id);
    const bool full = recent.size() >= 2;
    recent.push_back(id);
    if (full)
        recent.erase(recent.begin());
}

TarnelRoutine::Duty TarnelRoutine::chooseDuty(const std::vector<TarnelSurface>& surfaces, double now, TarnelRandom& random)
{
    auto surfaceOf = [&](const std::string& id) -> const TarnelSurface* {
        for (const auto& s : surfaces)
            if (s.id == id)
                return &s;
        return nullptr;
    };
    // Every id left has a surface, which the unchecked dereferences below rely on.
    std::erase_if(pending, [&](const std::string& id) { return !surfaceOf(id); });
    if (!pending.empty()) {
        std::string hottest = pending.front();
        for (const auto& id : pending)
            if (surfaceOf(id)->attention > surfaceOf(hottest)->attention)
                hottest = id;
        std::erase(pending, hottest);
        remember(hottest);
        parkedUntil.reset();
        lastKind = "urgent";
        return Duty::urgent(hottest);
    }
    // An unset time parks too, and the reset below clears it, so a later call without urgent cards
    // parks until a new time is set and reached.
    if (surfaces.empty() || !parkedUntil || *parkedUntil > now)
        return Duty::of(Duty::Kind::park);
    parkedUntil.reset();

    struct Kind {
        const char* name;
        double weight;
    };
    std::vector<Kind> kinds { { "visit", 0.4 }, { "wander", 0.25 }, { "lookout", 0.15 } };
    const bool calm = std::all_of(surfaces.begin(), surfaces.end(), [](const auto& s) { return s.attention < 2.0; });
    if (calm && now - lastNap > 240)
        kinds.push_back({ "nap", 0.2 });
    // Only visits may repeat back to back.
    std::erase_if(kinds, [&](const Kind& k) { return k.name == lastKind && lastKind != "visit"; });
    double sum = 0;
    for (const auto& k : kinds)
        sum += k.weight;
    // After a wander without a nap the sum is 0.55: a draw of 0.45 passes visit (0.4) and lands on
    // lookout.
    double draw = random.uniform(0, sum);
    std::string chosen = kinds.back().name;
    for (const auto& k : kinds) {
        draw -= k.weight;
        if (draw < 0) {
            chosen = k.name;
            break;
        }
    }
    lastKind = chosen;
    if (chosen == "wander")
        return Duty::of(Duty::Kind::wander);
    if (chosen == "lookout")
        return Duty::of(Duty::Kind::lookout);
    if (chosen == "nap") {
        lastNap = now;
        return Duty::of(Duty::Kind::nap);
    }

    std::vector<std::string> avoid = recent;
    // Half the time the older of two recent cards is allowed again.
    if (recent.size() == 2 && random.coin())
        avoid = { recent.back() };
    std::vector<const TarnelSurface*> candidates;
    for (const auto& s : surfaces)
        if (std::find(avoid.begin(), avoid.end(), s.id) == avoid.end())
            candidates.push_back(&s);
    if (candidates.empty())
        for (const auto& s : surfaces)
            candidates.push_back(&s);
    double total = 0;
    // The floor of 0.2 keeps cards without attention in the draw.
    for (const auto* s : candidates)
        total += std::max(s->attention, 0.2);
    double pick = random.uniform(0, total);
    const TarnelSurface* target = candidates.back();
    for (const auto* s : candidates) {
        pick -= std::max(s->attention, 0.2);
        if (pick < 0) {
            target = s;
            break;
        }
    }
    remember(target->id);
    return Duty::visit(target->id);
}

} // namespace tarnel
