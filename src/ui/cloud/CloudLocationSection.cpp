/*
 * Shows a card with one row for each cloud service, from which the user can set it up, sign in,
 * scan or disconnect. Model signals lead to a full rebuild() from the current state, and the
 * buttons only call the models or open the setup sheet, so they never edit the rows themselves.
 * The one thing cached here is which services are set up: readSetUp() asks, setSetUp() stores the
 * answer and redraws, and until then every service counts as not set up.
 */
#include "ui/cloud/CloudLocationSection.h"

#include "cloud/CloudDrives.h"
#include "model/Format.h"
#include "storage/StorageModel.h"
#include "ui/cloud/CloudSetupSheet.h"
#include "ui/kit/Card.h"
#include "ui/kit/Divider.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel {

namespace {

KitLabel* cloudText(const std::string& text, double points, QFont::Weight weight = QFont::Normal,
    std::optional<DynamicColor> color = std::nullopt)
{
    auto* label = new KitLabel(QString::fromStdString(text), points, weight, color);
    label->setTextFormat(Qt::PlainText); // service, account names and messages come from outside
    return label;
}

// The fixed policy keeps a button at the size of its text, so spare width goes to the names beside
// it.
QPushButton* cloudButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFont(kitFont(textScaled(11)));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QWidget* cloudDivider()
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(58, 0, 0, 0);
    auto* line = makeDivider();
    layout->addWidget(line);
    return holder;
}

} // namespace

// Both models are held by reference and must outlive the section.
CloudLocationSection::CloudLocationSection(CloudDrives& drives, StorageModel& storage, QWidget* parent)
    : QWidget(parent)
    , m_drives(drives)
    , m_storage(storage)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("lens-cloud-section"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // The default way to open the setup sheet. The buttons test openSetup before calling it, so an
    // empty one makes them do nothing.
    openSetup = [this] {
        auto* sheet = new CloudSetupSheet(CloudSetupSheet::sourceOf(m_drives), window());
        // open() returns at once, so the sheet has to live on the heap and delete itself when
        // closed.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    };
    const auto again = [this] { rebuild(); };
    m_connections.push_back(m_drives.cloudAccountsChanged().connect(again));
    m_connections.push_back(m_drives.cloudConnectingChanged().connect(again));
    m_connections.push_back(m_drives.cloudMessageChanged().connect(again));
    // A new revision means the cached answer may be stale, so it is asked for again; the redraw
    // follows once the answer reaches setSetUp().
    m_connections.push_back(m_drives.cloudSettingsRevisionChanged().connect([this] { readSetUp(); }));
    // The Scan buttons read the idle state only when they are built, so a scan that starts or ends
    // has to redraw them.
    m_connections.push_back(m_storage.scanningChanged().connect(again));
    // The rows are drawn before any answer about set-up is there, so they start out asking for a
    // client ID.
    rebuild();
    // Asking the keyring loads its libraries and wakes its service: someone who keeps
    // cloud accounts is asked at once, anyone else once the list is first drawn (a
    // window opened on a folder passes the list by before drawing it).
    if (!m_drives.cloudAccounts().empty())
        readSetUp();
}

void CloudLocationSection::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Painting happens again and again; the flag limits this to the first time.
    if (!m_setUpAsked)
        readSetUp();
}

void CloudLocationSection::readSetUp()
{
    // Set before asking, not on the answer: a repaint in between would otherwise start a second
    // request.
    m_setUpAsked = true;
    // The answer may arrive after the section has been deleted. The guarded pointer is then null
    // and the answer is dropped.
    QPointer<CloudLocationSection> self(this);
    m_drives.loadSetUpServices([self](std::map<CloudService, bool> setUp) {
        if (self)
            self->setSetUp(std::move(setUp));
    });
}

// Replaces the whole map, so a service missing from the new one no longer counts as set up. The
// flag is set here too, so a map handed in directly also spares the request at first paint.
void CloudLocationSection::setSetUp(std::map<CloudService, bool> setUp)
{
    m_setUpAsked = true;
    m_setUp = std::move(setUp);
    rebuild();
}

