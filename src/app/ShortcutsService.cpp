/*
 * Serves the scripting calls over D-Bus, answering the two reading calls later than the slot
 * returns. Each of these slots resolves the name first: an unknown one is refused at once, a known
 * one goes to waitForFreshSample with a function that builds the reply. A timer then polls the
 * host until a newer sample arrives or the wait runs out, and sends exactly one message. Host
 * functions may be empty, so each is tested before it is called.
 */
#include "app/ShortcutsService.h"

#include "app/Shortcuts.h"

#include <QTimer>

#include <memory>

namespace tarnel {

namespace {

constexpr int FreshSampleChecks = 40;
constexpr int CheckIntervalMs = 100;

QDBusMessage unavailable(const QDBusMessage& call)
{
    return call.createErrorReply(QString::fromLatin1(ShortcutsService::UnavailableError),
        QString::fromUtf8(ShortcutUnavailableMessage));
}

} // namespace

ShortcutsService::ShortcutsService(Host host, QDBusConnection bus, QObject* object)
    : QDBusAbstractAdaptor(object)
    , m_host(std::move(host))
    , m_bus(std::move(bus))
{
}

void ShortcutsService::refuse(const QDBusMessage& call, const QString& text)
{
    // Without the delayed mark, Qt would also send the slot's return value as a reply to the same
    // call.
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(QDBusError::InvalidArgs, text));
}

double ShortcutsService::GetReading(const QString& reading, const QDBusMessage& message)
{
    auto metric = readingMetricNamed(reading.toStdString());
    if (!metric) {
        refuse(message, QStringLiteral("Unknown reading: %1").arg(reading));
        return 0;
    }
    waitForFreshSample(message, [metric = *metric](const QDBusMessage& call, const Snapshot& snapshot) {
        auto value = readingValue(metric, snapshot);
        if (!value)
            return unavailable(call);
        return call.createReply(QVariant(*value));
    });
    // Only satisfies the signature: the call is marked delayed, so this value is not sent.
    return 0;
}

QString ShortcutsService::GetBusiestApp(const QString& usage, const QDBusMessage& message)
{
    auto metric = busyMetricNamed(usage.toStdString());
    if (!metric) {
        refuse(message, QStringLiteral("Unknown usage: %1").arg(usage));
        return {};
    }
    waitForFreshSample(message, [metric = *metric](const QDBusMessage& call, const Snapshot& snapshot) {
        auto name = busiestAppName(metric, snapshot);
        if (!name)
            return unavailable(call);
        return call.createReply(QVariant(QString::fromStdString(*name)));
    });
    return {};
}

void ShortcutsService::Open()
{
    if (m_host.openMainWindow)
        m_host.openMainWindow();
    if (m_host.activate)
        m_host.activate();
}

// The host offers only a toggle, so it is used just when the panel is known to be hidden; a
// repeated call leaves an open panel open.
void ShortcutsService::ShowDropdown()
{
    if (m_host.panelVisible && !m_host.panelVisible() && m_host.toggleMenuBarPanel)
        m_host.toggleMenuBarPanel();
}

void ShortcutsService::waitForFreshSample(const QDBusMessage& call,
    std::function<QDBusMessage(const QDBusMessage&, const Snapshot&)> answer)
{
    call.setDelayedReply(true);
    QDBusConnection bus = m_bus;
    if (m_host.start)
        m_host.start();
    // The baseline is read before the new pass is requested, so only a sample dated later than
    // this counts as fresh.
    const Date startDate = m_host.latest ? m_host.latest().date : Date {};
    if (m_host.sampleNow)
        m_host.sampleNow();

    // Checked now and after each 0.1 s sleep; after the 40th sleep the wait gives up.
    auto timer = new QTimer(this);
    // Shared because the check is copied into both the timer connection and the queued first call,
    // and both copies must count together.
    auto sleeps = std::make_shared<int>(0);
    auto check = [this, call, bus, answer, startDate, timer, sleeps]() mutable {
        bool fresh = m_host.hasData && m_host.hasData() && m_host.latest && m_host.latest().date > startDate;
        if (fresh) {
            bus.send(answer(call, m_host.latest()));
        } else if (*sleeps >= FreshSampleChecks) {
            bus.send(unavailable(call));
        } else {
            // Counts from 0 to 40 at 100 ms each, so the wait ends after about 4 seconds.
            ++*sleeps;
            return;
        }
        // Stopping at once prevents a second reply; deletion is deferred because this may be
        // running inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
    };
    connect(timer, &QTimer::timeout, this, check);
    timer->start(CheckIntervalMs);
    // Queued, so the first check runs from the event loop after the slot has returned.
    QMetaObject::invokeMethod(timer, [check]() mutable { check(); }, Qt::QueuedConnection);
}

} // namespace tarnel
