#include "app/DesktopOpeners.h"

#include "logs/Utf8.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <filesystem>
#include <set>

namespace tarnel {
namespace {

DesktopOpeners::LateFailure& lateFailure()
{
    static DesktopOpeners::LateFailure report;
    return report;
}

// The openers still running. Each is kept until it ends and is then freed; one still running
// when the program quits is left to run on, not ended with it, so neither the list nor what
// it holds is ever destroyed (a destroyed list would drop the last hold on them at exit).
std::set<QProcess*>& runningOpeners()
{
    static auto* running = new std::set<QProcess*>;
    return *running;
}

// xdg-open runs on its own and is reaped when it ends; an app it runs in the foreground
// outlives the program, as a detached one would.
bool startWatched(const std::string& word, const std::string& path, DesktopOpeners::LateFailure failed)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    const auto ended = [process, path, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
        runningOpeners().erase(process);
        process->deleteLater();
        const DesktopOpeners::LateFailure& report = failed ? failed : lateFailure();
        if (status != QProcess::NormalExit || code == 0 || !report)
            return;
        // xdg-open's status 3: no program for this kind of file or folder.
        report(code == 3 ? "Nothing on this desktop opens " + path
                         : "xdg-open couldn't open " + path + " (status " + std::to_string(code) + ")");
    };
    QObject::connect(process, &QProcess::finished, process, ended);
    runningOpeners().insert(process);
    process->start(QStringLiteral("xdg-open"), { QString::fromStdString(word) });
    if (process->waitForStarted(5000))
        return true;
    runningOpeners().erase(process);
    delete process;
    return false;
}

// xdg-open's argument word goes through text, which can't carry a name that is not UTF-8:
// such a path goes as its file address instead, which xdg-open turns back into the bytes.
std::string openerWord(const std::string& path)
{
    if (path.starts_with('/') && !isValidUtf8(path))
        return DesktopOpeners::fileAddress(path).toStdString();
    return path;
}

std::optional<std::string> openWith(
    const std::string& path, const DesktopOpeners::Launcher& launch, DesktopOpeners::LateFailure failed = {})
{
    const std::string word = openerWord(path);
    if (!(launch ? launch("xdg-open", { word }) : startWatched(word, path, std::move(failed))))
        return "Couldn't start xdg-open to open " + path;
    return std::nullopt;
}

} // namespace

std::optional<std::string> DesktopOpeners::revealInFiles(const std::vector<std::string>& paths, const Launcher& launch)
{
    if (paths.empty())
        return "Nothing to show";
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (!launch && bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QStringList uris;
        for (const auto& path : paths)
            uris << fileAddress(path);
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
            QStringLiteral("ShowItems"));
        call << uris << QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (bus.send(call))
            return std::nullopt;
    }
    return openWith(std::filesystem::path(paths.front()).parent_path().string(), launch);
}

QString DesktopOpeners::fileAddress(const std::string& path)
{
    // Built from the raw bytes, so a name that is not UTF-8 is percent-encoded, not repaired.
    return QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/")).prepend(QStringLiteral("file://"));
}

std::optional<std::string> DesktopOpeners::openWithDefaultApp(
    const std::string& path, const Launcher& launch, LateFailure failed)
{
    return openWith(path, launch, std::move(failed));
}

void DesktopOpeners::setLateFailureReporter(LateFailure report)
{
    lateFailure() = std::move(report);
}

void DesktopOpeners::tellFailure(const std::string& text)
{
    if (lateFailure())
        lateFailure()(text);
}

} // namespace tarnel
