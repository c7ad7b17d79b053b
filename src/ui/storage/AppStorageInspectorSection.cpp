/*
 * Runs a small state machine over three fields: m_app holds a finished measurement, m_measuring
 * marks one under way, and m_expanded says whether the files are open. Handlers change these
 * fields, then call rebuildFiles to create or drop the file widgets and refresh to bring button,
 * prompt and figures in line. Measuring runs off the main thread and comes back as either an
 * application or an error text. Ticked paths live in m_selected, apart from the widgets, and the
 * footer's items are derived from them.
 */
#include "ui/storage/AppStorageInspectorSection.h"

#include "base/XdgDirs.h"
#include "storage/InstalledApplications.h"
#include "storage/ItemMeasurement.h"
#include "storage/ItemSets.h"
#include "storage/StorageModel.h"
#include "storage/StoragePaths.h"
#include "ui/apps/InspectorParts.h"
#include "ui/kit/Card.h"
#include "ui/kit/CardHeader.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/storage/ApplicationStorageOutline.h"
#include "ui/storage/StorageRemovalSheet.h"
#include "ui/storage/StorageScreenTexts.h"
#include "ui/storage/StorageSelectionFooter.h"
#include "ui/storage/StorageWork.h"

#include <QBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <variant>

namespace tarnel {
namespace {

InstalledApplication measureInstalledApplication(const std::string& path, const std::function<bool()>& cancelled)
{
    ApplicationReadContext context;
    context.home = xdg::homeDir().string();
    context.cancelled = cancelled;
    // A path without a parent is read as lying under the root folder.
    return readInstalledApplication(path, parentPath(path).value_or("/"), context);
}

} // namespace

uint64_t AppStorageInspectorSection::applicationBytes(const InstalledApplication& app)
{
    uint64_t sum = 0;
    for (const auto& item : app.items)
        if (item.kind == StorageKind::application)
            sum += item.bytes;
    return sum;
}

// Only the outermost related items are added, as a folder's size already covers what lies in it: a
// folder of 300 bytes with a listed file of 100 inside counts 300, not 400. Application items are
// taken out first, so they play no part in that nesting.
uint64_t AppStorageInspectorSection::relatedBytes(const InstalledApplication& app)
{
    std::vector<StorageItem> related;
    for (const auto& item : app.items)
        if (item.kind != StorageKind::application)
            related.push_back(item);
    uint64_t sum = 0;
    for (const auto& item : outermostStorageItems(related))
        sum += item.bytes;
    return sum;
}

AppStorageInspectorSection::AppStorageInspectorSection(StorageModel& storage, std::string url, QWidget* parent, Measure measure)
    : QWidget(parent)
    , m_storage(storage)
    , m_url(std::move(url))
    , m_measure(measure ? std::move(measure) : Measure(measureInstalledApplication))
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto header = new QHBoxLayout;
    header->addWidget(new CardHeader(QStringLiteral("Storage"), "externaldrive", Palette::disk(), false), 1);
    auto spinner = new QProgressBar;
    // An empty range makes the bar show endless activity, since the walk reports no progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 6);
    m_spinner = spinner;
    header->addWidget(m_spinner);
    m_button = new QPushButton;
    connect(m_button, &QPushButton::clicked, this, [this] { pressButton(); });
    header->addWidget(m_button);
    column->addLayout(header);
    m_prompt = new KitLabel({}, 11, QFont::Normal, Palette::secondaryText());
    m_prompt->setWordWrap(true);
    column->addWidget(m_prompt);
    m_figures = new QWidget;
    auto figures = new QHBoxLayout(m_figures);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(18);
    m_application = new LabeledFigure(QStringLiteral("Application"), {});
    m_related = new LabeledFigure(QStringLiteral("Related files"), {});
    figures->addWidget(m_application);
    figures->addWidget(m_related);
    figures->addStretch(1);
    column->addWidget(m_figures);
    m_files = new QWidget;
    m_filesLayout = new QVBoxLayout(m_files);
    m_filesLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLayout->setSpacing(10);
    column->addWidget(m_files);

    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new Card(14, std::nullopt, content));

    // Both flags feed buttonEnabled, so a scan or removal started elsewhere also disables this
    // button and later frees it.
    m_connections.push_back(m_storage.scanningChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_storage.removalBusyChanged().connect([this] { refresh(); }));
    // Comes last, as refresh touches every widget made above.
    refresh();
}

AppStorageInspectorSection::~AppStorageInspectorSection()
{
    // The walk stops at its next check; its result is dropped with the card.
    m_cancelled->store(true);
}

QString AppStorageInspectorSection::buttonTitle() const
{
    if (!m_app)
        return QStringLiteral("Measure Storage");
    return m_expanded ? QStringLiteral("Hide Files") : QStringLiteral("Show Files");
}

bool AppStorageInspectorSection::buttonEnabled() const
{
    return !m_measuring && !m_storage.scanning() && !m_storage.removalBusy();
}

QString AppStorageInspectorSection::promptText() const { return m_app ? QString() : m_prompt->fullText(); }
// The labels keep their last figures while hidden, so m_app decides whether there is a figure to
// report.
QString AppStorageInspectorSection::applicationFigure() const { return m_app ? m_application->value() : QString(); }
QString AppStorageInspectorSection::relatedFigure() const { return m_app ? m_related->value() : QString(); }

