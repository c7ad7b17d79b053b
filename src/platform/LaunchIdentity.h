#pragma once

#include <string_view>

#include <sys/types.h>

namespace tarnel {

// Who the process runs as, compared with who started it. pkexec starts its
// program as root with PKEXEC_UID naming the user who asked; a set-ID or
// capability bit on the file gives an effective id (or rights) its caller lacks.
struct LaunchIdentity {
    bool pkexecCaller = false; // PKEXEC_UID is set
    uid_t realUid = 0;
    uid_t effectiveUid = 0;
    gid_t realGid = 0;
    gid_t effectiveGid = 0;
    bool secureExecution = false; // the kernel's AT_SECURE: set-ID or file capabilities

    static LaunchIdentity current();
    // True when the process holds rights granted to someone other than itself.
    bool granted() const;
};

// The only first argument a granted process runs: the administrator scan child.
inline constexpr std::string_view GrantedModeArgument = "--tarnel-lens-scan";
// Said on stderr when a granted process is asked for any other mode.
inline constexpr std::string_view GrantedRefusalText
    = "tarnel: started with administrator rights (through pkexec or a set-ID bit), which only the administrator "
      "scan may use. Run tarnel as yourself for everything else.\n";
// EX_NOPERM.
inline constexpr int GrantedRefusalStatus = 77;

// Whether a process of this identity may run the mode its first argument picks
// (null: no argument, the desktop program).
bool mayRunMode(const LaunchIdentity& identity, const char* firstArgument);

} // namespace tarnel
