#include "model/Glossary.h"

#include <array>
#include <string>
#include <unordered_map>

namespace tarnel::Glossary {

namespace {

struct TermInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view text;
};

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

const TermInfo& info(Term term) { return Terms[static_cast<std::size_t>(term)]; }

constexpr std::string_view MdworkerSentence
    = "Spotlight reads files so they can be found in search. Many run at once after big changes.";
constexpr std::string_view XProtectSentence = "Apple's built-in malware protection.";

using ProcessTable = std::unordered_map<std::string_view, std::string_view>;

const ProcessTable& knownProcesses()
{
    // Built once on first use (thread-safe), read-only afterwards.
    static const ProcessTable table {
        { "kernel_task",
            "The core of Linux. Besides running the system, it takes CPU time away from other apps when the "
            "computer is too hot, to cool it down." },
        { "launchd",
            "The first process Linux starts. It starts and looks after the services and agents that run in the "
            "background." },
        { "WindowServer",
            "Draws everything you see: it combines the windows of every app into the picture on your displays. "
            "Busy when many windows, displays or animations are on screen." },
        { "mds", "Spotlight's indexing service. It keeps the search index up to date as files change." },
        { "mds_stores",
            "Spotlight's index store. Busy after big file changes, a Linux update or a new disk; it settles down "
            "on its own." },
        { "mdworker", MdworkerSentence },
        { "mdworker_shared", MdworkerSentence },
        { "corespotlightd", "Indexes what apps offer to search, such as messages, notes and mail." },
        { "photoanalysisd",
            "Looks through your photo library to find faces, places and memories. Runs mostly while the computer "
            "is idle." },
        { "mediaanalysisd", "Analyses photos and videos so you can search for what is in them." },
        { "backupd", "Time Machine, making a backup." },
        { "backupd-helper", "Helps Time Machine decide when to back up and prepares the backup." },
        { "cloudd", "Syncs your data with iCloud for the apps that use it." },
        { "bird", "Keeps iCloud Drive documents in sync." },
        { "fileproviderd", "Keeps cloud folders such as iCloud Drive, OneDrive or Dropbox in sync with Files." },
        { "syspolicyd", "Checks apps before they open, to make sure they are safe to run." },
        { "trustd", "Checks the certificates of websites and apps." },
        { "coreaudiod", "Moves sound between apps and your speakers, headphones and microphones." },
        { "bluetoothd", "Runs Bluetooth and talks to your keyboards, mice, headphones and other devices." },
        { "softwareupdated", "Looks for, downloads and installs system updates." },
        { "nsurlsessiond", "Downloads and uploads files in the background on behalf of apps." },
        { "Spotlight", "The Spotlight search window and its results." },
        { "loginwindow", "Looks after your login session: it starts your apps at login and logs you out." },
        { "Dock", "The taskbar, with the app switcher and the desktop overview." },
        { "SystemUIServer", "Draws the status items at the top of the screen." },
        { "ControlCenter", "Runs Control Centre and the status items at the top of the screen." },
        { "NotificationCenter", "Shows notifications and widgets." },
        { "configd", "Keeps the network settings up to date as connections come and go." },
        { "airportd", "Runs Wi-Fi." },
        { "powerd", "Manages power: sleep, wake and the battery." },
        { "thermalmonitord",
            "Watches temperatures and asks the system to slow down when the computer gets too hot." },
        { "sharingd", "Runs AirDrop, Handoff and other sharing between your devices." },
        { "rapportd", "Lets your nearby devices find and talk to each other." },
        { "logd", "Collects the messages that apps and the system write to the log." },
        { "opendirectoryd", "Looks after user accounts, groups and passwords." },
        { "distnoted", "Passes notices between apps and system services." },
        { "secd", "Looks after passwords and keys stored in the keychain." },
        { "tccd", "Remembers which apps may use the camera, microphone, files and other private data." },
        { "suggestd", "Finds contacts and events in your mail and messages to offer as suggestions." },
        { "accountsd", "Keeps the internet accounts that apps share, such as mail and calendar accounts." },
        { "useractivityd", "Passes what you are doing between your devices, for Handoff." },
        { "remindd", "Syncs and delivers your reminders." },
        { "sharedfilelistd", "Keeps the lists of recent items and favourites that apps share." },
        { "diskarbitrationd", "Notices disks being attached and mounts them." },
        { "apfsd", "Looks after the file system of your disks." },
        { "revisiond", "Keeps earlier versions of your documents so you can go back to them." },
        { "XprotectService", XProtectSentence },
        { "XProtect", XProtectSentence },
        { "universalaccessd", "Runs the accessibility features, such as zoom and the on-screen keyboard." },
        { "WindowManager", "Arranges windows on screen, such as in Stage Manager." },
        { "Finder", "Files: your desktop, windows and files." },
    };
    return table;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::string_view title(Term term) { return info(term).title; }
std::string_view text(Term term) { return info(term).text; }
std::string_view rawValue(Term term) { return info(term).raw; }

std::optional<Term> termFromRawValue(std::string_view raw)
{
    for (std::size_t i = 0; i < Terms.size(); ++i) {
        if (Terms[i].raw == raw)
            return static_cast<Term>(i);
    }
    return std::nullopt;
}

std::optional<std::string_view> processExplanation(std::string_view name)
{
    const auto& table = knownProcesses();
    if (auto found = table.find(name); found != table.end())
        return found->second;
    if (startsWith(name, "mdworker"))
        return MdworkerSentence;
    if (startsWith(name, "com.apple.WebKit"))
        return "Part of a web page shown by Safari or an app that displays web content.";
    if (endsWith(name, "Helper (Renderer)"))
        return "Draws the web pages of the app it belongs to; browsers start one for groups of tabs.";
    if (endsWith(name, "Helper (GPU)"))
        return "Does the graphics work of the app it belongs to.";
    if (endsWith(name, "Helper (Plugin)"))
        return "Runs extensions or plug-ins for the app it belongs to.";
    if (endsWith(name, "Helper"))
        return "Does part of the work of the app it belongs to, in a separate process.";
    return std::nullopt;
}

} // namespace tarnel::Glossary
