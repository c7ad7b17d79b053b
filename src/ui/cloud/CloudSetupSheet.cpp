/*
 * Builds a modal form with a block of fields for each cloud service, fills it from an asynchronous
 * read and passes what was typed to a save function. The sheet doesn't touch the store itself: a
 * Source carries the redirect URI and the two functions, and sourceOf binds them to CloudDrives.
 * The fields start disabled; the first show starts the read, and its answer reaches setStored,
 * which fills and enables them. finish takes that enabled state as the sign that there is
 * something to save. A failed read enables the fields too, but it is remembered, so that typed
 * leaves out services with a blank ID.
 */
#include "cloud/CloudDrives.h" // before any Qt header: its signals use the name emit
#include "ui/cloud/CloudSetupSheet.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a service is added; the last return only serves a value outside the enum. The caller must decode
// the text as UTF-8, because the Google Drive note holds an ellipsis.
const char* setupNote(CloudService service)
{
    switch (service) {
    case CloudService::dropbox:
        return "Scoped access, full Dropbox. Permissions: account_info.read, files.metadata.read, files.content.write.";
    case CloudService::googleDrive:
        return "OAuth client of type Desktop app; enable the Google Drive API. Scope: \u2026/auth/drive.";
    case CloudService::oneDrive:
        return "Public client (mobile and desktop) with the redirect URI above. Delegated permissions: "
               "Files.ReadWrite.All, User.Read, offline_access.";
    case CloudService::box:
        return "Custom App with User Authentication (OAuth 2.0); enable Read and Write all files and folders.";
    }
    return "";
}

// A push button inside a dialog is auto-default unless told otherwise, and would take over the
// Enter key while it has the focus. Turning that off here leaves Enter to Done.
QPushButton* sheetButton(const QString& text, double points, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(kitFont(textScaled(points)));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Both lambdas keep a reference to drives, so it must outlive every sheet and every copy of this
// Source. The redirect URI is copied once, now.
CloudSetupSheet::Source CloudSetupSheet::sourceOf(CloudDrives& drives)
{
    Source source;
    source.redirectURI = drives.redirectURI();
    source.load = [&drives](std::function<void(Credentials, std::optional<std::string>)> done) {
        drives.loadCredentials(std::move(done));
    };
    source.save = [&drives](Credentials typed) { drives.saveCredentials(std::move(typed)); };
    return source;
}

QSize CloudSetupSheet::sheetSize(double textScale)
{
    return QSize(int(560 * textScale + 0.5), int(620 * textScale + 0.5));
}

CloudSetupSheet::CloudSetupSheet(Source source, QWidget* parent)
    : QDialog(parent)
    , m_source(std::move(source))
{
    setWindowTitle(QStringLiteral("Cloud Settings"));
    setModal(true);
    setFixedSize(sheetSize(TextScale::shared().value()));
    applyBackground();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(new KitLabel(QStringLiteral("Cloud Settings"), 18, QFont::DemiBold));
    header->addStretch(1);
    m_done = sheetButton(QStringLiteral("Done"), 13, this);
    // Done takes back the default role that sheetButton switched off, so Enter in a field saves
    // and closes.
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] { finish(); });
    header->addWidget(m_done);
    stack->addLayout(header);

    auto* instruction = new KitLabel(QStringLiteral("Each service needs a developer app registered for Tarnel. Create one in "
                                                    "the service's developer console, add the redirect URI below, and paste "
                                                    "its client ID here. Secrets are kept in your keyring."),
        12, QFont::Normal, Palette::secondaryText());
    instruction->setWordWrap(true);
    stack->addWidget(instruction);

    auto* redirect = new QHBoxLayout;
    redirect->setSpacing(8);
    redirect->addWidget(new KitLabel(QStringLiteral("Redirect URI"), 11, QFont::DemiBold));
    auto* uri = new QLabel(QString::fromStdString(m_source.redirectURI), this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11); // the address stays at its size whatever the text scale
    uri->setFont(mono);
    // Plain text keeps the label from guessing at markup, so the URI is shown character for
    // character.
    uri->setTextFormat(Qt::PlainText);
    uri->setTextInteractionFlags(Qt::TextSelectableByMouse);
    redirect->addWidget(uri);
    auto* copy = sheetButton(QStringLiteral("Copy"), 11, this);
    connect(copy, &QPushButton::clicked, this, [this] { copyRedirectURI(); });
    redirect->addWidget(copy);
    redirect->addStretch(1);
    stack->addLayout(redirect);

    m_problem = new KitLabel(QString(), 11, QFont::Normal, Palette::poor());
    m_problem->setWordWrap(true);
    // Hidden, the label takes no room in the layout; setStored shows it only when the read brought
    // an error.
    m_problem->hide();
    stack->addWidget(m_problem);

    auto* scroll = new QScrollArea(this);
    // The inner widget follows the width of the viewport, which makes the notes wrap; with the
    // horizontal bar off, anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* services = new QWidget(scroll);
    services->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(services);
    list->setContentsMargins(0, 4, 8, 4);
    list->setSpacing(16);
    // Each service gets an entry in m_ids here, which the unchecked at() lookups in setStored,
    // typed and finish count on. m_secrets only gets the services that need a secret.
    for (CloudService service : AllCloudServices) {
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        auto* title = new QHBoxLayout;
        title->addWidget(new KitLabel(QString::fromStdString(displayName(service)), 13, QFont::DemiBold));
        title->addStretch(1);
        auto* console = sheetButton(QStringLiteral("Developer console"), 11, services);
        console->setFlat(true);
        console->setCursor(Qt::PointingHandCursor);
        console->setAccessibleName(QString::fromStdString(displayName(service) + " developer console"));
        // The service is captured by value, since the loop variable is gone by the time of the
        // click.
        connect(console, &QPushButton::clicked, this,
            [service] { QDesktopServices::openUrl(QUrl(QString::fromStdString(consoleURL(service)))); });
        title->addWidget(console);
        section->addLayout(title);

        auto* id = new QLineEdit(services);
        id->setPlaceholderText(QStringLiteral("Client ID"));
        id->setAccessibleName(QString::fromStdString(displayName(service) + " client ID"));
        id->setFont(kitFont(textScaled(13)));
        m_ids[service] = id;
        section->addWidget(id);
        if (needsClientSecret(service)) {
            auto* secret = new QLineEdit(services);
            secret->setPlaceholderText(QStringLiteral("Client secret"));
            secret->setEchoMode(QLineEdit::Password);
            secret->setAccessibleName(QString::fromStdString(displayName(service) + " client secret"));
            secret->setFont(kitFont(textScaled(13)));
            m_secrets[service] = secret;
            section->addWidget(secret);
        }
        auto* note = new KitLabel(QString::fromUtf8(setupNote(service)), 10.5, QFont::Normal, Palette::tertiaryText());
        note->setWordWrap(true);
        section->addWidget(note);
        list->addLayout(section);
    }
    list->addStretch(1);
    scroll->setWidget(services);
    stack->addWidget(scroll, 1);
    // This has to follow the loop, as it walks the two maps the loop fills.
    setFieldsEnabled(false);
}

