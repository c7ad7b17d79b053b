/*
 * Runs an interactive list of dev servers on the terminal, where single keys open, stop, restart,
 * search or clean up. One loop on one thread does the work: each turn runs finished callbacks,
 * draws, waits for a key or a signal, checks the stops under way, handles the key and rescans when
 * due. A key that would stop or restart something first stores a question with its action, and the
 * next key decides whether it runs. Stops and restarts finish later, so they are kept in pending
 * lists that are worked off before the terminal is given back. Layout, key decoding, search and
 * the restart question are free functions that need no Browser.
 */
#include "cli/TerminalBrowser.h"

#include "base/MainThread.h"
#include "base/XdgDirs.h"
#include "cli/CliOutput.h"
#include "cli/CliScan.h"
#include "cli/ServerCommands.h"
#include "cli/TerminalSession.h"
#include "cli/TerminalText.h"
#include "model/Format.h"
#include "platform/UserDefaults.h"
#include "projects/DeployPlatform.h"
#include "projects/ProjectsReader.h"
#include "projects/ServerRestart.h"
#include "projects/ServerStopCheck.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>

namespace tarnel {
namespace {

using Clock = std::chrono::steady_clock;

// Both terminalWidth and drawBrowser raise the width to this, so the subtractions made in the
// layout (such as width - 6) can't wrap below zero.
constexpr std::size_t MinimumWidth = 60;
// The longest a turn of the loop waits, so pending stops and callbacks are looked at about once a
// second even when no key comes.
constexpr int PollMilliseconds = 1000;
constexpr int FinishPollMilliseconds = 200;
constexpr auto RescanInterval = std::chrono::milliseconds(2000);
constexpr std::string_view Ellipsis = "\u2026";
// keyHelp finds the entries it may leave out by comparing whole strings, so a text changed here
// must be changed in its GiveWay list too.
constexpr std::array<std::string_view, 8> KeyHelp = { "\u2191\u2193 move", "o open", "s stop", "f force",
    "r restart", "c clean up", "/ search", "q quit" };

// When the ioctl fails, as it does when the output is no terminal, the count stays 0 and the
// result is 60. A terminal of 120 columns gives 120.
std::size_t terminalWidth()
{
    winsize size {};
    std::size_t columns = 0;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        columns = size.ws_col;
    return std::max(columns, MinimumWidth);
}

// A restart command can be a script of several lines (a shell's `-c` text, with the
// exports put before it); the question shows it on one line, as the user would type it.
std::string oneLine(std::string_view command)
{
    // For example, the lines "export A=1", "npm run \" and "  dev" become "export A=1; npm run
    // dev": the first ends in a plain character and gets "; ", the second gives its backslash up
    // for one blank.
    std::string text;
    std::size_t start = 0;
    while (start <= command.size()) {
        // Without a further line feed, find returns npos and min turns it into the text's end. The
        // next start is then past the end, which finishes the loop.
        const std::size_t end = std::min(command.find('\n', start), command.size());
        std::string_view line = command.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        // Blank lines are skipped before the separator is chosen, so they leave no doubled "; "
        // behind.
        if (line.empty())
            continue;
        if (!text.empty()) {
            // A line that ends in an operator or a backslash goes on in the next one.
            const char last = text.back();
            if (last == '\\') {
                text.pop_back();
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                text += ' ';
            } else
                text += (last == '&' || last == '|' || last == ';') ? " " : "; ";
        }
        text += line;
    }
    return text;
}

// Shows the first three ports at most: 3000 and 3001 give ":3000 :3001". A project without ports
// gives an empty column.
std::string portsColumn(const Project& project)
{
    const auto ports = project.ports();
    std::string text;
    for (std::size_t i = 0; i < ports.size() && i < 3; ++i) {
        if (i > 0)
            text += ' ';
        text += ":" + std::to_string(ports[i]);
    }
    return text;
}

// The row's columns, narrowed or dropped by priority to fit the width, as top
// drops its columns: the branch goes first, then the kind; the name and the
// ports narrow last; memory and status always show.
std::string rowLine(const Project& project, std::size_t width)
{
    // The framework is shown in place of the kind when there is one; a project with neither has a
    // blank column.
    const std::string kind = project.framework.value_or(project.kind.value_or(""));
    const std::string status = statusLabels(project);
    constexpr std::size_t MemoryWidth = 9;
    // The part that doesn't shrink: the leading blank, the memory, two blanks and the status. A
    // status of 7 characters makes it 19, and with the other four columns at full size the row
    // takes 94.
    const std::size_t fixed = 1 + MemoryWidth + 2 + characterCount(status);
    std::size_t ports = 16;
    std::size_t name = 24;
    std::size_t kindWidth = 14;
    std::size_t branch = 21;
    const auto total = [&] { return fixed + ports + name + kindWidth + branch; };
    // A column is dropped once it would be narrower than this.
    constexpr std::size_t Narrowest = 8;
    // With that row of 94, a width of 85 is 9 over and the branch shrinks from 21 to 12. A width
    // of 79 is 15 over, which would leave the branch 6, less than 8, so it is dropped; the row is
    // then 73 and the kind stays whole.
    for (std::size_t* column : { &branch, &kindWidth }) {
        if (total() <= width)
            break;
        const std::size_t over = total() - width;
        *column = over + Narrowest <= *column ? *column - over : 0;
    }
    // The name gives way down to 12 before the ports shrink, down to 7. The inner min keeps the
    // unsigned subtraction from wrapping when the excess is larger than the column. With a long
    // status the row can still be too wide, and drawBrowser cuts it.
    for (auto [column, least] : { std::pair { &name, std::size_t(12) }, std::pair { &ports, std::size_t(7) } }) {
        if (total() > width)
            *column = std::max(least, *column - std::min(*column, total() - width));
    }
    std::string line = " ";
    line += padOrCut(portsColumn(project), ports);
    line += padOrCut(terminalSafe(project.name), name);
    if (kindWidth > 0)
        line += padOrCut(terminalSafe(kind), kindWidth);
    // The branch is cut one character short of its column, so a blank stays between a long branch
    // and the memory.
    if (branch > 0)
        line += padOrCut(firstCharacters(terminalSafe(project.branch.value_or("")), branch - 1), branch);
    line += rightAligned(memoryText(project.serverMemory()), MemoryWidth);
    line += "  " + status;
    return line;
}

// A yes-or-no question in the footer. The action holds copies of the projects it is about, since
// rescans go on while the question is shown.
struct Question {
    std::string text;
    std::function<void()> action;
};

// A stop whose processes the browser still watches: quitting waits for them,
// since the late SIGKILL of survivors lives in this process.
struct PendingStop {
    std::string name;
    ServerControl::TargetMap targets;
    // Past this time, processes still alive are reported as still running and are no longer
    // watched.
    Clock::time_point deadline;
    // What could start the server again, and the ports to watch for it a moment after it ended.
    ServerControl::TargetMap keepers = {};
    std::vector<int64_t> ports = {};
    // Empty until the processes are first seen gone; checkPendingStops then sets it once.
    std::optional<Clock::time_point> watchUntil = {};
};

// How long a server that ended is still watched on its ports while something that could start it
// again is alive.
constexpr auto ComebackWatch = std::chrono::seconds(2);

// Holds the list, the footer and the work under way. The shown list is always derived from the
// last scan and the search text, and the selection is a row number in the shown list, not tied to
// a project. Restart callbacks capture this object, so it has to live until m_pendingRestarts is
// empty, which run() waits for.
class Browser {
public:
    explicit Browser(CliContext& context)
        : m_context(context)
        , m_home(xdg::homeDir().string())
        , m_grace(ServerControl::graceSeconds(context.defaults))
    {
    }

