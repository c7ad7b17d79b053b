#pragma once

#include "base/Signal.h"
#include "cloud/CloudService.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class CloudDrives;
class StorageModel;

// The space lens location list's last section: one row per cloud service with its connected
// accounts, the sign-in in progress, and the way to the setup sheet. It follows the cloud
// model's fields and rebuilds itself when one changes; whether a service is set up is read
// from the keyring on a worker when the section is first needed and each time the stored
// credentials change.
class CloudLocationSection : public QWidget {
    Q_OBJECT

public:
    CloudLocationSection(CloudDrives& drives, StorageModel& storage, QWidget* parent = nullptr);

    void rebuild();
    // Shows the setup sheet ("Cloud Settings…" and "Set Up…"); replaced by tests.
    std::function<void()> openSetup;
    const std::map<CloudService, bool>& setUp() const { return m_setUp; }
    // What the keyring said of each service (the worker's answer calls it too).
    void setSetUp(std::map<CloudService, bool> setUp);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void readSetUp();
    QWidget* serviceRow(CloudService service);
    bool isSetUp(CloudService service) const;
    // Whether the service's row has room for a message about it: not while it signs
    // in, nor while it waits for a client ID.
    bool rowShowsMessage(CloudService service) const;

    CloudDrives& m_drives;
    StorageModel& m_storage;
    QVBoxLayout* m_layout;
    std::map<CloudService, bool> m_setUp;
    bool m_setUpAsked = false;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