// A null result means the service takes no client secret, so callers test it before use.
QLineEdit* CloudSetupSheet::secretField(CloudService service) const
{
    const auto it = m_secrets.find(service);
    return it == m_secrets.end() ? nullptr : it->second;
}

void CloudSetupSheet::setFieldsEnabled(bool enabled)
{
    for (auto& [service, field] : m_ids)
        field->setEnabled(enabled);
    for (auto& [service, field] : m_secrets)
        field->setEnabled(enabled);
}

// Every field is overwritten, and a service absent from the map is blanked. That loses no typing,
// because the fields are still disabled when the first answer arrives.
void CloudSetupSheet::setStored(const Credentials& stored, const std::optional<std::string>& error)
{
    for (CloudService service : AllCloudServices) {
        const auto it = stored.find(service);
        const CloudCredentials credentials = it == stored.end() ? CloudCredentials {} : it->second;
        m_ids.at(service)->setText(QString::fromStdString(credentials.clientID));
        if (QLineEdit* secret = secretField(service))
            secret->setText(QString::fromStdString(credentials.clientSecret));
    }
    m_problem->setText(error ? QString::fromStdString(*error) : QString());
    m_problem->setVisible(error.has_value());
    m_loadFailed = error.has_value();
    // The fields open after a failed read too, so new credentials can still be entered.
    setFieldsEnabled(true);
}

// A blank ID has two meanings. After a good read it is passed on as an entry with an empty ID, so
// a cleared Box field reaches save. After a failed read with only Box filled in, the map holds Box
// alone.
CloudSetupSheet::Credentials CloudSetupSheet::typed() const
{
    Credentials typed;
    for (CloudService service : AllCloudServices) {
        QLineEdit* secret = secretField(service);
        const std::string id = m_ids.at(service)->text().toStdString();
        // An ID made only of spaces counts as blank here; an entry that is kept holds the text as
        // typed.
        if (m_loadFailed && QString::fromStdString(id).trimmed().isEmpty())
            continue;
        typed[service] = CloudCredentials { id, secret ? secret->text().toStdString() : std::string() };
    }
    return typed;
}

// The Dropbox field can speak for the whole form because setFieldsEnabled switches all fields
// together. Escape goes through the dialog's own reject and never gets here, so it closes without
// saving.
void CloudSetupSheet::finish()
{
    // Fields not yet filled from the keyring hold nothing the user typed: saving
    // them would erase what is stored.
    if (m_ids.at(CloudService::dropbox)->isEnabled() && m_source.save)
        m_source.save(typed());
    accept();
}

void CloudSetupSheet::copyRedirectURI()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QString::fromStdString(m_source.redirectURI));
    }
}

// A widget gets a show event each time it is shown. m_loadAsked limits the read to the first one,
// so a later show can't overwrite what was typed.
void CloudSetupSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_loadAsked || !m_source.load)
        return;
    m_loadAsked = true;
    // The answer may come after the sheet has closed and deleted itself; the guarded pointer is
    // then null and the answer is dropped.
    QPointer<CloudSetupSheet> self(this);
    m_source.load([self](Credentials stored, std::optional<std::string> error) {
        if (self)
            self->setStored(stored, error);
    });
}

// The colour is resolved against the application's palette and not the sheet's, because the
// sheet's own Window colour is the one replaced here.
void CloudSetupSheet::applyBackground()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::windowBackground().resolve(appearanceOf(QGuiApplication::palette())));
    setPalette(palette);
    setAutoFillBackground(true);
}

void CloudSetupSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Only the application-wide event counts. setPalette in applyBackground sends this widget a
    // plain PaletteChange, and answering that one would lead straight back here.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyBackground();
}

// The call returns as soon as the sheet is shown, without waiting for an answer. The returned
// pointer is good only until the sheet closes.
CloudSetupSheet* openCloudSetupSheet(QWidget* parent, CloudDrives& drives)
{
    auto* sheet = new CloudSetupSheet(CloudSetupSheet::sourceOf(drives), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->open();
    return sheet;
}

} // namespace tarnel
