/*
 * Turns an error kind and its subject into the one sentence that what() returns, and keeps both
 * parts for callers that need to branch on them.
 */
#include "storage/StorageError.h"

namespace tarnel {

// The base class is initialised first, so describe() reads the subject before the last initialiser
// moves it away.
StorageError::StorageError(Kind kind, std::string subject)
    : std::runtime_error(describe(kind, subject))
    , m_kind(kind)
    , m_subject(std::move(subject))
{
}

std::string StorageError::describe(Kind kind, const std::string& subject)
{
    switch (kind) {
    case Kind::unreadable: return "Couldn't read " + subject + ". Check its permissions.";
    case Kind::unsafe: return subject + " is protected or outside the scanned location.";
    case Kind::changed: return subject + " changed after scanning. Scan again before removing it.";
    case Kind::replaced:
        return subject + " was replaced or removed while scanning. Scan again for current totals.";
    case Kind::running: return "Quit " + subject + " and its helpers before uninstalling it.";
    case Kind::tooDeep:
        return subject + " holds folders nested too deeply to check, so it was left in place. Remove the deepest "
                         "folders inside it first.";
    // Here the subject is already the whole message, not a path or name.
    case Kind::failed: return subject;
    }
    return subject;
}

} // namespace tarnel
