#pragma once

#include "base/Hash.h"
#include "model/Date.h"

#include <optional>

namespace tarnel {

// How active a project's servers are. idle and barelyUsed carry a time.
class ProjectStatus {
public:
    enum class Kind {
        idle,       // no activity since `since`, long enough to count as idle
        barelyUsed, // running since `upSince`, for long, hardly ever used
        none,       // not busy now, but not idle for long enough yet
        working,    // a process other than a shell is busy now
    };

    ProjectStatus() = default;
    static ProjectStatus idle(Date since) { return ProjectStatus(Kind::idle, since); }
    static ProjectStatus barelyUsed(Date upSince) { return ProjectStatus(Kind::barelyUsed, upSince); }
    static ProjectStatus none() { return ProjectStatus(Kind::none, Date {}); }
    static ProjectStatus working() { return ProjectStatus(Kind::working, Date {}); }

    Kind kind() const { return m_kind; }
    // `since` of idle, `upSince` of barelyUsed; absent for the other cases.
    std::optional<Date> date() const
    {
        if (m_kind == Kind::idle || m_kind == Kind::barelyUsed)
            return m_date;
        return std::nullopt;
    }

    friend bool operator==(const ProjectStatus& a, const ProjectStatus& b)
    {
        return a.m_kind == b.m_kind && a.date() == b.date();
    }

private:
    ProjectStatus(Kind kind, Date date)
        : m_kind(kind)
        , m_date(date)
    {
    }

    Kind m_kind = Kind::none;
    Date m_date {};
};

} // namespace tarnel

template <>
struct std::hash<tarnel::ProjectStatus> {
    size_t operator()(const tarnel::ProjectStatus& s) const noexcept
    {
        return tarnel::hashValues(s.kind(), s.date());
    }
};
