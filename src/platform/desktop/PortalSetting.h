#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace tarnel {

// One setting of the desktop portal's Settings interface (which forwards the desktop's own
// choices): asked once without blocking, then followed through the portal's change signal.
// Its value is invalid until an answer comes, and wherever no portal answers.
class PortalSetting : public QObject {
    Q_OBJECT

public:
    PortalSetting(QDBusConnection bus, QString group, QString key, QObject* parent = nullptr);

    const QVariant& value() const { return m_value; }

signals:
    void changed(const QVariant& value);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& value);

    QString m_group;
    QString m_key;
    QVariant m_value;
};

} // namespace tarnel
