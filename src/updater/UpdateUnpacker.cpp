/*
 * Unpacks an update archive in two stages. A worker thread reads the entries in order, vets each
 * one's name, type and size before writing it, and stops at the first problem. The calling thread
 * waits for it, then resolves the links it recorded against the finished tree, since a link's text
 * alone does not show where a chain ends. UnpackRun carries the failure and the links between the
 * two and is read only after the join.
 */
#include "updater/UpdateUnpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr std::string_view UnpackTopFolder = "tarnel";

// Deleters for unique_ptr, so that every early return in unpackInto releases the reader and the
// writer.
struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Empty pieces are dropped, so "tarnel//bin/" gives "tarnel" and "bin". The pieces are views into
// `path`, whose text must outlive them.
std::vector<std::string_view> unpackSplit(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The entry's path below the top folder ("" for the top folder itself); none
// when the name is absolute, climbs, or lies outside the top folder.
std::optional<std::string> unpackRelativeName(std::string_view name)
{
    // Checked on the raw text because unpackSplit drops the leading slash: "/tarnel/a" would
    // otherwise pass as "tarnel/a".
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    const auto parts = unpackSplit(name);
    if (parts.empty() || parts.front() != UnpackTopFolder)
        return std::nullopt;
    std::string relative;
    // Joining the parts again gives each place one spelling: "tarnel/bin//app" becomes "bin/app".
    // The duplicate check in unpackInto relies on that, which is why "." is refused here as well
    // as "..".
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..")
            return std::nullopt;
        if (!relative.empty())
            relative += '/';
        relative += parts[i];
    }
    return relative;
}

// Whether a link at `relative` pointing at `target` stays inside the top folder, read
// as text. Chains of links are checked again on disk once everything is unpacked.
bool unpackLinkStaysInside(const std::string& relative, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    auto place = unpackSplit(relative);
    // There is a last part to remove because unpackInto refuses a link in place of the top folder
    // before it gets here, so `relative` is not empty.
    place.pop_back(); // the link's own name
    // Depth counts the folders between the link and the top folder. For a link "lib/a" it starts
    // at 1: target "../b" goes to 0 and back to 1 and is accepted, while the second ".." of
    // "../../b" finds 0 and is refused.
    std::size_t depth = place.size();
    for (std::string_view part : unpackSplit(target)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // Tested at each step, not at the end, so a target that climbs out and comes back in
            // is refused too.
            if (depth == 0)
                return false;
            --depth;
        } else {
            ++depth;
        }
    }
    return true;
}

// Filled by the worker thread. `links` holds paths below the top folder, in archive order.
struct UnpackRun {
    std::optional<std::string> failure;
    std::vector<std::string> links;
};

// libarchive may have no message for a failure, and building a string from null is undefined.
std::string archiveText(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? text : "the archive could not be read";
}

