#pragma once

#include "ui/projects/CleanupSheet.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace tarnel {

class AppModel;
class Connection;

// Shows the clean-up sheet over the main window while the model's clean-up flag is up, and lowers
// the flag when the sheet closes. A flag raised again while the sheet shows opens no second one.
class CleanupSheetPresenter : public QObject {
    Q_OBJECT
public:
    CleanupSheetPresenter(AppModel& model, QWidget* window);
    ~CleanupSheetPresenter() override;
    CleanupSheet* sheet() const { return m_sheet; }

private:
    void flagChanged();

    AppModel& m_model;
    QPointer<QWidget> m_window;
    QPointer<CleanupSheet> m_sheet;
    std::unique_ptr<Connection> m_connection;
};

} // namespace tarnel
