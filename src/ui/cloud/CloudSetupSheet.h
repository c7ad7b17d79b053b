#pragma once

#include "cloud/CloudRecords.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnel {

class CloudDrives;

// "Cloud Settings": the client ID (and for Google Drive and Box the client
// secret) of the app the user registered at each service, with the redirect URI
// to register and a link to each developer console. What is stored is read when
// the sheet opens (fields wait until then); "Done" hands everything typed to be
// written to the keyring and closes. Secrets sit in masked fields.
class CloudSetupSheet : public QDialog {
    Q_OBJECT

public:
    using Credentials = std::map<CloudService, CloudCredentials>;
    // Where the sheet reads and writes, so a test or the gallery can stand in.
    struct Source {
        std::string redirectURI;
        // Reads what is stored; calls back on the main thread with it or the keyring's trouble.
        std::function<void(std::function<void(Credentials, std::optional<std::string>)>)> load;
        std::function<void(Credentials)> save;
    };
    static Source sourceOf(CloudDrives& drives);

    explicit CloudSetupSheet(Source source, QWidget* parent = nullptr);

    // Fills the fields (what `load` calls back with).
    void setStored(const Credentials& stored, const std::optional<std::string>& error);
    // What the fields hold now. After a read that failed, only the services given an ID:
    // the empty ones stand for what could not be read, not for something to erase.
    Credentials typed() const;
    // "Done": hands the typed values over and closes.
    void finish();
    // The redirect URI onto the clipboard.
    void copyRedirectURI();

    QLineEdit* idField(CloudService service) const { return m_ids.at(service); }
    QLineEdit* secretField(CloudService service) const;
    QPushButton* doneButton() const { return m_done; }

    // The sheet's fixed size at a text scale.
    static QSize sheetSize(double textScale);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyBackground();
    void setFieldsEnabled(bool enabled);

    Source m_source;
    std::map<CloudService, QLineEdit*> m_ids;
    std::map<CloudService, QLineEdit*> m_secrets;
    QLabel* m_problem = nullptr;
    QPushButton* m_done = nullptr;
    bool m_loadAsked = false;
    bool m_loadFailed = false;
};

// Opens the sheet over the given window (modal to it); it deletes itself when closed.
CloudSetupSheet* openCloudSetupSheet(QWidget* parent, CloudDrives& drives);

} // namespace tarnel