// Runs on a thread of its own whose working folder is the destination (unshared
// from the rest of the process), so libarchive's checks see only relative names.
void unpackInto(const std::filesystem::path& archivePath, int destination, const UnpackLimits& limits, UnpackRun& run)
{
    // The order matters: threads share one working folder until unshare separates this one, so
    // fchdir first would move the whole process. The archive is opened after this step, so a
    // relative `archivePath` would be looked up inside the destination.
    if (::unshare(CLONE_FS) != 0 || ::fchdir(destination) != 0) {
        run.failure = std::string("could not enter the folder to unpack into: ") + std::strerror(errno);
        return;
    }
    std::unique_ptr<archive, ArchiveReadFree> reader(archive_read_new());
    std::unique_ptr<archive, ArchiveWriteFree> writer(archive_write_disk_new());
    if (!reader || !writer) {
        run.failure = "the archive reader could not be set up";
        return;
    }
    // Only these formats and compressions are recognised; other input ends as a read failure at
    // the open or at the first header.
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_format_zip(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_filter_bzip2(reader.get());
    // The secure flags make libarchive itself refuse "..", absolute names and writing through a
    // link unpacked earlier, as a second barrier behind the checks below. Modification times are
    // restored; without ARCHIVE_EXTRACT_PERM, the file modes stay subject to the umask.
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS
            | ARCHIVE_EXTRACT_TIME);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 256 * 1024) != ARCHIVE_OK) {
        run.failure = archiveText(reader.get());
        return;
    }

    std::set<std::string> seen;
    uint64_t bytes = 0;
    uint64_t entries = 0;
    bool sawTop = false;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Stricter than libarchive requires: a mere warning also ends the unpacking.
        if (status != ARCHIVE_OK) {
            run.failure = archiveText(reader.get());
            return;
        }
        // Counts every header, the top folder's included, before anything else is done with it.
        // With the default limit, entry 200,001 is refused.
        if (++entries > limits.maxEntries) {
            run.failure = "the archive holds more than " + std::to_string(limits.maxEntries) + " entries";
            return;
        }
        const char* rawName = archive_entry_pathname(entry);
        // A missing name becomes "", which unpackRelativeName refuses.
        const std::string name = rawName ? rawName : "";
        const auto relative = unpackRelativeName(name);
        if (!relative) {
            run.failure = "the entry \"" + name + "\" lies outside tarnel/";
            return;
        }
        const mode_t type = archive_entry_filetype(entry);
        // A hard link is recognised by its target, not by its file type, so the type check below
        // could let one through as a regular file.
        if (archive_entry_hardlink(entry)) {
            run.failure = "the entry \"" + name + "\" is a hard link";
            return;
        }
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            run.failure = "the entry \"" + name + "\" is not a file, folder or link";
            return;
        }
        if (archive_entry_mode(entry) & (S_ISUID | S_ISGID)) {
            run.failure = "the entry \"" + name + "\" carries a set-id bit";
            return;
        }
        if (relative->empty()) {
            if (type != AE_IFDIR) {
                run.failure = "tarnel/ is not a folder";
                return;
            }
            sawTop = true;
            // The caller has already created this folder, so the entry's own mode and time are not
            // applied.
            continue; // the destination is the top folder
        }
        // Folders and links count as well as files, so no later entry can replace something
        // already unpacked under the same name.
        if (!seen.insert(*relative).second) {
            run.failure = "the entry \"" + name + "\" appears twice";
            return;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !unpackLinkStaysInside(*relative, target)) {
                run.failure = "the link \"" + name + "\" points outside tarnel/";
                return;
            }
            // Kept for later because the target may come further on in the archive and not exist
            // yet.
            run.links.push_back(*relative);
        }
        // A file counts with the size it declares, holes included: a sparse
        // entry stores little but unpacks to its whole length.
        uint64_t declared = 0;
        if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            declared = uint64_t(archive_entry_size(entry));
        const auto overLimit = [&] {
            run.failure = "the archive unpacks to more than " + std::to_string(limits.maxBytes) + " bytes";
        };
        bytes += declared;
        // Checked before the header is written, so an entry declaring too much never reaches the
        // disk.
        if (bytes > limits.maxBytes)
            return overLimit();
        // The working folder stands for tarnel/, so "tarnel/bin/app" has to be written as
        // "bin/app".
        archive_entry_set_pathname(entry, relative->c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            run.failure = "\"" + name + "\" could not be unpacked: " + archiveText(writer.get());
            return;
        }
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                // This is the end of the entry's data, not of the archive.
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK) {
                    run.failure = archiveText(reader.get());
                    return;
                }
                // Data past the declared end (or with no size declared) counts too.
                const uint64_t end = uint64_t(std::max<la_int64_t>(offset, 0)) + size;
                // `declared` is the length already counted for this file, so only growth is added.
                // With 100 declared, a block of 50 bytes at offset 80 ends at 130: 30 more are
                // counted and `declared` becomes 130. The limit is tested before the block is
                // written.
                if (end > declared) {
                    bytes += end - declared;
                    declared = end;
                    if (bytes > limits.maxBytes)
                        return overLimit();
                }
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    run.failure = "\"" + name + "\" could not be written: " + archiveText(writer.get());
                    return;
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            run.failure = "\"" + name + "\" could not be finished: " + archiveText(writer.get());
            return;
        }
    }
    // Folder times are applied on closing, because writing files into a folder changes them.
    // Errors can therefore still appear here, after the last entry.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        run.failure = archiveText(writer.get());
        return;
    }
    // An archive that lists files below tarnel/ without an entry for the folder itself is
    // accepted; only one with neither fails.
    if (!sawTop && seen.empty())
        run.failure = "the archive holds no tarnel/ folder";
}

} // namespace

std::optional<std::string> unpackUpdateArchive(const std::filesystem::path& archive,
    const std::filesystem::path& destination, const UnpackLimits& limits)
{
    // mkdir fails when the path exists, which enforces that the destination is new. It creates one
    // level only, so the parent must be there.
    if (::mkdir(destination.c_str(), 0755) != 0)
        return "could not create " + destination.string() + ": " + std::strerror(errno);
    // The worker enters the folder through this descriptor, not by name, and O_NOFOLLOW makes the
    // open fail if a link now stands in its place.
    const int folder = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return "could not open " + destination.string() + ": " + std::strerror(errno);
    UnpackRun run;
    // Capturing by reference works because the join follows at once, and `folder` must stay open
    // until then.
    std::thread worker([&] { unpackInto(archive, folder, limits, run); });
    worker.join();
    ::close(folder);
    if (run.failure)
        return run.failure;

    // A link may point through another link: resolved on disk, each must still end inside.
    std::error_code error;
    const auto root = std::filesystem::canonical(destination, error);
    if (error)
        return "could not resolve " + destination.string();
    for (const std::string& link : run.links) {
        // canonical follows the whole chain of links and needs the final target to exist, so a
        // dangling link is refused here.
        const auto resolved = std::filesystem::canonical(destination / link, error);
        if (error)
            return "the link \"tarnel/" + link + "\" points at nothing";
        const auto& text = resolved.native();
        // The slash after the root is required: with root "/a/new", a bare prefix test would also
        // accept "/a/newer/x". A link to the root itself is allowed.
        if (text != root.native() && !(text.size() > root.native().size() && text.starts_with(root.native())
                && text[root.native().size()] == '/'))
            return "the link \"tarnel/" + link + "\" points outside tarnel/";
    }
    return std::nullopt;
}

} // namespace tarnel
