#include "platform/desktop/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr const char* ApplicationInterface = "org.freedesktop.Application";

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance* instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance)
    {
    }

public slots:
    void Activate(const QVariantMap&) { emit m_instance->activateRequested(); }
    void Open(const QStringList& uris, const QVariantMap&)
    {
        const QStringList paths = SingleInstance::localPaths(uris);
        if (paths.isEmpty())
            emit m_instance->activateRequested();
        else
            emit m_instance->openRequested(paths);
    }
    // The program offers no named actions; a call brings it forward like Activate.
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { emit m_instance->activateRequested(); }

private:
    SingleInstance* m_instance;
};

} // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QString lockDir, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_lockDir(std::move(lockDir))
{
}

SingleInstance::~SingleInstance()
{
    if (m_ownsName) {
        m_bus.unregisterObject(ObjectPath);
        m_bus.unregisterService(ServiceName);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock
}

QStringList SingleInstance::localPaths(const QStringList& uris)
{
    QStringList paths;
    for (const QString& uri : uris) {
        const QUrl url(uri);
        // Only local files: another program on the bus must not make us reach
        // out to the network, and a path keeps its bytes through the URI.
        if (url.isLocalFile() && url.host().isEmpty()) {
            const QString path = url.toLocalFile();
            // "%00" decodes to a NUL, which every file call would read as the
            // end of the path ("/%00etc" would be "/"); and only a folder that is
            // there is scanned: the folder as it will be used, its ".." already taken.
            const QString folder = QDir::cleanPath(path);
            if (QDir::isAbsolutePath(path) && !path.contains(QChar(u'\0')) && QFileInfo(folder).isDir())
                paths << folder;
        }
    }
    return paths;
}

SingleInstance::Outcome SingleInstance::claim(const QStringList& paths)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return claimLock();

    new ApplicationAdaptor(this);
    if (!m_bus.registerObject(ObjectPath, this)) {
        m_error = QStringLiteral("could not serve %1 on the session bus").arg(ObjectPath);
        return Outcome::failed;
    }
    const auto reply = m_bus.interface()->registerService(ServiceName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        // The name is only this bus's: an instance started on another bus, or with none,
        // holds the lock, and this process must not become a second one beside it.
        if (!m_lockDir.isEmpty() && claimLock() == Outcome::running) {
            m_bus.unregisterObject(ObjectPath);
            m_bus.unregisterService(ServiceName);
            m_ownsName = false;
            return Outcome::running;
        }
        m_error.clear();
        return Outcome::first;
    }
    m_bus.unregisterObject(ObjectPath);

    QDBusMessage call;
    if (paths.isEmpty()) {
        call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, ApplicationInterface, QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const QString& path : paths)
            uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, ApplicationInterface, QStringLiteral("Open"));
        call << uris << QVariantMap();
    }
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        m_error = QStringLiteral("the running Tarnel did not answer: %1").arg(answer.errorMessage());
        return Outcome::failed;
    }
    return Outcome::forwarded;
}

SingleInstance::Outcome SingleInstance::claimLock()
{
    if (m_lockDir.isEmpty()) {
        m_error = QStringLiteral("neither a session bus nor XDG_RUNTIME_DIR is available");
        return Outcome::failed;
    }
    const QByteArray dir = QFile::encodeName(m_lockDir);
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("cannot create %1: %2").arg(m_lockDir, QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::failed;
    }
    // The folder must be ours alone and no link: in one someone else can write,
    // the lock could be a file of theirs, held to keep Tarnel from starting.
    const int folder = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder < 0 || ::fstat(folder, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        const int error = folder < 0 ? errno : EPERM;
        if (folder >= 0)
            ::close(folder);
        m_error = QStringLiteral("cannot use %1: %2")
                      .arg(m_lockDir, folder < 0 ? QString::fromLocal8Bit(std::strerror(error))
                                                 : QStringLiteral("it is not a private folder of this user"));
        return Outcome::failed;
    }
    const QByteArray file = dir + "/instance.lock";
    m_lockFd = ::openat(folder, "instance.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int opened = errno;
    ::close(folder);
    if (m_lockFd < 0) {
        m_error = QStringLiteral("cannot open %1: %2")
                      .arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(opened)));
        return Outcome::failed;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::first;
    const int error = errno;
    ::close(m_lockFd);
    m_lockFd = -1;
    if (error == EWOULDBLOCK)
        return Outcome::running;
    m_error = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(error)));
    return Outcome::failed;
}

} // namespace tarnel

#include "SingleInstance.moc"
