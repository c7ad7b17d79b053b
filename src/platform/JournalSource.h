#pragma once

#include <string>
#include <vector>

namespace tarnel {

// Which journal the log tool reads: the machine's own, a journald namespace,
// a folder of journal files, or named journal files (tests make their own).
struct JournalSource {
    enum class Kind { Default, Namespace, Directory, Files };
    Kind kind = Kind::Default;
    std::string name;               // the namespace, or the folder
    std::vector<std::string> files; // for Files

    static JournalSource defaultJournal() { return {}; }
    static JournalSource inNamespace(std::string ns) { return { Kind::Namespace, std::move(ns), {} }; }
    static JournalSource directory(std::string path) { return { Kind::Directory, std::move(path), {} }; }
    static JournalSource fromFiles(std::vector<std::string> paths) { return { Kind::Files, {}, std::move(paths) }; }

    // The journalctl options that select this source.
    std::vector<std::string> arguments() const;
};

} // namespace tarnel
