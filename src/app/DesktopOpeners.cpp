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

bool startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    QStringList words;
    for (const auto& word : arguments)
        words << QString::fromStdString(word);
    return QProcess::startDetached(QString::fromStdString(program), words);
}

std::optional<std::string> openWith(const std::string& path, const DesktopOpeners::Launcher& launch)
{
    const auto& run = launch ? launch : DesktopOpeners::Launcher(startDetached);
    if (!run("xdg-open", { path }))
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
            uris << QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
            QStringLiteral("ShowItems"));
        call << uris << QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (bus.send(call))
            return std::nullopt;
    }
    return openWith(std::filesystem::path(paths.front()).parent_path().string(), launch);
}

std::optional<std::string> DesktopOpeners::openWithDefaultApp(const std::string& path, const Launcher& launch)
{
    return openWith(path, launch);
}

} // namespace tarnel
