/*
 * Maps the name of a running process to a description of the system work it belongs to, such as
 * indexing or backups. A fixed table holds the jobs with their process names and wording, and an
 * index from name to job is built from it on first use. A lookup tries the exact name in the
 * index, then a short list of name prefixes that lead back to a job through its id. Table and
 * index live until the program ends and never change, so the pointers handed out stay valid.
 */
#include "sampling/SystemJob.h"

#include <utility>

namespace tarnel {
namespace {

// Cut names matter because lookups compare whole names: "baloo_file_extractor" shows up as
// "baloo_file_extr", so both are listed. The ids are also the targets of the prefix list below, so
// renaming one here means renaming it there.
std::vector<SystemJob> makeTable()
{
    // Process names are those of the kernel's table, so long names appear cut to
    // 15 characters ("tracker-miner-f") beside their full forms.
    return {
        { "indexer", "File indexing",
            { "tracker-miner-fs-3", "tracker-miner-f", "tracker-extract-3", "tracker-extract",
                "tracker-miner-fs", "localsearch-3", "localsearch", "baloo_file", "baloo_file_extractor",
                "baloo_file_extr", "balooctl", "updatedb", "updatedb.plocate", "plocate-build" },
            "File indexing is running",
            "It's cataloguing your files so search can find them, and stops by itself when it's done." },
        { "thumbnails", "Thumbnails",
            { "tumblerd", "gnome-thumbnail", "gdk-pixbuf-thumbnailer", "totem-video-thumbnailer",
                "evince-thumbnailer", "ffmpegthumbnailer", "kioworker", "thumbnail.so" },
            "Thumbnails are being made for your files",
            "Previews of pictures, videos and documents are being drawn. It settles once every folder "
            "you opened has its previews." },
        { "backup", "Backups",
            { "deja-dup", "duplicity", "restic", "borg", "timeshift", "rsnapshot", "backintime", "kup-daemon" },
            "A backup is running",
            "It slows down on its own when you're busy. The first backup to a new disk takes the longest." },
        { "sync", "File sync",
            { "nextcloud", "owncloud", "rclone", "syncthing", "dropbox", "insync", "onedrive", "megasync",
                "gvfsd-google", "seafile-applet" },
            "Your files are syncing",
            "Files or app data are moving to or from the cloud. It settles once everything is up to date." },
        { "update", "Software updates",
            { "packagekitd", "apt", "apt-get", "aptd", "dpkg", "unattended-upgr", "unattended-upgrade",
                "fwupd", "fwupdmgr", "flatpak", "snapd", "gnome-software", "plasma-discover", "apt-check" },
            "The system is preparing an update",
            "Downloading or installing an update keeps these busy for a while. Leaving the computer "
            "plugged in helps." },
        { "heat", "Cooling", { "kidle_inject", "thermald" }, "Your computer is cooling itself",
            "The system is holding the processor back to bring the temperature down. The busiest apps "
            "are usually the cause." },
        { "display", "Display server",
            { "Xorg", "X", "Xwayland", "gnome-shell", "kwin_x11", "kwin_wayland", "mutter", "weston", "sway" },
            "Drawing the screen is heavy work right now",
            "Many windows, large or extra displays, and animations all add to the display server's work." },
    };
}

// Families of worker processes that carry a number or a suffix in their names.
constexpr std::pair<std::string_view, std::string_view> Prefixes[] = {
    { "tracker-", "indexer" },
    { "baloo", "indexer" },
    { "kidle_inject", "heat" },
};

} // namespace

const std::vector<SystemJob>& SystemJob::known()
{
    // Built on the first call, and only once even if several threads arrive together. The index
    // keeps pointers to these elements, so the vector must stay const.
    static const std::vector<SystemJob> table = makeTable();
    return table;
}

const std::map<std::string, const SystemJob*, std::less<>>& SystemJob::byProcess()
{
    // std::less<> lets matching() search with a string_view without first building a string.
    static const auto index = [] {
        std::map<std::string, const SystemJob*, std::less<>> map;
        for (const SystemJob& job : known())
            for (const std::string& name : job.processes)
                map.emplace(name, &job); // emplace keeps the first pairing
        return map;
    }();
    return index;
}

// Names are case-sensitive. "restic" is found in the index; "tracker-store" is not, but its
// "tracker-" prefix leads to the indexer job, and "kidle_inject/2" reaches the heat job the same
// way. A name that fits neither way gives null.
const SystemJob* SystemJob::matching(std::string_view processName)
{
    const auto& index = byProcess();
    // The exact match goes first, so a listed name keeps its own job even if it also begins with
    // one of the prefixes.
    if (auto found = index.find(processName); found != index.end())
        return found->second;
    for (const auto& [prefix, id] : Prefixes) {
        if (processName.starts_with(prefix)) {
            for (const SystemJob& job : known())
                if (job.id == id)
                    return &job;
        }
    }
    return nullptr;
}

} // namespace tarnel
