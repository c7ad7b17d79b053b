#include "app/DesktopOpeners.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <filesystem>

namespace tarnel {
namespace {

// A path as Qt may carry it. Qt passes text as UTF-8, which would turn a name that is
// not valid UTF-8 into one that does not exist; such a path goes as a file URI, its
// bytes percent-encoded, which the desktop's openers read back byte for byte.
QString pathArgument(const std::string& path)
{
    const QString text = QString::fromStdString(path);
    if (text.toStdString() == path || path.empty() || path.front() != '/')
        return text;
    return QStringLiteral("file://") + QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/"));
}

DesktopOpeners::LateFailure& lateFailure()
{
    static DesktopOpeners::LateFailure report;
    return report;
}

// xdg-open runs on its own and is reaped when it ends; an app it runs in the foreground
// outlives the program, as a detached one would.
bool startWatched(const std::string& path, DesktopOpeners::LateFailure failed)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    const auto ended = [process, path, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        const DesktopOpeners::LateFailure& report = failed ? failed : lateFailure();
        if (status != QProcess::NormalExit || code == 0 || !report)
            return;
        // xdg-open's status 3: no program for this kind of file or folder.
        report(code == 3 ? "Nothing on this desktop opens " + path
                         : "xdg-open couldn't open " + path + " (status " + std::to_string(code) + ")");
    };
    QObject::connect(process, &QProcess::finished, process, ended);
    process->start(QStringLiteral("xdg-open"), { pathArgument(path) });
    if (process->waitForStarted(5000))
        return true;
    delete process;
    return false;
}

std::optional<std::string> openWith(
    const std::string& path, const DesktopOpeners::Launcher& launch, DesktopOpeners::LateFailure failed = {})
{
    if (!(launch ? launch("xdg-open", { path }) : startWatched(path, std::move(failed))))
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
        for (const auto& path : paths) {
            const QString argument = pathArgument(path);
            uris << (argument.startsWith(QStringLiteral("file://")) ? argument
                                                                     : QUrl::fromLocalFile(argument).toString(QUrl::FullyEncoded));
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
            QStringLiteral("ShowItems"));
        call << uris << QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (bus.send(call))
            return std::nullopt;
    }
    return openWith(std::filesystem::path(paths.front()).parent_path().string(), launch);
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
