#include "app/AppModel.h"
#include "ui/main/Confirmations.h"

#include "base/XdgDirs.h"
#include "model/Format.h"
#include "projects/ServerRule.h"
#include "ui/kit/PlainText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <set>

namespace tarnel::confirmation {

namespace {

std::string sizeText(uint64_t bytes)
{
    return bytesText(static_cast<double>(bytes), false);
}

std::vector<std::string> portTexts(const std::vector<int64_t>& ports)
{
    std::vector<std::string> texts;
    texts.reserve(ports.size());
    for (int64_t port : ports)
        texts.push_back(std::to_string(port));
    return texts;
}

// The name a user knows a process by: the script an interpreter runs
// (`node …/.bin/jest --watch` is jest), else the program ("vim", not Debian's "vim.basic").
std::string knownName(const ProjectProcess& process)
{
    const std::string program = serverRule::programName(process.name, {});
    if (!process.command)
        return program;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < process.command->size();) {
        const std::size_t blank = std::min(process.command->find(' ', at), process.command->size());
        if (blank > at)
            words.push_back(process.command->substr(at, blank - at));
        at = blank + 1;
    }
    if (words.empty() || serverRule::programName(process.name, words) != program || serverRule::isShellProgram(program))
        return program;
    const bool interpreter = program == "node" || program == "nodejs" || program == "bun" || program == "deno"
        || program.starts_with("python") || program == "ruby" || program == "perl";
    if (!interpreter)
        return program;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].starts_with('-'))
            continue;
        std::string_view script = words[i];
        script.remove_prefix(script.rfind('/') + 1);
        for (std::string_view suffix : { ".js", ".cjs", ".mjs", ".py", ".rb" }) {
            if (script.size() > suffix.size() && script.ends_with(suffix))
                script.remove_suffix(suffix.size());
        }
        return script.empty() ? program : std::string(script);
    }
    return program;
}

// The distinct names of the programs a stop ends, in text order: the wrapper
// shells that only run them go with them unnamed.
std::vector<std::string> serverNames(const Project& project)
{
    // A watcher that keeps the server (`tsx watch`, nodemon) goes with it, by
    // the name its user typed rather than its runtime's.
    std::set<std::string> names;
    for (const ProjectProcess& process : project.serverProcesses()) {
        if (process.isShell)
            continue;
        const bool watcher = process.role && process.role->category == ProcessRole::Category::watcher;
        names.insert(watcher ? knownName(process) : serverRule::programName(process.name, {}));
    }
    if (names.empty()) {
        for (const ProjectProcess& process : project.serverProcesses())
            names.insert(serverRule::programName(process.name, {}));
    }
    return { names.begin(), names.end() };
}

// What else runs in the folder and stays: editors, REPLs, agents, by what they
// are to the user and the name they know ("the test watcher (jest)", "the
// editor (vim)"). What a kept program runs for it (npm's shell, the jest npm
// started, jest's workers) is named once, as that program: by its role, with
// the name of the deepest process of that role (jest under `npm test`).
std::vector<std::string> keptNames(const Project& project)
{
    std::map<int32_t, const ProjectProcess*> kept;
    for (const ProjectProcess& process : project.processes) {
        if (process.server == 0 && !process.isShell)
            kept.emplace(process.pid, &process);
    }
    const auto helps = [](const ProjectProcess& process) {
        using Category = ProcessRole::Category;
        return !process.role || process.role->category == Category::script || process.role->category == Category::build
            || process.role->category == Category::watcher;
    };
    const auto groupOf = [](const ProjectProcess& process) {
        return process.role ? process.role->group : std::nullopt;
    };
    struct Shown {
        const ProjectProcess* named = nullptr;
        std::size_t depth = 0;
    };
    std::map<int32_t, Shown> tops; // by the pid of the program the others run for
    for (const auto& [pid, process] : kept) {
        const ProjectProcess* top = process;
        std::size_t depth = 0;
        while (helps(*top) && depth < kept.size()) {
            auto parent = kept.find(top->ppid);
            if (parent == kept.end() || parent->second == process)
                break;
            top = parent->second;
            ++depth;
        }
        Shown& shown = tops[top->pid];
        if (!shown.named)
            shown.named = top;
        if (depth > shown.depth && groupOf(*process) && groupOf(*process) == groupOf(*top)) {
            shown.named = process;
            shown.depth = depth;
        }
    }
    std::set<std::string> names;
    for (const auto& [pid, shown] : tops) {
        const std::string name = knownName(*shown.named);
        const auto group = groupOf(*kept.at(pid));
        names.insert(group && *group != name ? "the " + *group + " (" + name + ")" : name);
    }
    return { names.begin(), names.end() };
}

