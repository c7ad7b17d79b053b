/*
 * Turns the environments of a project's processes and its folder into links to the agent sessions
 * behind them. Lookups answer from maps guarded by m_lock, while files are read outside that lock
 * and the result is stored afterwards. A Claude session asked for the first time is read on the
 * caller's thread; later calls get the held link and at most queue a fresh read. Codex sessions
 * are indexed as a whole on the queue, so lookups before the first build has finished find
 * nothing.
 */
#include "projects/AgentSessions.h"

#include "base/XdgDirs.h"
#include "projects/AgentSessionFiles.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>

namespace tarnel {

namespace {

using Json = nlohmann::json;

constexpr std::size_t TranscriptHead = 262'144;
constexpr std::size_t TranscriptTail = 524'288;
constexpr std::size_t CodexIndexTail = 1'048'576;
constexpr std::size_t CodexSessionHead = 65'536;
// Three days: 3 × 86'400 s. Older Codex files are left out of the index.
constexpr std::chrono::seconds CodexMaxAge { 259'200 };
constexpr std::chrono::seconds ClaudeRecheck { 30 };
constexpr std::chrono::seconds CodexRecheck { 60 };

std::optional<std::string> nonEmpty(const AgentSessions::Environment& environment, const char* key)
{
    auto it = environment.find(key);
    if (it == environment.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> textField(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

struct FoundFile {
    std::string path;
    Date modified;
};

// Every regular "*.jsonl" file below the folder, hidden entries skipped.
bool walkSessionFiles(const std::string& folder, std::vector<FoundFile>& found, int depth = 0)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        // stat follows links, so a linked folder is walked too; the depth limit below is what ends
        // a loop of links. The start folder has depth 0 and folders at depth 16 are the last ones
        // read.
        if (::stat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth < 16)
                walkSessionFiles(path, found, depth + 1);
            continue;
        }
        const std::string_view name(entry->d_name);
        if (!S_ISREG(info.st_mode) || !name.ends_with(".jsonl"))
            continue;
        const auto modified = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
        found.push_back({ path, Date(std::chrono::duration_cast<Date::duration>(modified)) });
    }
    ::closedir(dir);
    return true;
}

std::string parentFolder(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::size_t characterCount(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace

AgentSessions& AgentSessions::shared()
{
    // Never deleted, so the destructor does not run at program exit and a late background task
    // still finds the object.
    static AgentSessions* instance = new AgentSessions(xdg::homeDir().string());
    return *instance;
}

AgentSessions::AgentSessions(std::string home, Clock clock)
    : m_home(std::move(home))
    , m_clock(std::move(clock))
{
}

AgentSessions::~AgentSessions()
{
    // Queued tasks capture this and write to the maps, so the queue is shut down while all members
    // still exist.
    m_queue.shutdown();
}

std::vector<AgentLink> AgentSessions::links(const std::vector<Environment>& environments, const std::string& folder,
    bool viaCodex)
{
    std::vector<AgentLink> result;
    bool claude = false;
    for (const auto& environment : environments) {
        if (auto id = nonEmpty(environment, "CLAUDE_CODE_SESSION_ID")) {
            result.push_back(claudeLink(*id));
            claude = true;
            break;
        }
    }
    for (const auto& environment : environments) {
        auto workspace = nonEmpty(environment, "CONDUCTOR_WORKSPACE_NAME");
        if (!workspace)
            continue;
        std::string path = folder;
        // The path may come from another process than the name did; the project folder stands in
        // when none gives one.
        for (const auto& other : environments) {
            if (auto given = nonEmpty(other, "CONDUCTOR_WORKSPACE_PATH")) {
                path = *given;
                break;
            }
        }
        result.push_back({ AgentLink::Kind::conductor, std::nullopt, std::nullopt, path, workspace });
        break;
    }
    bool codexVariables = viaCodex;
    for (const auto& environment : environments) {
        // A variable with this prefix, even an empty one, hints at Codex. A Claude session found
        // above takes precedence, and no Codex link is then added.
        for (const auto& [name, value] : environment) {
            if (name.starts_with("CODEX_"))
                codexVariables = true;
        }
    }
    if (codexVariables && !claude) {
        std::optional<AgentLink> codex;
        for (const auto& environment : environments) {
            if (auto thread = nonEmpty(environment, "CODEX_THREAD_ID")) {
                codex = codexLinkForThread(*thread);
                break;
            }
        }
        // Reached without a thread id, or when the index does not hold it, for example before the
        // first build. The session of the nearest indexed folder is taken instead.
        if (!codex)
            codex = codexLinkForFolder(folder);
        if (codex)
            result.push_back(*codex);
    }
    return result;
}

AgentLink AgentSessions::claudeLink(const std::string& sessionID)
{
    {
        std::unique_lock lock(m_lock);
        auto it = m_claude.find(sessionID);
        if (it != m_claude.end()) {
            // Copied under the lock, since a refresh may replace the entry. The lock is released
            // before refreshClaude, which takes the same non-recursive mutex.
            AgentLink link = it->second.link;
            const bool stale = m_clock() - it->second.checked > ClaudeRecheck;
            lock.unlock();
            if (stale)
                refreshClaude(sessionID);
            return link;
        }
    }
    // Read unlocked, so two threads may read the same new id at once; the later store wins. A link
    // without a title is stored too, so a missing transcript is not searched for on each call.
    AgentLink link = readClaudeSession(sessionID);
    std::lock_guard lock(m_lock);
    m_claude[sessionID] = { link, m_clock() };
    return link;
}

void AgentSessions::refreshClaude(const std::string& sessionID)
{
    {
        std::lock_guard lock(m_lock);
        // The set holds ids whose refresh is queued or running, and a second request ends here.
        // The task erases the id after storing, so a later call can queue again.
        if (!m_refreshing.insert(sessionID).second)
            return;
    }
    m_queue.async([this, sessionID] {
        AgentLink link = readClaudeSession(sessionID);
        std::lock_guard lock(m_lock);
        m_claude[sessionID] = { link, m_clock() };
        m_refreshing.erase(sessionID);
    });
}

std::optional<AgentLink> AgentSessions::codexLinkForThread(const std::string& threadID)
{
    refreshCodexIndexIfDue();
    std::lock_guard lock(m_lock);
    auto it = m_codexByID.find(threadID);
    if (it == m_codexByID.end())
        return std::nullopt;
    return it->second;
}

std::optional<AgentLink> AgentSessions::codexLinkForFolder(const std::string& folder)
{
    refreshCodexIndexIfDue();
    std::lock_guard lock(m_lock);
    // Climbs only while the path is longer than the home folder. With home "/home/me" (8
    // characters), "/home/me/shop/web" is tried, then "/home/me/shop", and "/home/me" is not.
    const std::size_t homeLength = characterCount(m_home);
    for (std::string path = folder; characterCount(path) > homeLength; path = parentFolder(path)) {
        auto it = m_codexByFolder.find(path);
        if (it != m_codexByFolder.end())
            return it->second;
        // Ends the climb when home is empty, since the parent of "/" is "/" again.
        if (path == "/")
            break;
    }
    return std::nullopt;
}

void AgentSessions::refreshCodexIndexIfDue()
{
    {
        std::lock_guard lock(m_lock);
        // m_codexIndexed is unset until a build has finished, so the first call queues one. The
        // flag is raised under the same lock as the test, so two callers can't both start a build.
        if (m_codexIndexing || (m_codexIndexed && m_clock() - *m_codexIndexed <= CodexRecheck))
            return;
        m_codexIndexing = true;
    }
    m_queue.async([this] {
        CodexIndex index = buildCodexIndex();
        std::lock_guard lock(m_lock);
        // Both maps change under one lock, so a lookup never mixes two builds. The time is taken
        // at the end: the 60 s count from the finished build.
        m_codexByFolder = std::move(index.byFolder);
        m_codexByID = std::move(index.byID);
        m_codexIndexed = m_clock();
        m_codexIndexing = false;
    });
}

AgentLink AgentSessions::readClaudeSession(const std::string& sessionID) const
{
    AgentLink link { AgentLink::Kind::claudeCode, sessionID, std::nullopt, std::nullopt, std::nullopt };
    // The id comes from another process's environment: only a plain id may become
    // part of a path, so "../" can never lead the search elsewhere.
    if (!isValidSessionID(sessionID))
        return link;
    const std::string projects = m_home + "/.claude/projects";
    DIR* dir = ::opendir(projects.c_str());
    if (!dir)
        return link;
    std::optional<std::string> transcript;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const std::string candidate = projects + "/" + entry->d_name + "/" + sessionID + ".jsonl";
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0) {
            transcript = candidate;
            break;
        }
    }
    ::closedir(dir);
    if (!transcript)
        return link;
    const std::string head = readHead(*transcript, TranscriptHead);
    const std::string tail = readTail(*transcript, TranscriptTail);
    // Titles near the end are newer, so the tail is asked first. The head covers a title written
    // early in a long file, and the first message is the last resort.
    link.title = sessionTitle(tail);
    if (!link.title)
        link.title = sessionTitle(head);
    if (!link.title)
        link.title = firstUserMessage(head);
    link.directory = jsonLineValue("cwd", head);
    return link;
}

AgentSessions::CodexIndex AgentSessions::buildCodexIndex() const
{
    const std::string codex = m_home + "/.codex";
    std::map<std::string, std::string> names;
    const std::string index = readTail(codex + "/session_index.jsonl", CodexIndexTail);
    for (std::string_view text = index; !text.empty();) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty())
            continue;
        const Json object = Json::parse(line, nullptr, false);
        if (!object.is_object())
            continue;
        auto id = textField(object, "id");
        auto name = textField(object, "thread_name");
        if (id && name)
            names[*id] = *name;
    }