    int run();

private:
    void rescan();
    void draw(const std::string& text, bool question);
    void handle(std::string_view bytes);
    // A key typed into the search after "/"; false when no search is being typed.
    bool typeSearch(std::string_view bytes);
    // The selection can lie past the end after a rescan or a "down" key until draw() pulls it
    // back, so it is tested before each use as an index.
    bool selectionValid() const { return m_selection < m_projects.size(); }
    // Only stores the action; handle() runs it if the next key is "y".
    void ask(std::string text, std::function<void()> action) { m_question = Question { std::move(text), std::move(action) }; }
    std::string protectedNote(const Project& project) const { return project.isProtected ? " (a database!)" : ""; }

    void stop(const Project& project, bool force);
    void restart(const Project& project, std::vector<ServerControl::Launch> launches);
    void cleanup(const std::vector<Project>& candidates);
    void checkPendingStops(bool quitting);
    void finishPendingWork(TerminalSession& session);
    std::string pendingText() const;

    CliContext& m_context;
    std::string m_home;
    // The seconds a stop gives the processes, read once when the browser starts.
    double m_grace;
    std::vector<Project> m_all;      // the last scan's
    std::vector<Project> m_projects; // those the search keeps
    std::size_t m_selection = 0;
    std::string m_search;
    bool m_typingSearch = false;
    // The footer's text when no question is asked. A key outside a question or a search clears it,
    // and the key help shows again.
    std::string m_status;
    std::optional<Question> m_question;
    // The clock's zero value means a scan is wanted now: callbacks and ended stops set it, and
    // run() scans when it sees it.
    Clock::time_point m_lastScan;
    bool m_quit = false;
    std::vector<PendingStop> m_pendingStops;
    // The names of restarts whose callback hasn't come yet. Two projects of the same name make two
    // entries, and each callback removes one.
    std::vector<std::string> m_pendingRestarts;
};

// The time is taken before the scan, so the scan's own duration counts towards the interval. The
// search is applied again, so a filtered list stays filtered across scans.
void Browser::rescan()
{
    m_lastScan = Clock::now();
    m_all = cliProjects(cliScan(m_context), false);
    m_projects = matchingProjects(m_all, m_search);
}

bool Browser::typeSearch(std::string_view bytes)
{
    // While a search is typed, every key ends here, so "q" or "s" is a letter of the search and
    // not a command. Ctrl-C leaves the search like Escape and doesn't quit.
    if (!m_typingSearch)
        return false;
    if (bytes == "\r" || bytes == "\n") {
        m_typingSearch = false;
    } else if (bytes == "\x1b" || bytes == "\x03") {
        // Escape leaves the search as if it had not been begun.
        m_typingSearch = false;
        m_search.clear();
    } else if (bytes == "\x7f" || bytes == "\b") {
        // Removes a whole character and not a byte, so a letter of several bytes goes at once.
        if (!m_search.empty())
            m_search = firstCharacters(m_search, characterCount(m_search) - 1);
    } else if (!bytes.empty() && static_cast<unsigned char>(bytes.front()) >= 0x20) {
        // The test of the first byte keeps out arrow keys, which begin with an escape byte. The
        // unsigned cast lets UTF-8 text through, whose bytes would be negative where char is
        // signed.
        m_search += terminalSafe(std::string(bytes));
    }
    // Filters the whole scan and not the list shown, so deleting a letter brings projects back.
    // The selection returns to the first row, as the old row number means nothing in the new list.
    m_projects = matchingProjects(m_all, m_search);
    m_selection = 0;
    // Typing "api" shows "/api", and Enter turns that into the sentence on what is shown. Enter on
    // an empty search leaves no text and thus the key help.
    m_status = m_typingSearch ? "/" + m_search
        : m_search.empty()    ? std::string()
                              : "Showing those matching \u201C" + m_search + "\u201D. / to search again.";
    return true;
}

// Pulls the selection into the list before drawing: with three projects, row number 3 becomes 2.
// The "down" key and rescan() rely on this and check no bound themselves.
void Browser::draw(const std::string& text, bool question)
{
    if (!m_projects.empty())
        m_selection = std::min(m_selection, m_projects.size() - 1);
    else
        m_selection = 0;
    printRaw(drawBrowser(m_projects, m_selection, text, question, terminalWidth(), m_home));
}

void Browser::stop(const Project& project, bool force)
{
    // Filled in before the stop is sent, but kept only when no failure comes back. The deadline is
    // one second beyond the grace time: a grace of 2.5 seconds gives 3500 milliseconds.
    PendingStop pending { terminalSafe(project.name), stopTargets(project),
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>((m_grace + 1) * 1000)),
        ServerControl::serverKeepers(project), ServerControl::serverPorts(project) };
    if (auto failure = stopProject(project, force)) {
        m_status = terminalSafe(*failure);
        return;
    }
    m_status = "Stopping " + pending.name + std::string(Ellipsis);
    m_pendingStops.push_back(std::move(pending));
}

void Browser::restart(const Project& project, std::vector<ServerControl::Launch> launches)
{
    const std::string name = terminalSafe(project.name);
    // Entered before the restart begins, so the callback has an entry to remove and quitting waits
    // for it.
    m_pendingRestarts.push_back(name);
    // Runs on this loop's thread when the loop turns the run loop; the browser
    // waits for every pending restart before it goes.
    ServerControl::restart(project, std::move(launches), ServerControl::serverPorts(project),
        [this, name](ServerControl::RestartOutcome outcome) {
            auto it = std::find(m_pendingRestarts.begin(), m_pendingRestarts.end(), name);
            if (it != m_pendingRestarts.end())
                m_pendingRestarts.erase(it);
            // The list shows the end of a restart as soon as it happens, not at the next key.
            m_lastScan = Clock::time_point {};
            if (!outcome.failed()) {
                // Replaced only if the footer still shows this restart's own message; a newer text
                // stays. A failure below overwrites whatever is there.
                if (m_status == "Restarting " + name + std::string(Ellipsis))
                    m_status = "Restarted " + name + ".";
                return;
            }
            m_status = name + " stopped but couldn't be started again.";
            if (!outcome.logPaths.empty())
                m_status += " See " + terminalSafe(withTilde(outcome.logPaths.front(), m_home)) + ".";
        });
    m_status = "Restarting " + name + std::string(Ellipsis);
}

// Each candidate is stopped by itself, so one failure doesn't keep the others from being stopped.
// Those without servers are passed over and count neither as started nor as failed.
void Browser::cleanup(const std::vector<Project>& candidates)
{
    int64_t started = 0;
    std::string failures;
    for (const auto& project : candidates) {
        const auto refs = ServerControl::serverRefs(project);
        if (refs.empty())
            continue;
        PendingStop pending { terminalSafe(project.name), ServerControl::targets(refs),
            Clock::now() + std::chrono::milliseconds(static_cast<int64_t>((m_grace + 1) * 1000)),
            ServerControl::serverKeepers(project), ServerControl::serverPorts(project) };
        if (auto failure = ServerControl::stop(refs, project.name, false, m_grace)) {
            failures += " " + terminalSafe(*failure);
            continue;
        }
        ++started;
        m_pendingStops.push_back(std::move(pending));
    }
    // Failures are collected with a blank before each, so they can follow the "Cleaning up" text
    // directly. When nothing was started they stand alone, and substr(1) takes the first blank
    // away.
    m_status = started > 0 || failures.empty() ? "Cleaning up " + serverCount(started) + std::string(Ellipsis) : "";
    m_status += m_status.empty() && !failures.empty() ? failures.substr(1) : failures;
}

// Called on each turn of the loop, and with `quitting` while the browser finishes. Every entry
// either stays for the next call or leaves the list as ended, come back or still running; when
// quitting, the results are dropped and only the list's shrinking counts.
void Browser::checkPendingStops(bool quitting)
{
    const auto now = Clock::now();
    std::vector<std::string> survivors;
    std::vector<std::string> ended;
    std::vector<std::string> cameBack;
    // Returning true removes the entry, false keeps it for the next call.
    std::erase_if(m_pendingStops, [&](PendingStop& pending) {
        if (!ServerControl::anyAlive(pending.targets)) {
            // Started again by what the stop leaves alone (a loop at the user's prompt): not stopped.
            if (auto back = ServerControl::comeback(pending.ports, pending.keepers)) {
                ServerControl::StopCheck check;
                check.cameBack = back;
                cameBack.push_back(terminalSafe(ServerControl::stillRunningText(pending.name, check).value_or("")));
                return true;
            }
            // A server with ports isn't called stopped while a keeper lives, until the watch is
            // over: first seen gone at second 10, it is reported at second 12 unless it came back.
            // Quitting skips this wait.
            if (!quitting && !pending.ports.empty() && ServerControl::anyAlive(pending.keepers)) {
                if (!pending.watchUntil)
                    pending.watchUntil = now + ComebackWatch;
                if (now < *pending.watchUntil)
                    return false;
            }
            ended.push_back(pending.name);
            return true;
        }
        if (now < pending.deadline)
            return false;
        survivors.push_back(pending.name);
        return true;
    });
    // The list shows the end of a stop as soon as it happens, not at the next key.
    if (!ended.empty() && !quitting) {
        // The removal is done by now, so the lists hold just what is still under way. While
        // anything is, its progress text stays in the footer.
        const bool stillWorking = !m_pendingStops.empty() || !m_pendingRestarts.empty();
        if (!stillWorking)
            m_status = ended.size() == 1 ? "Stopped " + ended.front() + "." : "Stopped " + serverCount(int64_t(ended.size())) + ".";
        m_lastScan = Clock::time_point {};
    }
    // Each of these blocks may overwrite the footer, so the later one wins: a server still running
    // outranks one that ended, and one that came back outranks both.
    if (!survivors.empty() && !quitting) {
        std::string names;
        for (const auto& name : survivors)
            names += (names.empty() ? "" : ", ") + name;
        m_status = names + (survivors.size() == 1 ? " is" : " are") + " still running.";
    }
    if (!cameBack.empty() && !quitting) {
        std::string text;
        for (const auto& sentence : cameBack)
            text += (text.empty() ? "" : " ") + sentence;
        m_status = text;
        m_lastScan = Clock::time_point {};
    }
}

// Restarts are named before stops. An empty result means that nothing is pending, which is what
// ends finishPendingWork.
std::string Browser::pendingText() const
{
    if (!m_pendingRestarts.empty())
        return "Finishing the restart of " + m_pendingRestarts.front() + std::string(Ellipsis);
    if (!m_pendingStops.empty())
        return "Finishing the stop of " + m_pendingStops.front().name + std::string(Ellipsis);
    return {};
}

// Restarts leave through their callbacks, which runPending runs here, and stops through
// checkPendingStops, at their deadline at the latest. Keys aren't read any more; a second quit
// signal is dealt with by the session's handler, which restores the terminal and ends the process.
void Browser::finishPendingWork(TerminalSession& session)
{
    for (;;) {
        RunLoop::main().runPending();
        checkPendingStops(true);
        const std::string text = pendingText();
        if (text.empty())
            return;
        draw(text, false);
        // Wakes early for a signal and otherwise after 200 milliseconds. With no pipe the
        // descriptor is negative, which poll ignores, so this is a plain pause.
        pollfd wake { session.wakeDescriptor(), POLLIN, 0 };
        ::poll(&wake, 1, FinishPollMilliseconds);
        // A byte left in the pipe would make every later poll return at once and the loop spin.
        session.drainWakes();
    }
}

// A key goes to the first that wants it: an open question, then a search being typed, then the
// commands.
void Browser::handle(std::string_view bytes)
{
    if (m_question) {
        // Moved out and cleared before the action runs, so the question is gone whatever the
        // action does.
        Question question = std::move(*m_question);
        m_question.reset();
        // Anything but a small "y" cancels, Enter and "q" included.
        if (!bytes.empty() && bytes.front() == 'y')
            question.action();
        else
            m_status = "Cancelled.";
        m_lastScan = Clock::time_point {};
        return;
    }
    if (typeSearch(bytes))
        return;
    m_status.clear();
    switch (browserKey(bytes)) {
    case BrowserKey::search:
        m_typingSearch = true;
        m_search.clear();
        // A new search starts from the whole list, so the earlier filter is lifted as soon as "/"
        // is pressed.
        m_projects = m_all;
        m_status = "/";
        break;
    case BrowserKey::up:
        if (m_selection > 0)
            --m_selection;
        break;
    case BrowserKey::down:
        // May step past the last row; draw() brings it back.
        ++m_selection;
        break;
    case BrowserKey::quit:
        m_quit = true;
        break;
    case BrowserKey::open:
        if (selectionValid()) {
            const auto ports = m_projects[m_selection].ports();
            const int64_t port = ports.empty() ? 0 : ports.front();
            const std::string url = "http://localhost:" + std::to_string(port);
            // A desktop with no browser is said so, not reported as opened.
            const int status = ports.empty() ? 0 : openURL(url, true);
            m_status = status == 0 ? "Opened localhost:" + std::to_string(port) : openFailureText(url, status);
        }
        break;
    case BrowserKey::stop:
    case BrowserKey::forceStop:
        if (selectionValid()) {
            const bool force = browserKey(bytes) == BrowserKey::forceStop;
            // Copied, since the row may hold another project by the time the question is answered.
            // The answer then applies to the project that was named.
            const Project project = m_projects[m_selection];
            ask(std::string(force ? "Force stop " : "Stop ") + terminalSafe(project.name) + protectedNote(project) + "? y/n",
                [this, project, force] { stop(project, force); });
        }
        break;
    case BrowserKey::restart:
        if (selectionValid()) {
            const Project project = m_projects[m_selection];
            // No question for a server it already knows it cannot start again.
            RestartQuestion question = restartQuestion(project, withTilde(xdg::tarnelLogsDir().string(), m_home));
            if (question.refusal) {
                m_status = *question.refusal;
                break;
            }
            // The commands named in the question are handed over with it, so what runs is what the
            // user agreed to.
            ask(question.text, [this, project, launches = std::move(question.launches)] { restart(project, launches); });
        }
        break;
    case BrowserKey::cleanup: {
        // Taken from the list shown, so a search also limits what is cleaned up. The action gets
        // this same list and doesn't choose again.
        const std::vector<Project> candidates = cleanupCandidates(m_projects);
        if (candidates.empty()) {
            m_status = "Nothing to clean up.";
            break;
        }
        std::vector<std::string> names;
        uint64_t memory = 0;
        for (const auto& project : candidates) {
            names.push_back(terminalSafe(project.name));
            memory += project.serverMemory();
        }
        ask("Stop " + naturalList(names) + " to free " + memoryText(memory) + "? y/n",
            [this, candidates] { cleanup(candidates); });
        break;
    }
    case BrowserKey::other:
        break;
    }
}

int Browser::run()
{
    TerminalSession session;
    discardedPass(m_context);
    rescan();
    while (!m_quit) {
        // Before drawing, so the text a finished restart leaves is on the screen in the same turn.
        RunLoop::main().runPending();
        if (m_question)
            draw(m_question->text, true);
        else
            draw(m_status, false);

        pollfd waits[2] = { { STDIN_FILENO, POLLIN, 0 }, { session.wakeDescriptor(), POLLIN, 0 } };
        // Without a wake pipe only the keyboard is polled. A resize interrupts the wait with a
        // result of -1: the key part below is skipped and the next turn draws at the new width.
        const int ready = ::poll(waits, session.wakeDescriptor() >= 0 ? 2 : 1, PollMilliseconds);
        if (waits[1].revents & POLLIN)
            session.drainWakes();
        // Leaves the loop but not the function, so pending work is finished after a quit signal
        // too.
        if (TerminalSession::quitRequested())
            break;
        // After the poll, so "Stopping …" has been on the screen before the end replaces it.
        checkPendingStops(false);
        // A stop that just ended asks for a new scan: made before the key, so a key
        // typed meanwhile acts on the list without the servers that are gone.
        if (m_lastScan == Clock::time_point {})
            rescan();
        // A hang-up or an error is read as well: the read then returns 0 or less and ends the
        // loop, where ignoring it would make poll return at once again and again.
        if (ready > 0 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // One read is taken as one key. Two quick presses read together, such as "jj", match
            // no command and do nothing.
            char buffer[8];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            handle(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        if (!m_quit && Clock::now() - m_lastScan >= RescanInterval)
            rescan();
    }
    // Before the screen is restored, as its progress is still drawn there.
    finishPendingWork(session);
    session.restore();
    return 0;
}

} // namespace

RestartQuestion restartQuestion(const Project& project, const std::string& logsFolder)
{
    RestartQuestion question;
    const std::string name = terminalSafe(project.name);
    if (project.serverTops().empty()) {
        question.refusal = name + " runs no server to restart: what runs in its folder is left to you.";
        return question;
    }
    // Reads how the servers were started, before anything is stopped. An error becomes a refusal,
    // so the user is never asked about a restart that can't be carried out.
    auto launched = ServerControl::launch(project);
    if (launched.error) {
        question.refusal = launched.error->kind == ServerControl::RestartError::Kind::notReproducible
            ? terminalSafe(ServerControl::notReproducibleText(*launched.error))
            : "Couldn't read how " + name + " was started.";
        return question;
    }
    std::vector<std::string> commands;
    // Each command is put on one line before terminalSafe sees it, since oneLine needs the line
    // feeds to place its separators.
    for (const auto& launch : launched.launches)
        commands.push_back("`" + terminalSafe(oneLine(launch.command)) + "`");
    question.text = "Restart " + naturalList(commands) + " in " + name + "? Its output moves to "
        + terminalSafe(logsFolder) + ". y/n";
    // Moved last, because the question's text above is built from the same launches.
    question.launches = std::move(launched.launches);
    return question;
}

// Whole reads are compared, which tells a lone Escape (quit) from an arrow key that begins with
// the same byte. In raw mode Ctrl-C comes as the byte 3 and not as a signal, so it is listed as a
// key.
BrowserKey browserKey(std::string_view bytes)
{
    if (bytes == "\x1b[A" || bytes == "k")
        return BrowserKey::up;
    if (bytes == "\x1b[B" || bytes == "j")
        return BrowserKey::down;
    if (bytes == "o" || bytes == "\r")
        return BrowserKey::open;
    if (bytes == "s")
        return BrowserKey::stop;
    if (bytes == "f")
        return BrowserKey::forceStop;
    if (bytes == "r")
        return BrowserKey::restart;
    if (bytes == "c")
        return BrowserKey::cleanup;
    if (bytes == "/")
        return BrowserKey::search;
    if (bytes == "q" || bytes == "\x1b" || bytes == "\x03")
        return BrowserKey::quit;
    return BrowserKey::other;
}

std::vector<Project> matchingProjects(const std::vector<Project>& projects, std::string_view search)
{
    if (search.empty())
        return projects;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which UTF-8 bytes would be where char is signed.
    const auto lower = [](std::string_view text) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return out;
    };
    const std::string wanted = lower(search);
    std::vector<Project> kept;
    for (const auto& project : projects) {
        std::vector<std::string> texts = { project.name, project.path, project.branch.value_or(""),
            project.framework.value_or("") };
        // The colon marks the start of the port: "3000" also finds 13000, while ":3000" doesn't.
        for (int64_t port : project.ports())
            texts.push_back(":" + std::to_string(port));
        if (std::any_of(texts.begin(), texts.end(),
                [&](const std::string& text) { return lower(text).find(wanted) != std::string::npos; }))
            kept.push_back(project);
    }
    return kept;
}

namespace {

// The keys in the footer's room after its blank: three blanks between them
// where they fit, two on a narrow terminal, and then without the keys a
// user needs least (force, clean up, open), so the line never wraps and
// "q quit" stays in sight.
std::string keyHelp(std::size_t room)
{
    // Left out in this order. All the keys take 73 characters with gaps of two, which fits 80
    // columns; at 60 columns force and clean up go, and the rest takes 57 with gaps of three.
    constexpr std::array<std::string_view, 3> GiveWay = { "f force", "c clean up", "o open" };
    std::string text;
    for (std::size_t dropped = 0; dropped <= GiveWay.size(); ++dropped) {
        for (std::size_t gap = 3; gap >= 2; --gap) {
            text.clear();
            for (std::string_view key : KeyHelp) {
                if (std::find(GiveWay.begin(), GiveWay.begin() + std::ptrdiff_t(dropped), key)
                    != GiveWay.begin() + std::ptrdiff_t(dropped))
                    continue;
                text += (text.empty() ? "" : std::string(gap, ' ')) + std::string(key);
            }
            // The one added keeps the last column free, so the terminal doesn't wrap.
            if (characterCount(text) + 1 <= room)
                return text;
        }
    }
    return firstCharacters(text, room - 1);
}

} // namespace

// Builds the screen as one string and prints nothing, so it depends on its arguments alone. Names,
// paths and commands from the projects pass through terminalSafe, while `text` goes out as given
// and has to be cleaned by the caller.
std::string drawBrowser(const std::vector<Project>& projects, std::size_t selection, const std::string& text,
    bool question, std::size_t width, const std::string& home)
{
    width = std::max(width, MinimumWidth);
    uint64_t memory = 0;
    for (const auto& project : projects)
        memory += project.serverMemory();

    std::string screen = "\x1b[H\x1b[2J";
    screen += "\x1b[1m\x1b[38;5;208mTarnel\x1b[0m  \x1b[2m";
    screen += countText(static_cast<int64_t>(projects.size()), "dev server") + " \u00B7 " + memoryText(memory);
    screen += "\x1b[0m\r\n\r\n";

    for (std::size_t i = 0; i < projects.size(); ++i) {
        // Stays one column short of the edge. The second cut is for rows that are too wide even
        // with their columns at the smallest.
        const std::string line = firstCharacters(rowLine(projects[i], width - 1), width - 1);
        // The selected row is shown reversed even when it is a leak; the yellow is for leaks that
        // aren't selected.
        if (i == selection)
            screen += "\x1b[7m" + line + "\x1b[0m\r\n";
        else if (projects[i].leak)
            screen += "\x1b[33m" + line + "\x1b[0m\r\n";
        else
            screen += line + "\r\n";
    }
    if (projects.empty())
        screen += "  \x1b[2mNo dev servers are running.\x1b[0m\r\n";

    // Also false for an empty list, which has no details to show.
    if (selection < projects.size()) {
        const Project& project = projects[selection];
        screen += "\r\n \x1b[2m" + terminalSafe(withTilde(project.path, home)) + "\x1b[0m\r\n";
        if (auto command = project.command())
            screen += " \x1b[2m$ " + firstCharacters(terminalSafe(*command), width - 6) + "\x1b[0m\r\n";
        if (!project.agents.empty()) {
            const AgentLink& link = project.agents.front();
            screen += " \x1b[2m" + terminalSafe(link.label());
            if (auto resume = link.resumeCommand())
                screen += "  \u00B7  " + terminalSafe(*resume);
            screen += "\x1b[0m\r\n";
        }
        if (!project.deploys.empty()) {
            std::string platforms;
            for (const auto& target : project.deploys)
                platforms += (platforms.empty() ? "" : ", ") + std::string(deployPlatformName(target.platform));
            screen += " \x1b[2mDeploys to " + platforms + "\x1b[0m\r\n";
        }
    }

    // The footer ends without a line feed, which could scroll a full screen up by a line.
    screen += "\r\n ";
    if (!text.empty())
        screen += question ? "\x1b[33m" + text + "\x1b[0m" : text;
    else
        screen += "\x1b[2m" + keyHelp(width - 1) + "\x1b[0m";
    return screen;
}

// The browser lives until run() returns, and so until the last restart callback that points to it
// has run.
int runBrowser(CliContext& context)
{
    Browser browser(context);
    return browser.run();
}

} // namespace tarnel
