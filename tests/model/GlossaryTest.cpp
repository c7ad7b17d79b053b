/*
 * Checks the lookup that explains processes by name, and the glossary terms with their titles and
 * texts. Explanations are compared with the result of another lookup instead of with literal
 * sentences, so the wording can change without breaking the tests. For well-known system processes
 * only the presence of a sentence is checked. Terms are looked up by their raw value and must lead
 * back to the same term.
 */
#include "model/Glossary.h"

#include <gtest/gtest.h>


namespace tarnel {
namespace {

using Glossary::processExplanation;

// A process is known by its program's name, by the kernel's 15-byte cut of that name when the
// program file can't be read, or, for the kernel's own threads, by what their name starts with.
TEST(GlossaryTest, ProcessExplanationRules)
{
    const auto journal = processExplanation("systemd-journald");
    const auto kworker = processExplanation("kworker/0:1-events");
    const auto portal = processExplanation("xdg-desktop-portal-gnome");
    // If these lookups found nothing, rows expecting them would compare empty with empty and pass,
    // so the test stops here first.
    ASSERT_TRUE(journal && kworker && portal);
    struct Case {
        const char* name;
        std::optional<std::string_view> expected;
    };
    // "systemd-journald" has 16 characters, so its cut of 15 is "systemd-journal" and matches;
    // "systemd-journ" has 13 and does not. A longer name such as "systemd-journald-extra" is no
    // match either. Kernel threads need the slash: "kworker/" is explained, plain "kworker" is
    // not.
    const Case cases[] = {
        { "systemd-journal", journal }, // the kernel's cut of systemd-journald
        { "xdg-desktop-por", portal },
        { "kworker/u32:7-flush-259:0", kworker },
        { "kworker/", kworker },
        { "ksoftirqd/3", processExplanation("ksoftirqd/0") },
        { "jbd2/nvme0n1p2-8", processExplanation("jbd2/sda1-8") },
        { "tracker-miner-rss-3", processExplanation("tracker-miner-fs-3") },
        { "systemd-journald-extra", std::nullopt },
        { "systemd-journ", std::nullopt }, // shorter than the cut: not a cut name
        { "kworker", std::nullopt },
        { "bash", std::nullopt },
        { "python3", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processExplanation(c.name), c.expected);
    }
}

TEST(GlossaryTest, ThisSystemsOwnProcessesAreExplained)
{
    const char* names[] = { "systemd", "systemd-logind", "systemd-resolved", "systemd-udevd", "systemd-timesyncd",
        "dbus-daemon", "Xorg", "Xwayland", "gnome-shell", "kwin_wayland", "pipewire", "wireplumber", "pulseaudio",
        "NetworkManager", "wpa_supplicant", "bluetoothd", "udisksd", "polkitd", "packagekitd", "tracker-miner-fs-3",
        "baloo_file", "snapd", "xdg-desktop-portal", "cupsd", "sshd", "containerd", "dockerd", "kswapd0", "kthreadd",
        "migration/0", "rcu_preempt", "irq/120-iwlwifi" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto sentence = processExplanation(name);
        // ASSERT ends the whole test at the first name without an entry, because reading through
        // an empty optional below would be undefined. The trace says which name it was.
        ASSERT_TRUE(sentence.has_value());
        EXPECT_FALSE(sentence->empty());
    }
}

TEST(GlossaryTest, TermsRoundTripTheirRawValues)
{
    // Raw values are case sensitive here too: only "packetLoss" with a capital L is a term.
    EXPECT_EQ(Glossary::termFromRawValue("packetloss"), std::nullopt);
    auto packetLoss = Glossary::termFromRawValue("packetLoss");
    ASSERT_TRUE(packetLoss.has_value());
    EXPECT_EQ(*packetLoss, Glossary::Term::packetLoss);
    EXPECT_EQ(Glossary::title(*packetLoss), "Packet loss");
    // The loop counts through the enum's numbers, so it needs values without gaps from 0 and
    // signal as the last one. A term added after signal would not be visited.
    for (int i = 0; i <= static_cast<int>(Glossary::Term::signal); ++i) {
        auto term = static_cast<Glossary::Term>(i);
        SCOPED_TRACE(Glossary::rawValue(term));
        EXPECT_EQ(Glossary::termFromRawValue(Glossary::rawValue(term)), term);
        EXPECT_FALSE(Glossary::title(term).empty());
        EXPECT_FALSE(Glossary::text(term).empty());
    }
    EXPECT_EQ(Glossary::title(Glossary::Term::signal), "Wi-Fi signal");
}

} // namespace
} // namespace tarnel