    CodexIndex result;
    std::vector<FoundFile> files;
    if (!walkSessionFiles(codex + "/sessions", files))
        return result;
    const Date cutoff = m_clock() - CodexMaxAge;
    std::map<std::string, Date> folderDates;
    for (const auto& file : files) {
        if (file.modified <= cutoff)
            continue;
        const std::string head = readHead(file.path, CodexSessionHead);
        // The session's own data is in the first line. One longer than the 64 KiB window arrives
        // cut off, fails to parse and drops the file from the index.
        const Json first = Json::parse(std::string_view(head).substr(0, head.find('\n')), nullptr, false);
        if (!first.is_object())
            continue;
        auto payload = first.find("payload");
        if (payload == first.end() || !payload->is_object())
            continue;
        auto id = textField(*payload, "id");
        auto cwd = textField(*payload, "cwd");
        if (!id || !cwd)
            continue;
        std::optional<std::string> title;
        if (auto it = names.find(*id); it != names.end())
            title = it->second;
        AgentLink link { AgentLink::Kind::codex, *id, title, *cwd, std::nullopt };
        result.byID[*id] = link;
        auto held = folderDates.find(*cwd);
        // The newest file of a folder wins whatever order the walk gives: of files from 10:00 and
        // 12:00, the one from 12:00 stays. On equal times the one found later wins.
        if (held == folderDates.end() || !(held->second > file.modified)) {
            folderDates[*cwd] = file.modified;
            result.byFolder[*cwd] = link;
        }
    }
    return result;
}

void AgentSessions::waitForBackgroundWork()
{
    m_queue.sync([] { });
}

} // namespace tarnel
