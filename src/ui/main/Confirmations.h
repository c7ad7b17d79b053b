#pragma once

#include "app/QuitRequest.h"
#include "model/Project.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tarnel {

class AppModel;

// The texts of the quit, stop and restart confirmations, built from the
// request as it stands when the box is shown.
namespace confirmation {
std::string quitTitle(const std::optional<QuitRequest>& request);
std::string quitMessage(const std::optional<QuitRequest>& request);
// "Quit" for apps and processes, "Stop" for servers.
std::string quitButton(const std::optional<QuitRequest>& request);
std::string restartTitle(const std::optional<Project>& project);
// `logsFolder` is where a relaunched server writes its output, as the user reads it.
std::string restartMessage(const std::optional<Project>& project, const std::string& logsFolder);
// Tarnel's logs folder with the home folder written as "~".
std::string logsFolderText();
} // namespace confirmation

// Turns a pending quit or restart request of the model into a modal question
// and carries out the answer. The box belongs to the main window while that
// is on screen; a request that arrives while the window is closed gets a
// dialog of its own at once, so nothing waits unseen to pop up much later.
class Confirmations : public QObject {
    Q_OBJECT

public:
    Confirmations(AppModel& model, QWidget* window);
    ~Confirmations() override;

    // The box on screen, if any (tests).
    QMessageBox* quitBox() const { return m_quitBox; }
    QMessageBox* restartBox() const { return m_restartBox; }
    QMessageBox* errorBox() const { return m_errorBox; }

private:
    void quitRequestChanged();
    void restartRequestChanged();
    void errorChanged();
    QWidget* host() const;

    AppModel& m_model;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_quitBox;
    QPointer<QMessageBox> m_restartBox;
    QPointer<QMessageBox> m_errorBox;
    std::vector<std::shared_ptr<void>> m_connections; // model connections, kept alive here
};

} // namespace tarnel