std::string capitalized(std::string text)
{
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z' && text.starts_with("the "))
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

struct TitleOf {
    std::string operator()(const QuitRequest::App& c) const { return "Quit " + c.app.identity.name + "?"; }
    std::string operator()(const QuitRequest::Process& c) const { return "Quit " + c.process.name + "?"; }
    std::string operator()(const QuitRequest::ProjectStop& c) const { return "Stop " + c.project.name + "?"; }
    std::string operator()(const QuitRequest::ProjectProcessStop& c) const
    {
        return "Stop " + c.process.name + " in " + c.project.name + "?";
    }
    std::string operator()(const QuitRequest::IdleServers& c) const
    {
        return "Stop " + countText(static_cast<int64_t>(c.projects.size()), "idle dev server") + "?";
    }
};

struct MessageOf {
    std::string operator()(const QuitRequest::App& c) const
    {
        const auto count = c.app.processes.size();
        std::string text = count == 1 ? "Its process will close." : std::to_string(count) + " processes will close.";
        // A quit here is the end signal: most programs simply end on it.
        return text
            + " Quit asks it to end, which may not give it a chance to save. Force Quit ends it at once, and "
              "unsaved changes are lost.";
    }
    std::string operator()(const QuitRequest::Process& c) const
    {
        return "Process " + std::to_string(c.process.pid) + " of " + c.appName + ". Force Quit ends it at once.";
    }
    std::string operator()(const QuitRequest::ProjectStop& c) const
    {
        const Project& project = c.project;
        const uint64_t memory = project.serverMemory();
        std::string text = "Stops " + naturalList(serverNames(project)) + ", freeing " + sizeText(memory);
        std::vector<int64_t> ports;
        for (const ProjectProcess& process : project.serverProcesses())
            ports.insert(ports.end(), process.ports.begin(), process.ports.end());
        std::sort(ports.begin(), ports.end());
        ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
        if (!ports.empty())
            text += std::string(" and ") + (ports.size() == 1 ? "port" : "ports") + " " + naturalList(portTexts(ports));
        text += ".";
        if (const auto kept = keptNames(project); !kept.empty())
            text += " " + capitalized(naturalList(kept)) + (kept.size() == 1 ? " keeps" : " keep") + " running.";
        if (std::any_of(project.processes.begin(), project.processes.end(),
                [](const auto& p) { return p.isShell && p.server == 0; }))
            text += " Terminal tabs open in the folder stay open.";
        if (project.isProtected)
            text += " It runs a database: stopping it ends its connections.";
        return text;
    }
    std::string operator()(const QuitRequest::ProjectProcessStop& c) const
    {
        std::string text = "Process " + std::to_string(c.process.pid) + ", " + sizeText(c.process.memory);
        if (!c.process.ports.empty())
            text += ", listening on " + naturalList(portTexts(c.process.ports));
        return text + ".";
    }
    std::string operator()(const QuitRequest::IdleServers& c) const
    {
        std::vector<std::string> names;
        uint64_t memory = 0;
        std::vector<int64_t> ports;
        for (const Project& project : c.projects) {
            names.push_back(project.name);
            memory += project.serverMemory();
            const auto own = project.ports();
            ports.insert(ports.end(), own.begin(), own.end());
        }
        std::sort(ports.begin(), ports.end());
        return naturalList(names) + ". Frees " + sizeText(memory) + " and ports " + naturalList(portTexts(ports)) + ".";
    }
};

} // namespace

std::string quitTitle(const std::optional<QuitRequest>& request)
{
    return request ? std::visit(TitleOf {}, request->what) : std::string();
}

std::string quitMessage(const std::optional<QuitRequest>& request)
{
    return request ? std::visit(MessageOf {}, request->what) : std::string();
}

std::string quitButton(const std::optional<QuitRequest>& request)
{
    return request && request->isStop() ? "Stop" : "Quit";
}

std::string restartTitle(const std::optional<Project>& project)
{
    return "Restart " + (project ? project->name : std::string()) + "?";
}

std::string restartMessage(const std::optional<Project>& project, const std::string& logsFolder)
{
    if (!project)
        return {};
    // The commands of the servers' tops: what is started again, not the
    // listener's own line below a launcher. A server restarted here before has
    // Tarnel's launcher shell at its top, which runs its child's command again.
    std::vector<std::string> commands;
    // A server typed at a shell runs again as the whole line that was typed.
    for (const ProjectProcess& process : project->processes) {
        if (process.typed && std::find(commands.begin(), commands.end(), "`" + *process.typed + "`") == commands.end())
            commands.push_back("`" + *process.typed + "`");
    }
    for (const ProjectProcess& top : project->serverTops()) {
        if (!commands.empty())
            break;
        std::optional<std::string> command = top.command;
        if (!command && top.isShell) {
            for (const ProjectProcess& process : project->processes) {
                if (process.ppid == top.pid && process.server == top.pid && !process.isShell && process.command) {
                    command = process.command;
                    break;
                }
            }
        }
        if (command && std::find(commands.begin(), commands.end(), "`" + *command + "`") == commands.end())
            commands.push_back("`" + *command + "`");
    }
    const std::string launch = commands.empty() ? "it" : naturalList(commands);
    return "Stops " + naturalList(serverNames(*project)) + " and starts " + launch
        + " again in the same folder. It runs in the background from then on: its output goes to " + logsFolder
        + ", not the Terminal tab it started in.";
}

