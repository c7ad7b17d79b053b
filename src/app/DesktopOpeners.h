#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// Hand-offs to the desktop. Paths are passed as argument words or D-Bus values, never
// pasted into a command line. Each gives absent on success, else what failed.
struct DesktopOpeners {
    // Runs a program with its argument words, detached; false when it could not start.
    using Launcher = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

    // The file manager shows the paths selected (FileManager1.ShowItems on the session bus);
    // without one, the folder of the first path opens with the desktop's handler.
    static std::optional<std::string> revealInFiles(const std::vector<std::string>& paths, const Launcher& launch = {});
    // The file:// address of an absolute path, every byte outside the plain ones percent-encoded.
    static QString fileAddress(const std::string& path);
    // xdg-open tells only when it ends whether anything opened the path (nothing on a
    // desktop without a handler for it): what it reports then goes to the reporter below,
    // on the main thread, or to `failed` where a caller gives one.
    using LateFailure = std::function<void(const std::string& text)>;

    // The file opens with the desktop's default app for it.
    static std::optional<std::string> openWithDefaultApp(
        const std::string& path, const Launcher& launch = {}, LateFailure failed = {});

    static void setLateFailureReporter(LateFailure report);
    // A hand-off that failed where its caller has no place to say so is told the same way.
    static void tellFailure(const std::string& text);
};

} // namespace tarnel
