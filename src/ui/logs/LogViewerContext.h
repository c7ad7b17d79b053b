#pragma once

#include <memory>
#include "logs/LogTarget.h"
#include "logs/LogTime.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tarnel {

// What the save dialog is asked and what it answers.
struct LogSaveRequest {
    std::string proposedName;
    int64_t shownCount = 0;
    int64_t keptCount = 0;
    bool filterActive = false;
};
struct LogSaveChoice {
    std::filesystem::path file;
    bool json = false;
    bool onlyShown = false;
};

// The services a log window uses from the rest of the program. The window controller fills
// them from the central model and the desktop; tests pass their own.
struct LogViewerContext {
    std::function<void(const std::string&)> showToast {};
    // What could not be done, shown in the toast as a problem; without it, as any toast.
    std::function<void(const std::string&)> showProblem {};
    std::function<std::optional<std::string>()> toast {};
    std::function<bool()> toastIsProblem {};
    // Calls back whenever the toast text changes, while the returned holder lives.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchToast {};
    std::function<void(const LogTarget&)> openLogs {};
    // Each gives absent on success, else what failed.
    std::function<std::optional<std::string>(const std::vector<std::string>& words)> openInTerminal {};
    std::function<std::optional<std::string>(const std::vector<std::string>& paths)> revealInFiles {};
    std::function<std::optional<std::string>(const std::string& path)> openWithDefaultApp {};
    std::function<std::optional<LogSaveChoice>(QWidget* parent, const LogSaveRequest& request)> chooseSaveFile {};
    std::function<void(const std::string& text)> copyText {};
    std::filesystem::path home {};
    std::function<LogTime()> now {};

    // Shows what could not be done through showProblem, else showToast, else nowhere.
    void tellProblem(const std::string& text) const;
    // The same for a hand-off's result: nothing when it had no failure.
    void tellFailure(const std::optional<std::string>& failure) const
    {
        if (failure)
            tellProblem(*failure);
    }

    // Every service left empty gets the desktop's own.
    static LogViewerContext completed(LogViewerContext context);
};

} // namespace tarnel
