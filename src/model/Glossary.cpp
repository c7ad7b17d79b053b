/*
 * Gives plain-language explanations for two sets of things: the glossary's terms and the names of
 * running processes. Term lookups use the enumeration's value as an index into one constant array,
 * and the way back from a text searches that same array. A process name passes through steps from
 * exact to loose: the table of full names, names the kernel cut short, the prefixes of kernel
 * threads, and one family prefix. The first hit wins, and no hit gives an absent result. Results
 * are views of string literals, valid while the program runs.
 */
#include "model/Glossary.h"

#include <array>
#include <string>
#include <unordered_map>

namespace tarnel::Glossary {

namespace {

// One glossary entry. Its views point at string literals, which live as long as the program, so
// the table can be constexpr and its texts can be handed out without a copy.
struct TermInfo {
    // The key for termFromRawValue, matched whole and with its case. Two entries with the same key
    // would leave the second out of reach, and a changed key is no longer found under its old
    // spelling.
    std::string_view raw;
    std::string_view title;
    std::string_view text;
};

// The order is a contract with Term: info takes the enumerator's value as the index and
// termFromRawValue casts an index back. A new term therefore goes to the same position in both
// lists, and the size of 22 grows with it. An entry too many fails to compile, but one too few
// leaves an empty entry at the end, and two swapped rows would show each other's texts without an
// error. Counting from 0, "app" is at 1 and "signal" at 21.
constexpr std::array<TermInfo, 22> Terms { {
    { "pressure", "Memory pressure",
        "How hard Linux is working to find memory. Normal is fine even when memory looks full: Linux uses spare "
        "memory to speed things up. Elevated or critical means apps are competing for it and the computer will "
        "slow down." },
    { "app", "App memory", "Memory apps are using for their own work." },
    { "wired", "Wired memory", "Memory Linux keeps for itself. It can't be compressed or moved to disk." },
    { "compressed", "Compressed memory",
        "Memory Linux has squeezed to make room. Compressing is quicker than swapping to disk." },
    { "cached", "Cached files",
        "Recently used files kept in memory so they open faster. Linux gives this memory to apps as soon as they "
        "need it, so it counts as available." },
    { "swap", "Swap",
        "Memory moved out to the disk because there wasn't room. A little is normal; a lot, often, means the "
        "computer would benefit from more memory." },
    { "free", "Free memory", "Memory nothing is using right now." },
    { "user", "User CPU", "Time the processor spends running your apps." },
    { "system", "System CPU", "Time the processor spends running Linux itself on behalf of your apps." },
    { "load", "Load average",
        "How many tasks are running or waiting for the processor, averaged over the last minute. Lower than the "
        "number of cores means there's room to spare." },
    { "cores", "Cores", "P cores are fast performance cores; E cores are efficient cores for background work." },
    { "energy", "Power",
        "Watts an app is drawing right now, measured by the processor for its own work. The whole computer, with "
        "its display, uses more." },
    { "health", "Battery health",
        "How much charge the battery holds compared with when it was new. Below 80% it will need replacing "
        "sooner." },
    { "cycles", "Charge cycles", "A cycle is a full battery's worth of charge used, in one go or bit by bit." },
    { "gpuMemory", "GPU memory",
        "Memory the graphics processor is using. With integrated graphics it shares the computer's memory." },
    { "listening", "Listening ports",
        "Network ports a process is waiting for connections on, such as a web server on port 3000. Only one "
        "process can use a port at a time." },
    { "limited", "Other users' processes",
        "Linux only lets an app read your own processes in full. Memory and CPU of the system's and other users' "
        "processes come from the system's own process table; their disk and power use can't be measured." },
    { "thermal", "Thermal state",
        "When the computer gets too hot, Linux slows the processor down to cool it. Apps take longer until it "
        "does." },
    { "latency", "Latency",
        "How long a tiny message takes to reach the internet and come back (a ping). Under 30 ms feels instant; "
        "over 100 ms makes calls and games lag. The router figure is just the hop to your Wi-Fi router." },
    { "packetLoss", "Packet loss",
        "The share of pings that never came back. Even 1\u20132% makes video calls freeze and pages stall. Lost "
        "before the router points to Wi-Fi; lost beyond it points to your internet provider." },
    { "jitter", "Jitter",
        "How much latency jumps around from one ping to the next. Steady is what matters for calls and "
        "streaming: high jitter makes voices stutter even when the average is fine." },
    { "signal", "Wi-Fi signal",
        "How far the Wi-Fi signal stands above the background noise. More bars means a faster, steadier link; "
        "moving closer to the router or away from walls helps." },
} };

// The index isn't checked, so the term must be a real enumerator with a row in Terms. The
// reference stays valid, as the table is static.
const TermInfo& info(Term term) { return Terms[static_cast<std::size_t>(term)]; }

using ProcessTable = std::unordered_map<std::string_view, std::string_view>;

constexpr std::string_view JournalSentence
    = "Collects the messages that programs and the system write to the log, and keeps them on disk.";
constexpr std::string_view PipeWireSentence
    = "Moves sound and video between apps and your speakers, headphones, microphones and cameras.";
// Four rows share this: the portal itself and its GNOME, GTK and KDE variants. Cut to 15 bytes
// their names are the same, so processExplanation can't tell them apart and they need one
// sentence.
constexpr std::string_view PortalSentence
    = "Lets sandboxed apps, such as Flatpaks, open files, take screenshots or share the screen once you allow "
      "it.";
// Besides its rows in the table, this is the answer for an unlisted name that starts with
// "tracker-miner-", so the wording must suit any indexer of that family.
constexpr std::string_view TrackerSentence
    = "Reads your files so they can be found in search. Busy after many files change; it settles down on its "
      "own.";
constexpr std::string_view ContainerSentence = "Runs the containers of Docker and similar tools, and keeps them going.";
constexpr std::string_view SshSentence = "Lets people and tools log in to this computer over the network with SSH.";

// Keys are whole program names, compared with their case ("Xorg"). A name longer than 15 bytes is
// entered in full, since processExplanation deals with the cut form. The map stores views only, so
// keys and sentences must be literals or constants that outlive it. A key entered twice keeps just
// one of its rows.
const ProcessTable& knownProcesses()
{
    // Built once on first use (thread-safe), read-only afterwards.
    static const ProcessTable table {
        { "systemd",
            "The first process Linux starts. It starts and looks after the services that run in the background, "
            "and another copy does the same for your own session." },
        { "systemd-journald", JournalSentence },
        { "journald", JournalSentence },
        { "systemd-logind", "Looks after logins and sessions: who is logged in, locking, sleep and the power button." },
        { "systemd-resolved", "Turns names such as example.com into network addresses, and remembers the answers." },
        { "systemd-udevd", "Notices devices being plugged in or removed and sets them up." },
        { "systemd-timesyncd", "Keeps the clock right by asking time servers on the network." },
        { "systemd-networkd", "Sets up the network connections the system is configured for." },
        { "systemd-oomd", "Ends programs that use up the memory before the whole computer grinds to a halt." },
        { "systemd-userdbd", "Answers questions about user accounts and groups." },
        { "dbus-daemon", "Passes messages between programs and system services." },
        { "dbus-broker", "Passes messages between programs and system services." },
        { "Xorg", "The display server: it draws the windows of every app and passes on the keyboard and mouse." },
        { "Xwayland", "Lets apps made for the older X display server show their windows on a Wayland desktop." },
        { "gnome-shell",
            "GNOME's desktop: the top bar, the overview and the window manager that puts every window on screen. "
            "Busy when many windows, displays or animations are on screen." },
        { "kwin_wayland", "KDE Plasma's window manager: it puts every window on screen and draws their effects." },
        { "kwin_x11", "KDE Plasma's window manager: it puts every window on screen and draws their effects." },
        { "mutter", "A window manager: it puts every window on screen and draws their effects." },
        { "plasmashell", "KDE Plasma's desktop: the panel, the launcher, the wallpaper and the desktop widgets." },
        { "pipewire", PipeWireSentence },
        { "pipewire-pulse", "Lets apps made for PulseAudio play and record sound through PipeWire." },
        { "wireplumber", "Decides where sound and video go: which speakers, which microphone, at what volume." },
        { "pulseaudio", "Moves sound between apps and your speakers, headphones and microphones." },
        { "NetworkManager", "Connects to wired networks, Wi-Fi and VPNs, and keeps the connections up." },
        { "wpa_supplicant", "Joins Wi-Fi networks and handles their passwords." },
        { "iwd", "Joins Wi-Fi networks and handles their passwords." },
        { "bluetoothd", "Runs Bluetooth and talks to your keyboards, mice, headphones and other devices." },
        { "udisksd", "Notices disks and memory sticks being attached, and mounts and ejects them." },
        { "polkitd", "Decides which programs may do things that need an administrator, and asks for the password." },
        { "packagekitd", "Looks for, downloads and installs software updates for the software centre." },
        { "snapd", "Installs, updates and runs snap packages." },
        { "flatpak-session-helper", "Helps Flatpak apps run in their sandbox." },
        { "xdg-desktop-portal", PortalSentence },
        { "xdg-desktop-portal-gnome", PortalSentence },
        { "xdg-desktop-portal-gtk", PortalSentence },
        { "xdg-desktop-portal-kde", PortalSentence },
        { "xdg-document-portal", "Shares the files you chose with sandboxed apps, and nothing else." },
        { "tracker-miner-fs-3", TrackerSentence },
        { "tracker-miner-fs", TrackerSentence },
        { "tracker-extract-3", "Reads what is inside your files (titles, authors, pictures) for search." },
        { "baloo_file", TrackerSentence },
        { "baloo_file_extractor", "Reads what is inside your files (titles, authors, pictures) for search." },
        { "cupsd", "Runs printing: it keeps the printers and sends them what you print." },
        { "cups-browsed", "Finds printers on the network and adds them." },
        { "avahi-daemon", "Finds printers, speakers and other computers on the local network, and announces this one." },
        { "sshd", SshSentence },
        { "ssh-agent", "Keeps your SSH keys unlocked for the session, so you type their passphrase once." },
        { "gpg-agent", "Keeps your GnuPG keys unlocked for a while, so you type their passphrase once." },
        { "gnome-keyring-daemon", "Keeps your passwords and keys, locked with your login password." },
        { "containerd", ContainerSentence },
        { "containerd-shim", "Keeps one container running and reports when it ends." },
        { "containerd-shim-runc-v2", "Keeps one container running and reports when it ends." },
        { "dockerd", ContainerSentence },
        { "podman", "Runs containers, without a background service of its own." },
        { "cron", "Runs the commands that are scheduled to run at set times." },
        { "crond", "Runs the commands that are scheduled to run at set times." },
        { "rsyslogd", "Writes the system's log messages to the files in /var/log." },
        { "irqbalance", "Spreads the hardware's interrupts over the processor's cores." },
        { "thermald", "Watches temperatures and slows the processor down when the computer gets too hot." },
        { "power-profiles-daemon", "Switches between the power-saver, balanced and performance modes." },
        { "upowerd", "Reports on the battery and power supply, and on the charge of wireless devices." },
        { "accounts-daemon", "Keeps the list of user accounts, their names and pictures." },
        { "colord", "Looks after the colour profiles of displays, printers and cameras." },
        { "fwupd", "Looks for and installs firmware updates for the computer and its devices." },
        { "gdm", "The login screen." },
        { "gdm-session-worker", "Starts and looks after your login session." },
        { "sddm", "The login screen." },
        { "lightdm", "The login screen." },
        { "gvfsd", "Lets apps open network shares, phones, cameras and the Trash as if they were folders." },
        { "evolution-data-server", "Keeps the calendars, contacts and task lists that apps share." },
        { "ibus-daemon", "Lets you type in other languages and scripts, with input methods." },
        { "kthreadd", "The parent of the kernel's own threads." },
    };
    return table;
}

// substr stops at the end of text, so a name shorter than the prefix yields a shorter piece,
// compares unequal and needs no length test. An empty prefix would match every name.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The kernel's own threads have no program file; their name says what they do, often with the
// processor or device they serve after a slash or a dash ("kworker/3:1-events", "jbd2/sda1-8").
std::optional<std::string_view> kernelThreadExplanation(std::string_view name)
{
    // A prefix and the sentence for the threads whose names start with it. A slash or dash belongs
    // to the prefix where it sets the thread apart: "irq/" doesn't match "irqbalance", an ordinary
    // service.
    struct Rule {
        std::string_view prefix;
        std::string_view sentence;
    };
    // The first match wins. No prefix here begins another one, so the order is free as it stands;
    // a longer prefix such as "kworker/u" would have to come before "kworker/" to be reached.
    static constexpr Rule rules[] {
        { "kworker/",
            "A worker of the Linux kernel: it does the kernel's deferred work, such as writing to disks or "
            "handling devices. Many run at once." },
        { "ksoftirqd/", "Handles the kernel's leftover work from network and device interrupts on one core." },
        { "kswapd", "Finds memory the kernel can free when memory runs short, moving pages to swap if needed." },
        { "kcompactd", "Moves memory around so that large blocks of it are free." },
        { "khugepaged", "Gathers small pages of memory into large ones, which makes programs a little faster." },
        { "migration/", "Moves work between the processor's cores to keep them evenly busy." },
        { "rcu_", "Part of the kernel's bookkeeping for data many cores share." },
        { "jbd2/", "Writes the journal of an ext4 file system, which keeps the disk consistent after a crash." },
        { "irq/", "Handles the interrupts of one device." },
        { "kauditd", "Passes the kernel's audit records to the audit service." },
        { "oom_reaper", "Frees the memory of a program the kernel ended because memory ran out." },
        { "cpuhp/", "Brings a processor core online or takes it offline." },
        { "idle_inject/", "Makes a core pause briefly to keep it cool." },
        { "watchdogd", "Checks that the system is still responding." },
        { "kblockd", "Does the kernel's work for disks and other block devices." },
        { "writeback", "Writes changed files from memory to the disks." },
        { "ksmd", "Merges identical pages of memory, often those of virtual machines." },
        { "zswap", "Compresses memory that would otherwise go to swap." },
        { "nvme-", "Does the kernel's work for an NVMe disk." },
        { "scsi_", "Does the kernel's work for a disk or its controller." },
        { "btrfs-", "Does the kernel's work for a Btrfs file system." },
        { "xfs", "Does the kernel's work for an XFS file system." },
    };
    // For "jbd2/sda1-8" seven rules fail and the eighth fits. For "kswapd0" the third does:
    // without a slash in the prefix, the number may follow directly.
    for (const Rule& rule : rules) {
        if (startsWith(name, rule.prefix))
            return rule.sentence;
    }
    return std::nullopt;
}

} // namespace

std::string_view title(Term term) { return info(term).title; }
std::string_view text(Term term) { return info(term).text; }
std::string_view rawValue(Term term) { return info(term).raw; }

// The way back from rawValue: the key of a listed term leads here to the same term. Any text is
// allowed; one that matches no key gives an absent result, which callers have to handle.
std::optional<Term> termFromRawValue(std::string_view raw)
{
    for (std::size_t i = 0; i < Terms.size(); ++i) {
        // The position is the enumerator's value, as in info: "swap" is found at 5 and becomes the
        // Term with value 5.
        if (Terms[i].raw == raw)
            return static_cast<Term>(i);
    }
    return std::nullopt;
}

// Exact matches come before prefixes, so a row in the table overrides a general rule for the same
// name. The argument is a bare program or thread name; a path such as "/usr/sbin/sshd" matches
// nothing.
std::optional<std::string_view> processExplanation(std::string_view name)
{
    const auto& table = knownProcesses();
    if (auto found = table.find(name); found != table.end())
        return found->second;
    // The kernel keeps only the first 15 bytes of a program's name, and that is all there is to
    // go by for a process whose program file can't be read ("systemd-journal").
    constexpr std::size_t KernelNameLength = 15;
    // Just this length can be a cut name: a shorter one is complete, and a longer one wasn't cut.
    // "containerd-shim" has 15 bytes too, but as a full name it was found above.
    if (name.size() == KernelNameLength) {
        // The table's iteration order is unspecified, so names that share their first 15 bytes
        // must share a sentence too. "tracker-miner-f" can meet "tracker-miner-fs" or
        // "tracker-miner-fs-3" first and gets the same text either way.
        for (const auto& [known, sentence] : table) {
            // A known name of exactly 15 bytes would have matched whole, so only longer ones are
            // compared. "systemd-journal" finds "systemd-journald" this way.
            if (known.size() > KernelNameLength && startsWith(known, name))
                return sentence;
        }
    }
    if (auto thread = kernelThreadExplanation(name))
        return thread;
    // For miners the table doesn't list. The prefix has 14 bytes, so it still fits a name the
    // kernel cut to 15.
    if (startsWith(name, "tracker-miner-"))
        return TrackerSentence;
    // An unknown name is an ordinary outcome; the caller must be ready for no explanation.
    return std::nullopt;
}

} // namespace tarnel::Glossary