std::string logsFolderText()
{
    const std::string folder = xdg::tarnelLogsDir().lexically_normal().string();
    const std::string home = xdg::homeDir().lexically_normal().string();
    if (!home.empty() && home != "/" && folder.starts_with(home + "/"))
        return "~" + folder.substr(home.size());
    return folder;
}

} // namespace tarnel::confirmation

namespace tarnel {

namespace {

// The second line of a box, always as plain text (Qt would guess rich text
// from markup in a name or a message), with the names in it shown as they stand.
void setMessage(QMessageBox* box, const std::string& message)
{
    box->setInformativeText(outsideText(QString::fromStdString(message)));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        // Wide enough that a folder or a command is not broken over lines.
        label->setMinimumWidth(380);
    }
}

QMessageBox* makeBox(QWidget* host, const std::string& text, const std::string& message)
{
    auto* box = new QMessageBox(host);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Tarnel"));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    // A project's or process's name must not turn the question around.
    box->setText(outsideText(QString::fromStdString(text)));
    setMessage(box, message);
    // On the main window it is a sheet-like window-modal box; on its own it is
    // a top-level dialog that holds the application until answered.
    box->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

// On the window: a window-modal box. Alone: its own dialog, brought to the front.
void present(QMessageBox* box)
{
    if (box->parentWidget()) {
        box->open();
        return;
    }
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

Confirmations::Confirmations(AppModel& model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    m_connections.push_back(std::make_shared<Connection>(model.quitRequestChanged().connect([this] { quitRequestChanged(); })));
    m_connections.push_back(std::make_shared<Connection>(model.restartRequestChanged().connect([this] { restartRequestChanged(); })));
    m_connections.push_back(std::make_shared<Connection>(model.errorMessageChanged().connect([this] { errorChanged(); })));
    m_connections.push_back(std::make_shared<Connection>(model.errorTitleChanged().connect([this] { errorChanged(); })));
    quitRequestChanged();
    restartRequestChanged();
    errorChanged();
}

Confirmations::~Confirmations()
{
    m_connections.clear();
    for (QMessageBox* box : { m_quitBox.data(), m_restartBox.data(), m_errorBox.data() })
        if (box)
            box->deleteLater();
}

QWidget* Confirmations::host() const
{
    return m_window && m_window->isVisible() && !m_window->isMinimized() ? m_window.data() : nullptr;
}

void Confirmations::quitRequestChanged()
{
    const auto& request = m_model.quitRequest();
    if (m_quitBox) {
        // The box always shows the request as it stands now; a new request
        // replaces the old box, a cleared one closes it.
        QMessageBox* old = m_quitBox;
        m_quitBox = nullptr;
        old->disconnect(this);
        old->close();
    }
    if (!request)
        return;
    QMessageBox* box = makeBox(host(), confirmation::quitTitle(request), confirmation::quitMessage(request));
    QPushButton* confirm = box->addButton(QString::fromStdString(confirmation::quitButton(request)),
        QMessageBox::AcceptRole);
    QPushButton* force = box->addButton(QStringLiteral("Force Quit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm, force] {
        if (m_quitBox != box)
            return;
        m_quitBox = nullptr;
        QAbstractButton* clicked = box->clickedButton();
        if (!m_model.quitRequest())
            return;
        if (clicked == confirm)
            m_model.performQuit(false);
        else if (clicked == force)
            m_model.performQuit(true);
        else
            m_model.setQuitRequest(std::nullopt);
    });
    m_quitBox = box;
    present(box);
}

void Confirmations::restartRequestChanged()
{
    const auto& project = m_model.restartRequest();
    if (m_restartBox) {
        QMessageBox* old = m_restartBox;
        m_restartBox = nullptr;
        old->disconnect(this);
        old->close();
    }
    if (!project)
        return;
    QMessageBox* box = makeBox(host(), confirmation::restartTitle(project),
        confirmation::restartMessage(project, confirmation::logsFolderText()));
    box->setIcon(QMessageBox::Question);
    QPushButton* restart = box->addButton(QStringLiteral("Restart"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(restart);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, restart] {
        if (m_restartBox != box)
            return;
        m_restartBox = nullptr;
        auto pending = m_model.restartRequest();
        m_model.setRestartRequest(std::nullopt);
        if (box->clickedButton() == restart && pending)
            m_model.restartProject(*pending);
    });
    m_restartBox = box;
    present(box);
}

void Confirmations::errorChanged()
{
    const auto& message = m_model.errorMessage();
    if (!message) {
        if (m_errorBox) {
            QMessageBox* old = m_errorBox;
            m_errorBox = nullptr;
            old->disconnect(this);
            old->close();
        }
        return;
    }
    if (m_errorBox) {
        m_errorBox->setText(outsideText(QString::fromStdString(m_model.errorTitle())));
        setMessage(m_errorBox, *message);
        return;
    }
    QMessageBox* box = makeBox(host(), m_model.errorTitle(), *message);
    box->setIcon(QMessageBox::Critical);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (m_errorBox != box)
            return;
        m_errorBox = nullptr;
        m_model.dismissError();
    });
    m_errorBox = box;
    present(box);
}

} // namespace tarnel