// The first press measures; once there is a result, presses only open and close the files. Nothing
// happens while a measurement, scan or removal is running.
void AppStorageInspectorSection::pressButton()
{
    if (!buttonEnabled())
        return;
    if (m_app) {
        m_expanded = !m_expanded;
        rebuildFiles();
        refresh();
        return;
    }
    // Set before the worker starts, so the button is already disabled and a second press cannot
    // start another walk.
    m_measuring = true;
    refresh();
    // The worker holds its own share of the flag, so it can still read it after the card is gone.
    auto cancelled = m_cancelled;
    runOffMain(
        this,
        [measure = m_measure, url = m_url, cancelled]() -> std::variant<InstalledApplication, std::string> {
            // The worker uses copies and never touches the card. A failure travels back as a
            // value, because an exception must not leave the worker's function.
            try {
                return measure(url, [cancelled] { return cancelled->load(); });
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        },
        [this](std::variant<InstalledApplication, std::string> result) {
            m_measuring = false;
            if (auto* app = std::get_if<InstalledApplication>(&result)) {
                m_app = std::move(*app);
                // A successful measurement opens the files at once; after a failure m_app stays
                // empty, so the button offers to measure again.
                m_expanded = true;
            } else {
                m_error = std::get<std::string>(result);
            }
            rebuildFiles();
            refresh();
        });
}

// Works with the files closed too: the set is kept, and rebuildFiles applies it when the outline
// is next made.
void AppStorageInspectorSection::setSelected(std::set<std::string> selected)
{
    m_selected = std::move(selected);
    if (m_outline)
        m_outline->setSelected(m_selected);
    if (m_footer && m_app)
        m_footer->setItems(selectedStorageItems(m_app->items, m_selected));
}

void AppStorageInspectorSection::reviewRemoval()
{
    // Needs open files, because the items come from the footer, and allows one sheet at a time.
    if (!m_app || !m_footer || m_sheet)
        return;
    StorageRemovalRequest request;
    request.title = "Review selected files for " + m_app->name;
    request.items = m_footer->items();
    request.applicationPaths = { m_app->url };
    if (request.items.empty())
        return;
    // The sheet belongs to the window, not to this card, so it may outlive the card. The guarded
    // pointer turns null in that case and the callback does nothing.
    QPointer<AppStorageInspectorSection> self(this);
    m_sheet = new StorageRemovalSheet(std::move(request), m_storage, [self] {
        // Only a removal that took away something of this app starts the card over.
        if (!self)
            return;
        // The measured sizes no longer hold after a removal, so the card goes back to its
        // unmeasured state and the button reads "Measure Storage" again.
        self->m_app.reset();
        self->m_selected.clear();
        self->m_expanded = false;
        self->rebuildFiles();
        self->refresh();
    }, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet deletes itself on close, so the pointer is cleared as it finishes; otherwise
    // reviewRemoval would refuse to open another.
    connect(m_sheet, &QDialog::finished, this, [this] { m_sheet = nullptr; });
    m_sheet->open();
}

// Outline and footer are made and dropped together, so testing the outline answers for both.
// Closing the files destroys the widgets but leaves m_selected alone.
void AppStorageInspectorSection::rebuildFiles()
{
    const bool show = m_app && m_expanded;
    if (!show) {
        if (m_outline) {
            m_outline->deleteLater();
            m_footer->deleteLater();
            m_outline = nullptr;
            m_footer = nullptr;
        }
        return;
    }
    // Widgets already there are kept, so repeated calls add no second outline.
    if (m_outline)
        return;
    m_outline = new ApplicationStorageOutline(*m_app, m_storage);
    m_outline->setOnSelectionChanged([this](std::set<std::string> selected) { setSelected(std::move(selected)); });
    m_filesLayout->addWidget(m_outline);
    m_footer = new StorageSelectionFooter(m_storage, QStringLiteral("Review Removal"), [this] { reviewRemoval(); });
    m_filesLayout->addWidget(m_footer);
    // Restores the ticks from before the files were closed and fills the new footer to match.
    setSelected(m_selected);
}

// Derives everything visible from the fields and changes none of them, so it can be called after
// any change. It does not create the file widgets: rebuildFiles has to run first when m_app or
// m_expanded changed.
void AppStorageInspectorSection::refresh()
{
    m_button->setText(buttonTitle());
    m_button->setEnabled(buttonEnabled());
    m_spinner->setVisible(m_measuring);
    m_prompt->setVisible(!m_app);
    // After a failed measurement the error text takes the place of the invitation to measure.
    m_prompt->setText(m_error ? storageShownPath(*m_error)
                              : QStringLiteral("Measure the app and related files, then expand them here."));
    m_figures->setVisible(m_app.has_value());
    if (m_app) {
        m_application->setValue(QString::fromStdString(storageSizeText(applicationBytes(*m_app))));
        m_related->setValue(QString::fromStdString(storageSizeText(relatedBytes(*m_app))));
    }
    m_files->setVisible(m_app && m_expanded);
}

} // namespace tarnel
