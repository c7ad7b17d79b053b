/*
 * Checks the wording and behaviour of the dialogs that ask before something is quit, stopped or
 * restarted, and of the error alert. The text tests build sample apps and projects in memory and
 * compare the results with whole sentences, so the sizes, ports and names in the samples decide
 * the expected strings. The box tests set a request or an error on the fixture's model, which
 * makes Confirmations open a box. They then click a button or press Escape, let the event loop
 * run, and read the model again to see that the request or error is gone.
 */
#include "app/AppModelFixture.h"
#include "support/ServerMarks.h"
#include "ui/main/Confirmations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include "ui/main/MainTestSupport.h"
#include <QWidget>

#include <cstdlib>

namespace tarnel::test {
namespace {

using namespace confirmation;

// Parent, command, role and server are not taken here. They keep the defaults of ProjectProcess
// until a test sets them on the result.
ProjectProcess projectProcess(int32_t pid, std::string name, uint64_t memory, std::vector<int64_t> ports = {},
    bool shell = false)
{
    ProjectProcess process;
    process.pid = pid;
    process.name = std::move(name);
    process.memory = memory;
    process.ports = std::move(ports);
    process.isShell = shell;
    return process;
}

// The texts count a megabyte as 1000000 bytes: 262144000 + 131072000 + 131072000 is 524288000,
// shown as 524 MB. The shell's 4096 bytes are too few to change that figure, and bash is not among
// the names that stop. A changed size, port or name here changes the expected strings of several
// tests.
Project devProject()
{
    Project project;
    project.path = "/home/dev/shop";
    project.name = "shop";
    project.processes = { projectProcess(10, "node", 262144000, { 3000 }), projectProcess(11, "node", 131072000),
        projectProcess(12, "vite", 131072000, { 5173 }), projectProcess(13, "bash", 4096, {}, true) };
    // Two processes are called node, yet the texts say the name once: "Stops node and vite".
    project.processes[1].ppid = 10; // a worker of the server on 3000
    // Marking comes after the list and the parents are filled in. The test below that adds an
    // editor passes its project through markServers again.
    return test::markServers(project);
}

// Pids count up from 100 so that no two entries share one: appWith(5) holds 100 to 104. The
// processes get no names because the app message gives their number, or "Its process" when there
// is one.
AppUsage appWith(std::size_t processes)
{
    AppUsage app;
    app.identity.id = "org.example.Editor";
    app.identity.name = "Editor";
    for (std::size_t i = 0; i < processes; ++i) {
        ProcessUsage process;
        process.pid = static_cast<int32_t>(100 + i);
        app.processes.push_back(process);
    }
    return app;
}

TEST(ConfirmationTexts, EveryRequestReadsAsItWillHappen)
{
    ProcessUsage process;
    process.pid = 4242;
    process.name = "helper";
    Project database = devProject();
    // The processes are the same as in devProject(), so the extra sentence about a database and
    // its connections follows from this flag alone.
    database.isProtected = true;
    // Debian's editor alternatives are named as their users call them.
    Project withEditor = devProject();
    withEditor.processes.push_back(projectProcess(14, "vim.basic", 8388608));
    withEditor = test::markServers(withEditor);
    // What stays is named by its role and the name its user knows, not by its
    // interpreter, and once for what it runs: `npm test -- --watch` runs a shell,
    // which runs jest, which runs its workers.
    Project withWatcher = withEditor;
    // With this role the message says "The editor (vim)", taking the word from the last field.
    // Where the test sets no role, it says plain "vim keeps running".
    withWatcher.processes.back().role = ProcessRole { ProcessRole::Category::tool, "Text editor (vim)", "", "editor" };
    const ProcessRole testWatcher { ProcessRole::Category::watcher, "Test watcher", "", "test watcher" };
    const ProcessRole script { ProcessRole::Category::script, "Command shell", "", std::nullopt };
    // The parents link these four into one chain: 18 under 15, 15 under 17, 17 under 16. The
    // message must name the chain once, as "The test watcher (jest)". Process 15 is itself called
    // node, so the word jest has to come from a command line.
    ProjectProcess npm = projectProcess(16, "npm test", 8388608);
    npm.command = "npm test -- --watch";
    npm.role = testWatcher;
    ProjectProcess npmShell = projectProcess(17, "sh", 1048576);
    npmShell.ppid = 16;
    npmShell.command = "sh -c jest --watch";
    npmShell.role = script;
    ProjectProcess jest = projectProcess(15, "node", 8388608);
    jest.ppid = 17;
    jest.command = "node /shop/node_modules/.bin/jest --watch";
    jest.role = testWatcher;
    ProjectProcess worker = projectProcess(18, "node", 8388608);
    worker.ppid = 15;
    worker.command = "node /shop/node_modules/jest-worker/build/workers/processChild.js";
    worker.role = ProcessRole { ProcessRole::Category::script, "Node.js script: processChild", "", "script" };
    for (const ProjectProcess& process : { npm, npmShell, jest, worker })
        withWatcher.processes.push_back(process);
    // What the job typed at the terminal runs beside the server goes with it: the
    // watcher that keeps it and the pipeline's tee.
    Project inJob = devProject();
    ProjectProcess tsx = projectProcess(30, "node", 10485760);
    tsx.command = "node /shop/node_modules/.bin/tsx watch server.ts";
    tsx.role = ProcessRole { ProcessRole::Category::watcher, "File watcher", "", "file watcher" };
    // The server field ties tsx and tee to process 10, the node on port 3000, so both are listed
    // among what stops. Their memory joins the total: 524288000 + 10485760 + 1048576 is 535822336
    // bytes, shown as 536 MB.
    tsx.server = 10;
    ProjectProcess tee = projectProcess(31, "tee", 1048576);
    tee.server = 10;
    inJob.processes.push_back(tsx);
    inJob.processes.push_back(tee);
    inJob.processes.push_back(jest);
    // The copied jest still names parent 17, which this project does not have, so it is put under
    // pid 1. It has no server set, and that is why it keeps running while tsx, a watcher too, is
    // stopped.
    inJob.processes.back().ppid = 1;
    Project other;
    other.name = "blog";
    other.processes = { projectProcess(20, "ruby", 104857600, { 4000 }), projectProcess(21, "sh", 1000, {}, true) };
    other = test::markServers(other);
    // Shared by the two app rows. A request for a single process has a shorter sentence of its
    // own.
    const std::string quitTail = " Quit asks it to end, which may not give it a chance to save. Force Quit ends it at "
                                 "once, and unsaved changes are lost.";
    // A row pairs a request with its exact title, message and button. Over several projects memory
    // is added up, 524288000 + 104857600 giving 629 MB, and ports are merged in rising order:
    // 3000, 4000 and 5173. A single process keeps its ports in the order given, 8080 before 3000.
    // The last row has no request: title and message are empty, but the button still has a word.
    struct Case {
        std::optional<QuitRequest> request;
        std::string title, message, button;
    } cases[] = {
        { QuitRequest::app(appWith(1)), "Quit Editor?", "Its process will close." + quitTail, "Quit" },
        { QuitRequest::app(appWith(5)), "Quit Editor?", "5 processes will close." + quitTail, "Quit" },
        { QuitRequest::process(process, "Editor"), "Quit helper?", "Process 4242 of Editor. Force Quit ends it at once.",
            "Quit" },
        { QuitRequest::project(devProject()), "Stop shop?",
            "Stops node and vite, freeing 524 MB and ports 3000 and 5173. Terminal tabs open in the folder stay open.",
            "Stop" },
        { QuitRequest::project(database), "Stop shop?",
            "Stops node and vite, freeing 524 MB and ports 3000 and 5173. Terminal tabs open in the folder stay open. "
            "It runs a database: stopping it ends its connections.",
            "Stop" },
        { QuitRequest::projectProcess(projectProcess(77, "worker", 1048576), devProject()), "Stop worker in shop?",
            "Process 77, 1 MB.", "Stop" },
        { QuitRequest::projectProcess(projectProcess(78, "node", 2097152, { 8080, 3000 }), devProject()),
            "Stop node in shop?", "Process 78, 2 MB, listening on 8080 and 3000.", "Stop" },
        { QuitRequest::idleServers({ other }), "Stop 1 idle dev server?", "blog. Frees 105 MB and ports 4000.", "Stop" },
        { QuitRequest::idleServers({ devProject(), other }), "Stop 2 idle dev servers?",
            "shop and blog. Frees 629 MB and ports 3000, 4000 and 5173.", "Stop" },
        { QuitRequest::project(withEditor), "Stop shop?",
            "Stops node and vite, freeing 524 MB and ports 3000 and 5173. vim keeps running. Terminal tabs open in "
            "the folder stay open.",
            "Stop" },
        { QuitRequest::project(withWatcher), "Stop shop?",
            "Stops node and vite, freeing 524 MB and ports 3000 and 5173. The editor (vim) and the test watcher (jest) "
            "keep running. Terminal tabs open in the folder stay open.",
            "Stop" },
        { QuitRequest::project(inJob), "Stop shop?",
            "Stops node, tee, tsx and vite, freeing 536 MB and ports 3000 and 5173. The test watcher (jest) keeps "
            "running. Terminal tabs open in the folder stay open.",
            "Stop" },
        { std::nullopt, "", "", "Quit" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quitTitle(c.request), c.title);
        // The title is added to the failure output to tell which row went wrong.
        EXPECT_EQ(quitMessage(c.request), c.message) << c.title;
        EXPECT_EQ(quitButton(c.request), c.button) << c.title;
    }
}

TEST(ConfirmationTexts, RestartNamesTheCommandAndTheLogsFolder)
{
    Project project = devProject();
    EXPECT_EQ(restartTitle(project), "Restart shop?");
    // Without a project the title keeps its frame around an empty name, whereas the message
    // checked further down is empty as a whole.
    EXPECT_EQ(restartTitle(std::nullopt), "Restart ?");
    // No process has a command yet, so the message says "starts it again" and names none.
    EXPECT_EQ(restartMessage(project, "~/.local/state/tarnel/logs"),
        "Stops node and vite and starts it again in the same folder. It runs in the background from then on: its "
        "output goes to ~/.local/state/tarnel/logs, not the Terminal tab it started in.");
    project.processes[0].command = "npm run dev";
    const auto command = project.command();
    // Stops the test here if there is no command, since the next check dereferences it. That check
    // uses whatever command() returns, so it proves that message and project agree, not what the
    // command is.
    ASSERT_TRUE(command);
    EXPECT_NE(restartMessage(project, "L").find("starts `" + *command + "` again"), std::string::npos);
    EXPECT_EQ(restartMessage(std::nullopt, "L"), "");

    // Restarted here once, the server runs under the launcher shell, which stands at
    // its top: the command named is the one the launcher runs, not its worker's.
    Project relaunched;
    relaunched.name = "api";
    // Neither list order nor port picks out the right process: the worker 21 comes first, and 21
    // and 22 both listen on 8000. The parents do: 21 is under 22, 22 under the shell 20, and 20
    // under pid 1. The command wanted is that of 22, the shell's direct child.
    relaunched.processes = { projectProcess(21, "python3", 1, { 8000 }), projectProcess(22, "python3", 1, { 8000 }),
        projectProcess(20, "sh", 1, {}, true) };
    relaunched.processes[0].ppid = 22;
    relaunched.processes[0].command = "python3 -c \"from multiprocessing.spawn import spawn_main\"";
    relaunched.processes[1].ppid = 20;
    relaunched.processes[1].command = "python3 -m uvicorn app:app --reload";
    relaunched.processes[2].ppid = 1;
    for (auto& process : relaunched.processes)
        process.server = 20;
    EXPECT_NE(restartMessage(relaunched, "L").find("starts `python3 -m uvicorn app:app --reload` again"), std::string::npos)
        << restartMessage(relaunched, "L");
}

TEST(ConfirmationTexts, LogsFolderReadsFromTheHomeFolder)
{
    TempDir home;
    const char* oldHome = std::getenv("HOME");
    const char* oldState = std::getenv("XDG_STATE_HOME");
    // The values are copied because setenv may invalidate the memory that getenv pointed to. After
    // that the old pointers serve only to tell whether a variable was set at all, which an empty
    // copy could not show.
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string savedState = oldState ? oldState : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(logsFolderText(), "~/.local/state/tarnel/logs");
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    // This folder lies outside the temporary home, so it is shown in full, without the ~ of the
    // case above.
    EXPECT_EQ(logsFolderText(), "/srv/state/tarnel/logs");
    // The checks above are EXPECT, which carries on after a mismatch, so this restore is still
    // reached. An ASSERT would return early and leave the changed environment to later tests.
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
    oldState ? ::setenv("XDG_STATE_HOME", savedState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
}

// Adds a window to the model fixture for the boxes to belong to. Each test makes its Confirmations
// as a local variable, so it is destroyed before the window and the model it was given.
class ConfirmationBoxes : public AppModelFixture {
protected:
    // Compares the whole label, so a button labelled "&Quit" would not be found as "Quit". Gives
    // null when nothing matches, which lets a test assert that a button is there.
    QAbstractButton* button(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    QWidget window;
};

TEST_F(ConfirmationBoxes, QuitBoxOffersItsButtonsAndCancelOrEscapeLeaveEverythingRunning)
{
    Confirmations confirmations(*model, &window);
    // One round leaves by Cancel and the next by Escape, and both must clear the request and
    // remove the box. The box is fetched anew in each round because the earlier one is gone by
    // then.
    for (bool escape : { false, true }) {
        model->setQuitRequest(QuitRequest::app(appWith(2)));
        QMessageBox* box = confirmations.quitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Quit Editor?"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        ASSERT_TRUE(button(box, "Quit") && button(box, "Force Quit") && button(box, "Cancel"));
        EXPECT_EQ(box->buttonRole(button(box, "Force Quit")), QMessageBox::DestructiveRole);
        if (escape)
            pressKey(box, Qt::Key_Escape);
        else
            button(box, "Cancel")->click();
        QApplication::processEvents();
        EXPECT_FALSE(model->quitRequest()) << escape;
        EXPECT_FALSE(confirmations.quitBox());
    }
    // A request that the model clears itself closes the box.
    model->setQuitRequest(QuitRequest::app(appWith(1)));
    ASSERT_TRUE(confirmations.quitBox());
    model->setQuitRequest(std::nullopt);
    // No events are processed before this check, so the box must be gone by the time
    // setQuitRequest returns.
    EXPECT_FALSE(confirmations.quitBox());
}

TEST_F(ConfirmationBoxes, QuitEndsTheProcessAndARequestWithTheWindowClosedGetsItsOwnDialog)
{
    Confirmations confirmations(*model, &window); // the window is not shown
    Child child = Child::spawn();
    ProcessUsage process;
    // Pid and start ticks come from a child that is really running, so the click on Quit has a
    // process to end.
    process.pid = child.pid;
    process.name = "sleep";
    process.startTicks = child.startTicks;
    model->setQuitRequest(QuitRequest::process(process, "Terminal"));
    QMessageBox* box = confirmations.quitBox();
    ASSERT_TRUE(box);
    // The window was passed to Confirmations but is hidden, so the box gets no parent. It must
    // then be visible by itself and block the whole application.
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    button(box, "Quit")->click();
    QApplication::processEvents();
    EXPECT_TRUE(child.ended());
    EXPECT_FALSE(model->quitRequest());
}

TEST_F(ConfirmationBoxes, RestartBoxAsksOnceAndCancelClearsIt)
{
    Confirmations confirmations(*model, &window);
    model->setRestartRequest(devProject());
    QMessageBox* box = confirmations.restartBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Restart shop?"));
    // Compared with logsFolderText() and not with a fixed path, since the folder depends on the
    // environment of the run.
    EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(logsFolderText())));
    ASSERT_TRUE(button(box, "Restart") && button(box, "Cancel"));
    pressKey(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(model->restartRequest());

    // A folder named with a right-to-left override must not turn the question around.
    Project spoofed = devProject();
    // The escape takes exactly four hex digits, so this is U+202E followed by "gnp.exe". Drawn
    // with the override, that tail would run backwards and read "exe.png". The path repeats the
    // name, so the smaller text below the question is checked as well.
    spoofed.name = "shop\u202Egnp.exe";
    spoofed.path = "/home/dev/" + spoofed.name;
    model->setRestartRequest(spoofed);
    box = confirmations.restartBox();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->text().contains(QChar(0x202E))) << box->text().toStdString();
    // Only the start is fixed. What stands in place of the removed character is left open.
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Restart shop")));
    EXPECT_FALSE(box->informativeText().contains(QChar(0x202E)));
    pressKey(box, Qt::Key_Escape);
    QApplication::processEvents();
}

TEST_F(ConfirmationBoxes, ClosingTheErrorAlertPutsTheTitleBack)
{
    Confirmations confirmations(*model, &window);
    model->setErrorTitle(AppModel::RestartErrorTitle);
    // The message holds tags on purpose: the box must report plain text and give the string back
    // with its <b> unchanged.
    model->setErrorMessage("shop did not start again: <b>port 3000</b> is taken.");
    QMessageBox* box = confirmations.errorBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Couldn't Restart"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText(), QStringLiteral("shop did not start again: <b>port 3000</b> is taken."));
    button(box, "OK")->click();
    QApplication::processEvents();
    EXPECT_EQ(model->errorTitle(), "Couldn't Quit");
    EXPECT_FALSE(model->errorMessage());
    // This error sets no title of its own. It must appear under "Couldn't Quit" and not inherit
    // "Couldn't Restart" from the alert closed before it.
    model->setErrorMessage("again");
    ASSERT_TRUE(confirmations.errorBox());
    EXPECT_EQ(confirmations.errorBox()->text(), QStringLiteral("Couldn't Quit"));
}

} // namespace
} // namespace tarnel::test
