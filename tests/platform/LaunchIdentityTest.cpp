/*
 * Pins down which modes the program may run, depending on how the process came by its rights. The
 * identities start from a plain user or from root, mostly with one property changed, and each is
 * put to granted() and mayRunMode() with the expected answer beside it.
 */
#include "platform/LaunchIdentity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

TEST(LaunchIdentity, GrantedRightsRunOnlyTheAdministratorScan)
{
    LaunchIdentity user;
    user.realUid = user.effectiveUid = 1000;
    user.realGid = user.effectiveGid = 1000;
    LaunchIdentity root; // all ids 0
    // The ids are all 0, exactly as for plain root, so the flag alone tells the two apart.
    LaunchIdentity pkexec = root;
    pkexec.pkexecCaller = true;
    LaunchIdentity setuidRoot = user;
    setuidRoot.effectiveUid = 0;
    LaunchIdentity setgid = user;
    setgid.effectiveGid = 0;
    LaunchIdentity dropped = root; // root that gave up its effective id keeps the real one
    dropped.effectiveUid = 1000;
    LaunchIdentity capabilities = user;
    capabilities.secureExecution = true;

    struct Case {
        const char* name;
        LaunchIdentity identity;
        bool granted;
    };
    const std::vector<Case> identities {
        { "an ordinary user", user, false },
        { "root running it itself", root, false },
        { "root started through pkexec", pkexec, true },
        { "a set-user-ID root program", setuidRoot, true },
        { "a set-group-ID program", setgid, true },
        { "real and effective user differ", dropped, true },
        { "file capabilities", capabilities, true },
    };
    // Null stands for a start without arguments. "--tarnel-lens-scanner" begins with the permitted
    // "--tarnel-lens-scan", so a comparison by prefix would wrongly let it through.
    const std::vector<const char*> otherModes { nullptr, "--cli", "--tarnel-install", "--tarnel-updated-from",
        "--tarnel-lens-scanner", "", "list" };
    for (const auto& c : identities) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.identity.granted(), c.granted);
        EXPECT_TRUE(mayRunMode(c.identity, "--tarnel-lens-scan"));
        for (const char* mode : otherModes)
            EXPECT_EQ(mayRunMode(c.identity, mode), !c.granted) << (mode ? mode : "(no argument)");
    }
}

} // namespace
} // namespace tarnel