void CloudLocationSection::rebuild()
{
    // Only widgets are ever added directly to this layout, so nested layouts need no handling
    // here.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Out of the section at once, deleted once the click that may have led here returns.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete its widget.
        delete item;
    }

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(cloudText("Cloud storage", 13, QFont::DemiBold));
    headerLayout->addStretch(1);
    auto* settingsButton = cloudButton(QStringLiteral("Cloud Settings…"));
    connect(settingsButton, &QPushButton::clicked, this, [this] {
        if (openSetup)
            openSetup();
    });
    headerLayout->addWidget(settingsButton);
    m_layout->addWidget(header);

    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (std::size_t i = 0; i < AllCloudServices.size(); ++i) {
        rowsLayout->addWidget(serviceRow(AllCloudServices[i]));
        // A divider goes between rows and not after the last one. Adding to i, instead of
        // subtracting from the size, also holds for an empty list.
        if (i + 1 < AllCloudServices.size())
            rowsLayout->addWidget(cloudDivider());
    }
    m_layout->addWidget(new Card(0, std::nullopt, rows));

    // A sign-in's outcome shows on its service's row; everything else here, and so
    // does an outcome whose row has no room for it (a keyring that stopped answering
    // leaves the service looking as if it had no client ID).
    const auto about = m_drives.cloudMessageService();
    // Shown here when the message belongs to no service, or when its service is signing in or not
    // set up.
    if (const auto& message = m_drives.cloudMessage(); message && !(about && rowShowsMessage(*about))) {
        auto* note = cloudText(*message, 11, QFont::Normal, Palette::fair());
        note->setWordWrap(true);
        m_layout->addWidget(note);
    }
    auto* explanation = cloudText("Scans what's stored in the cloud, including files that aren't downloaded to this "
                                  "computer. Removing moves items to that service's trash.",
        11, QFont::Normal, Palette::secondaryText());
    explanation->setWordWrap(true);
    m_layout->addWidget(explanation);
}

// A service absent from the map counts as not set up, which covers the time before the first
// answer.
bool CloudLocationSection::isSetUp(CloudService service) const
{
    const auto known = m_setUp.find(service);
    return known != m_setUp.end() && known->second;
}

// Repeats the conditions under which serviceRow() reaches its message branch. The two must change
// together, or a message would appear twice or nowhere.
bool CloudLocationSection::rowShowsMessage(CloudService service) const
{
    return m_drives.cloudConnecting() != service && isSetUp(service);
}

