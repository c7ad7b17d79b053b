#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace tarnel {

// The error of every storage check and scan; its message is fit to show the user.
class StorageError : public std::runtime_error {
public:
    enum class Kind { unreadable, unsafe, changed, replaced, running, tooDeep, failed };

    StorageError(Kind kind, std::string subject);
    Kind kind() const { return m_kind; }
    const std::string& subject() const { return m_subject; }

    static std::string describe(Kind kind, const std::string& subject);

private:
    Kind m_kind;
    std::string m_subject;
};

// Thrown when the scan's owner cancelled it; never carries partial results.
class StorageCancelled : public std::runtime_error {
public:
    StorageCancelled() : std::runtime_error("The scan was cancelled.") { }
};

// The task's cancellation: true ends the work with StorageCancelled.
using StorageCancelCheck = std::function<bool()>;

inline void throwIfCancelled(const StorageCancelCheck& cancelled)
{
    if (cancelled && cancelled())
        throw StorageCancelled();
}

} // namespace tarnel
