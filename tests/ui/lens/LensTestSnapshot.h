#pragma once

#include "storage/LensScanDriver.h"
#include "storage/SpaceLensSnapshot.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

// A small made-up scan for the lens's widget tests and gallery sheets: folders of
// several depths, many small files, a package, a link and an unreadable folder.
namespace tarnel::test {

inline SpaceLensNode lensTestFolder(bool complete = true)
{
    SpaceLensNode n;
    n.stamp.mode = S_IFDIR | 0755;
    n.bits = SpaceLensNode::NewItemBits;
    if (!complete)
        n.bits &= uint16_t(~SpaceLensNode::Complete);
    return n;
}

inline SpaceLensNode lensTestFile(uint64_t bytes, uint64_t inode)
{
    SpaceLensNode n;
    n.stamp.mode = S_IFREG | 0644;
    n.stamp.inode = inode;
    n.stamp.size = int64_t(bytes);
    n.bytes = bytes;
    n.allocatedBytes = bytes;
    n.hasPacked = true; // the folder sums count allocations
    n.packed.total = bytes;
    n.packed.setData(bytes);
    n.bits = SpaceLensNode::NewItemBits;
    return n;
}

// Entries ending in "/" are folders; the others are files of the given size.
inline SpaceLensSnapshot lensTestSnapshot(const std::string& root,
    const std::vector<std::pair<std::string, uint64_t>>& entries, bool withDisk = true)
{
    SpaceLensSnapshot s;
    s.id = newUuidText();
    s.root = root;
    s.date = 1765700000;
    s.includesHidden = false;
    s.tree.setNode(root, lensTestFolder());
    uint64_t inode = 100;
    for (const auto& [relative, bytes] : entries) {
        std::string path = root + "/" + relative;
        const bool folder = path.back() == '/';
        if (folder)
            path.pop_back();
        const PathId id = s.tree.setNode(path, folder ? lensTestFolder() : lensTestFile(bytes, ++inode));
        const size_t slash = path.rfind('/');
        s.tree.childrenFor(s.tree.intern(path.substr(0, slash))).push_back(id);
    }
    s.orderedPaths = s.tree.sortedNodePaths();
    sumFolderSizes(s.tree, root, {});
    s.recountAllocations();
    if (withDisk) {
        s.diskIdentity = LensDiskIdentity { root, "/dev/sda2", 1, 2, 3, 4 };
        LensDiskUsage usage;
        usage.total = 512'000'000'000;
        usage.free = 180'000'000'000;
        usage.available = 180'000'000'000;
        s.diskUsage = usage;
    }
    return s;
}

// A home-like tree: big media, source trees, caches, a long name and many small files.
inline SpaceLensSnapshot lensTestHome(const std::string& root = "/home/ada")
{
    std::vector<std::pair<std::string, uint64_t>> e {
        { "Videos/", 0 }, { "Videos/Holiday 2025 — the very long edited director's cut.mkv", 48'000'000'000 },
        { "Videos/Talks/", 0 }, { "Videos/Talks/keynote.mp4", 9'500'000'000 }, { "Videos/Talks/panel.mp4", 6'100'000'000 },
        { "Projects/", 0 }, { "Projects/tarnel/", 0 }, { "Projects/tarnel/build/", 0 },
        { "Projects/tarnel/build/tarnel", 1'900'000'000 }, { "Projects/tarnel/build/ccache.bin", 8'200'000'000 },
        { "Projects/tarnel/src/", 0 }, { "Projects/tarnel/src/main.cpp", 40'000 },
        { "Projects/website/", 0 }, { "Projects/website/node_modules/", 0 },
        { "Projects/website/node_modules/react.tgz", 3'200'000'000 },
        { ".cache/", 0 }, { ".cache/pip/", 0 }, { ".cache/pip/wheels.bin", 7'400'000'000 },
        { ".cache/mozilla/", 0 }, { ".cache/mozilla/cache2.db", 2'300'000'000 },
        { "Downloads/", 0 }, { "Downloads/debian-12.iso", 4'000'000'000 }, { "Downloads/notes.txt", 12'000 },
        { "Music/", 0 }, { "Music/Albums.flac", 5'600'000'000 },
        { "Documents/", 0 }, { "Documents/thesis.pdf", 80'000'000 },
    };
    for (int i = 0; i < 60; ++i)
        e.push_back({ "Documents/scan-" + std::to_string(100 + i) + ".png", uint64_t(2'000'000 + i * 10'000) });
    return lensTestSnapshot(root, e);
}

// A snapshot the test keeps, lent to a view that shares what it shows.
inline SharedLensSnapshot lensBorrowed(const SpaceLensSnapshot& snapshot)
{
    return SharedLensSnapshot(SharedLensSnapshot(), &snapshot);
}

} // namespace tarnel::test