QWidget* CloudLocationSection::serviceRow(CloudService service)
{
    std::vector<CloudAccount> accounts;
    for (const auto& account : m_drives.cloudAccounts()) {
        if (account.service == service)
            accounts.push_back(account);
    }
    const auto connecting = m_drives.cloudConnecting();
    // False for every service while no sign-in is running, since an empty optional equals no
    // service.
    const bool signingIn = connecting == service;
    const bool setUp = isSetUp(service);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    layout->addWidget(new IconBadge("cloud.fill", Palette::disk(), textScaled(20)), 0, Qt::AlignTop);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(6);
    columnLayout->addWidget(cloudText(displayName(service), 13, QFont::DemiBold));
    // At most one status line is shown, and the order decides which: a running sign-in, then the
    // missing client ID, then the message of the last sign-in, then "Not connected." A connected
    // service without a message gets none. The accounts below are listed in every case.
    if (signingIn) {
        auto* progressRow = new QWidget;
        auto* progressLayout = new QHBoxLayout(progressRow);
        progressLayout->setContentsMargins(0, 0, 0, 0);
        progressLayout->setSpacing(8);
        auto* spinner = new QProgressBar;
        // An empty range makes Qt draw a busy bar, as the progress of a sign-in in the browser is
        // not known.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(int(textScaled(36)), int(textScaled(6)));
        progressLayout->addWidget(spinner, 0, Qt::AlignVCenter);
        progressLayout->addWidget(cloudText("Finish signing in in your browser…", 11, QFont::Normal, Palette::secondaryText()));
        auto* cancel = cloudButton(QStringLiteral("Cancel"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_drives.cancelSignIn(); });
        progressLayout->addWidget(cancel);
        progressLayout->addStretch(1);
        columnLayout->addWidget(progressRow);
    } else if (!setUp) {
        columnLayout->addWidget(cloudText("Needs a client ID before it can connect.", 11, QFont::Normal, Palette::secondaryText()));
    } else if (const auto& message = m_drives.cloudMessage(); message && m_drives.cloudMessageService() == service) {
        // Why the last sign-in of this service ended, where the user clicked.
        auto* note = cloudText(*message, 11, QFont::Normal, Palette::fair());
        note->setObjectName(QStringLiteral("cloud-service-message"));
        note->setWordWrap(true);
        columnLayout->addWidget(note);
    } else if (accounts.empty()) {
        columnLayout->addWidget(cloudText("Not connected.", 11, QFont::Normal, Palette::secondaryText()));
    }
    for (const CloudAccount& account : accounts) {
        auto* accountRow = new QWidget;
        auto* accountLayout = new QHBoxLayout(accountRow);
        accountLayout->setContentsMargins(0, 0, 0, 0);
        accountLayout->setSpacing(10);
        auto* names = new QWidget;
        auto* namesLayout = new QVBoxLayout(names);
        namesLayout->setContentsMargins(0, 0, 0, 0);
        namesLayout->setSpacing(2);
        auto* name = cloudText(account.name, 12);
        name->setElided(true); // a long address ends in "…", the buttons keep their room
        // The label may be cut short, so the tooltip carries the full name.
        name->setToolTip(plainToolTip(QString::fromStdString(account.name)));
        namesLayout->addWidget(name);
        // The line depends on the total alone; an unknown used amount is shown as zero.
        if (account.quotaTotal) {
            namesLayout->addWidget(cloudText(bytesText(double(account.quotaUsed.value_or(0)), true) + " used of "
                    + bytesText(double(*account.quotaTotal), true),
                10.5, QFont::Normal, Palette::secondaryText()));
        }
        accountLayout->addWidget(names, 1);
        auto* scan = cloudButton(QStringLiteral("Scan"));
        scan->setEnabled(m_storage.isIdle());
        // The account is captured by value, because the list it comes from ends with this function
        // while the button lives on.
        connect(scan, &QPushButton::clicked, this, [this, account] { m_drives.startCloudScan(account); });
        auto* disconnect = cloudButton(QStringLiteral("Disconnect"));
        connect(disconnect, &QPushButton::clicked, this, [this, account] { m_drives.disconnectCloud(account); });
        accountLayout->addWidget(scan);
        accountLayout->addWidget(disconnect);
        columnLayout->addWidget(accountRow);
    }
    layout->addWidget(column, 1);
    layout->addSpacing(6);

    // A service that is signing in has no action button; its Cancel button is in the status line.
    if (!signingIn) {
        QPushButton* action = nullptr;
        if (!setUp) {
            action = cloudButton(QStringLiteral("Set Up…"));
            connect(action, &QPushButton::clicked, this, [this] {
                if (openSetup)
                    openSetup();
            });
        } else {
            action = cloudButton(accounts.empty() ? QStringLiteral("Connect…") : QStringLiteral("Add Account…"));
            // While one service is signing in, the others cannot start, so only one sign-in runs
            // at a time from here. The change of the connecting state redraws the rows and enables
            // the button again.
            action->setEnabled(!connecting.has_value());
            connect(action, &QPushButton::clicked, this, [this, service] { m_drives.connectCloud(service); });
        }
        layout->addWidget(action, 0, Qt::AlignTop);
    }
    return row;
}

} // namespace tarnel
