/*
 * Supplies hover cards with a program's origin and the user it runs as. Bundle facts are read on a
 * pool thread, then cached and handed over on the main thread, so their map needs no lock. User
 * names and owner texts are worked out on the calling thread and kept in two maps behind one
 * mutex, where knownOwnerText finds a finished text without touching the user database.
 */
#include "ui/hover/HoverFacts.h"

#include "readers/CodeSigner.h"
#include "readers/PackageVersion.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <map>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tarnel {

namespace {

std::map<std::string, HoverBundleFacts>& factsCache()
{
    static std::map<std::string, HoverBundleFacts> cache;
    return cache;
}

// Names and "Runs as" texts are looked up on workers and read on the main thread.
std::mutex& userCacheLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uint32_t, std::string>& nameCache()
{
    static std::map<uint32_t, std::string> cache;
    return cache;
}

std::map<uint32_t, std::string>& ownerTextCache()
{
    static std::map<uint32_t, std::string> cache;
    return cache;
}

} // namespace

std::function<HoverBundleFacts(const std::string&, bool)>& bundleFactsReader()
{
    static std::function<HoverBundleFacts(const std::string&, bool)> reader
        = [](const std::string& path, bool isApp) {
              HoverBundleFacts facts;
              facts.signer = codeSigner(path);
              // The version is looked up by the signer's text, so an app without a signer gets no
              // version either.
              if (isApp && facts.signer)
                  facts.version = packageVersion(*facts.signer);
              return facts;
          };
    return reader;
}

void clearBundleFactsCache()
{
    factsCache().clear();
}

std::optional<HoverBundleFacts> cachedBundleFacts(const std::string& path)
{
    auto found = factsCache().find(path);
    if (found == factsCache().end())
        return std::nullopt;
    return found->second;
}

void loadBundleFacts(const std::string& path, bool isApp, std::function<void(const HoverBundleFacts&)> done)
{
    if (auto cached = cachedBundleFacts(path)) {
        done(*cached);
        return;
    }
    // Copied on the calling thread, so replacing the reader later does not affect a load already
    // queued.
    auto reader = bundleFactsReader();
    QThreadPool::globalInstance()->start([path, isApp, reader, done = std::move(done)]() mutable {
        HoverBundleFacts facts = reader(path, isApp);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [path, facts, done = std::move(done)] {
                // Stored before the callback runs, so that done already finds the path in the
                // cache.
                factsCache()[path] = facts;
                done(facts);
            },
            Qt::QueuedConnection);
    });
}

std::string userName(uint32_t uid)
{
    {
        // Held for the map only and released before the database read, so a slow lookup does not
        // block other threads.
        std::lock_guard hold(userCacheLock());
        if (auto cached = nameCache().find(uid); cached != nameCache().end())
            return cached->second;
    }
    std::string name = "user " + std::to_string(uid);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // A missing user is a success with a null result, hence both checks; uid 1234 then stays "user
    // 1234", which is cached too. The name points into the buffer and is copied out here.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name
        && *result->pw_name)
        name = result->pw_name;
    std::lock_guard hold(userCacheLock());
    nameCache()[uid] = name;
    return name;
}

std::string ownerText(uint32_t uid, uint32_t ownUid, const UserIdRange& people)
{
    const std::string name = userName(uid);
    // Tested before 0, so a program running as root itself reads "root (you)".
    if (uid == ownUid)
        return name + " (you)";
    if (uid == 0)
        return "root (the system)";
    if (!people.isPerson(uid))
        return name + " (a system service)";
    return name;
}

std::string ownerText(uint32_t uid)
{
    static const UserIdRange people = readUserIdRange();
    std::string text = ownerText(uid, ::getuid(), people);
    // Locked only once the text is built: userName takes the same mutex, which is not recursive.
    std::lock_guard hold(userCacheLock());
    ownerTextCache()[uid] = text;
    return text;
}

std::optional<std::string> knownOwnerText(uint32_t uid)
{
    std::lock_guard hold(userCacheLock());
    auto found = ownerTextCache().find(uid);
    if (found == ownerTextCache().end())
        return std::nullopt;
    return found->second;
}

} // namespace tarnel
