#pragma once

#include "base/Signal.h"
#include "storage/StorageModelTypes.h"
#include "ui/storage/RemovalCountdown.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarnel {

class KitLabel;
class LineText;
class StorageModel;
class StorageRemovalReviewRow;

// The last step before anything leaves the disk: the request's title, size and
// items, the warnings that apply (whole folders, a running app, cloud sync), the
// choice between the Trash and deleting now (behind five seconds that can be
// stopped) and, for synced items, an acknowledgement. It hands the request to
// the model, closes when the removal is over and calls `completed` only when
// that removal took away at least one of the request's items. Closing is refused
// while a removal runs; during a countdown a close or Escape stops the count.
class StorageRemovalSheet : public QDialog {
    Q_OBJECT
public:
    enum class Stage { reviewing, counting, working };

    StorageRemovalSheet(StorageRemovalRequest request, StorageModel& storage, std::function<void()> completed = {},
        QWidget* parent = nullptr, std::unique_ptr<CountdownTicker> ticker = CountdownTicker::timer());
    ~StorageRemovalSheet() override;

    const StorageRemovalRequest& request() const { return m_request; }
    Stage stage() const;
    bool permanently() const { return m_permanently; }
    bool acknowledgedCloud() const { return m_acknowledgedCloud; }
    std::optional<int> countdown() const { return m_countdown.secondsLeft(); }
    void setPermanently(bool on);
    void setAcknowledgedCloud(bool on);
    // The buttons' actions: confirm starts the countdown or the removal; cancel
    // stops a countdown, else closes.
    void confirm();
    void cancelOrStop();

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QCheckBox* permanentBox() const { return m_permanentBox; }
    QCheckBox* cloudBox() const { return m_cloudBox; }
    QString titleText() const;
    QString explanationText() const;
    QString statusText() const;
    QString runningNoticeText() const;
    std::vector<StorageRemovalReviewRow*> rows() const { return m_rows; }
    bool showsCloudWarning() const { return m_cloudCard != nullptr; }

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void addRows(size_t count);
    void refresh();
    void startRemoval();
    void askRunningApplication();

    StorageRemovalRequest m_request;
    StorageModel& m_storage;
    std::function<void()> m_completed;
    bool m_working = false;
    bool m_acknowledgedCloud = false;
    bool m_permanently = false;
    RemovalCountdown m_countdown;
    std::optional<std::string> m_runningApp;
    std::vector<Connection> m_connections;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QWidget* m_cloudCard = nullptr;
    QLabel* m_cloudMessage = nullptr;
    std::vector<QLabel*> m_cloudBullets;
    QCheckBox* m_cloudBox = nullptr;
    QLabel* m_cloudLabel = nullptr;
    KitLabel* m_title = nullptr;
    KitLabel* m_explanation = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::vector<StorageRemovalReviewRow*> m_rows;
    QWidget* m_runningNotice = nullptr;
    KitLabel* m_runningText = nullptr;
    QCheckBox* m_permanentBox = nullptr;
    QWidget* m_busy = nullptr;
    LineText* m_status = nullptr;
    QWidget* m_timerSymbol = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace tarnel
