/*
 * Runs the dialog in which a removal is reviewed, confirmed and carried out. User actions and
 * model signals change a few state fields, and refresh() then brings the widgets in line with
 * them. confirm() goes straight to startRemoval(), or, for a permanent removal, starts a countdown
 * whose end calls it. The removing itself is done by StorageModel, which reports back through a
 * callback that may outlive the sheet.
 */
#include "ui/storage/StorageRemovalSheet.h"

#include "storage/StorageModel.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/storage/RemovalSheetTexts.h"
#include "ui/storage/StorageRemovalReviewRow.h"
#include "ui/storage/StorageSheetFrame.h"
#include "ui/storage/SymbolGlyph.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tarnel {
namespace {

constexpr size_t RemovalRowBatch = 60;
constexpr int RunningCheckMilliseconds = 2000;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A checkbox's text is taken as a mnemonic where it holds "&".
QString checkboxText(const std::string& text) { return qs(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The red block above the title: everything in it is white.
class RemovalCloudCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A pen one pixel wide lies half on each side of its path, so the half-pixel inset keeps
        // the outline inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, Palette::hot().resolve(this));
        painter.setPen(QPen(QColor(255, 255, 255, int(0.35 * 255)), 1));
        painter.drawPath(shape);
    }
};

const DynamicColor& whiteText()
{
    static const DynamicColor white(0xFFFFFFFF, 0xFFFFFFFF);
    return white;
}

void paintWhite(QWidget* widget)
{
    QPalette palette = widget->palette();
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, Qt::white);
    widget->setPalette(palette);
}

QLabel* wrapped(KitLabel* label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

// The order matters: refresh() uses widgets that build() makes, so the model's signals are
// connected after build(). The last refresh() fills the labels that build() left empty.
StorageRemovalSheet::StorageRemovalSheet(StorageRemovalRequest request, StorageModel& storage,
    std::function<void()> completed, QWidget* parent, std::unique_ptr<CountdownTicker> ticker)
    : QDialog(parent)
    , m_request(std::move(request))
    , m_storage(storage)
    , m_completed(std::move(completed))
    , m_countdown(std::move(ticker))
{
    setWindowTitle(QStringLiteral("Review Removal"));
    setWindowModality(Qt::WindowModal);
    // The first callback redraws the sheet as the countdown changes, including when it is stopped;
    // the second starts the removal when it runs out.
    m_countdown.setCallbacks([this] { refresh(); }, [this] { startRemoval(); });
    build();
    m_connections.push_back(m_storage.scanningChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_storage.removalBusyChanged().connect([this] { refresh(); }));
    askRunningApplication();
    refresh();
}

// Clearing the flag tells an answer from findRunningApplication() that arrives from now on to
// leave the sheet alone.
StorageRemovalSheet::~StorageRemovalSheet()
{
    *m_alive = false;
    // A countdown stopped now must not refresh a sheet that is going.
    m_countdown.setCallbacks({}, {});
    m_countdown.stop();
}

void StorageRemovalSheet::build()
{
    // Decides whether the card exists at all. Without synced items m_cloudCard, m_cloudBox and
    // m_cloudLabel stay null, so other code has to check before using them.
    const bool synced = !m_request.syncedItems().empty();
    auto column = frameStorageSheet(this, 650, synced ? 720 : 460);

    if (synced) {
        m_cloudCard = new RemovalCloudCard;
        m_cloudCard->setAccessibleName(qs(RemovalSheetTexts::cloudHeadline(m_request)));
        auto card = new QVBoxLayout(m_cloudCard);
        card->setContentsMargins(16, 16, 16, 16);
        card->setSpacing(10);
        auto headline = new QHBoxLayout;
        headline->setSpacing(12);
        headline->addWidget(new SymbolGlyph("exclamationmark.triangle.fill", 34, whiteText(), false));
        headline->addWidget(wrapped(new KitLabel(qs(RemovalSheetTexts::cloudHeadline(m_request)), 19, QFont::Black, whiteText())), 1);
        card->addLayout(headline);
        m_cloudMessage = wrapped(new KitLabel({}, 13, QFont::DemiBold, whiteText()));
        card->addWidget(m_cloudMessage);
        auto bullets = new QVBoxLayout;
        bullets->setSpacing(4);
        // Makes as many labels as there are bullets for a removal that is not permanent; refresh()
        // writes their text, which depends on the current choice.
        for (size_t i = 0; i < RemovalSheetTexts::cloudBullets(m_request, false).size(); ++i) {
            m_cloudBullets.push_back(wrapped(new KitLabel({}, 12, QFont::Normal, whiteText())));
            bullets->addWidget(m_cloudBullets.back());
        }
        card->addLayout(bullets);
        // The box with its sentence beside it, wrapping: a click on the sentence ticks the box too.
        auto acknowledgement = new QHBoxLayout;
        acknowledgement->setSpacing(6);
        m_cloudBox = new QCheckBox;
        m_cloudBox->setAccessibleName(qs(RemovalSheetTexts::cloudAcknowledgement(m_request)));
        paintWhite(m_cloudBox);
        // Ticking leads to refresh(), which compares the box with the field before setting it, so
        // the two do not call each other in a circle.
        connect(m_cloudBox, &QCheckBox::toggled, this, [this](bool on) { setAcknowledgedCloud(on); });
        acknowledgement->addWidget(m_cloudBox, 0, Qt::AlignTop);
        m_cloudLabel = wrapped(new KitLabel(qs(RemovalSheetTexts::cloudAcknowledgement(m_request)), 12, QFont::Bold, whiteText()));
        // The label has no click signal of its own, so its mouse events are caught in
        // eventFilter().
        m_cloudLabel->installEventFilter(this);
        acknowledgement->addWidget(m_cloudLabel, 1);
        card->addLayout(acknowledgement);
        column->addWidget(m_cloudCard);
    }

    m_title = new KitLabel(qs(m_request.title), 20, QFont::DemiBold);
    column->addWidget(wrapped(m_title));
    column->addWidget(new KitLabel(qs(RemovalSheetTexts::summary(m_request)), 13, QFont::Normal, Palette::secondaryText()));
    m_explanation = new KitLabel({}, 12, QFont::Normal, Palette::secondaryText());
    m_explanation->setWordWrap(true);
    column->addWidget(m_explanation);
    if (std::any_of(m_request.items.begin(), m_request.items.end(), [](const StorageItem& i) { return i.explorerFolder; }))
        column->addWidget(wrapped(new KitLabel(QString::fromUtf8(RemovalSheetTexts::FolderNote), 11, QFont::Normal, Palette::fair())));

    // The list: rows are made in batches as the list scrolls towards its end.
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto list = new QWidget;
    list->setObjectName(QStringLiteral("reviewList"));
    QPalette listPalette = list->palette();
    listPalette.setColor(QPalette::Window, Palette::cardBackground().resolve(this));
    list->setPalette(listPalette);
    list->setAutoFillBackground(true);
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(12, 12, 12, 12);
    m_rowsLayout->setSpacing(10);
    // The stretch stays last and pushes a short list to the top; addRows() inserts in front of it.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(list);
    addRows(RemovalRowBatch);
    // The scroll bar's maximum is the list's height less one viewport. With a viewport of 300 and
    // a maximum of 900, the next batch is made from 600 on, one viewport before the end, so new
    // rows are there before the user gets to them.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value + m_scroll->viewport()->height() >= m_scroll->verticalScrollBar()->maximum())
            addRows(RemovalRowBatch);
    });
    column->addWidget(m_scroll, 1);

    m_runningNotice = new QWidget;
    auto notice = new QHBoxLayout(m_runningNotice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(6);
    notice->addWidget(new SymbolGlyph("exclamationmark.circle", 11, Palette::fair()));
    m_runningText = new KitLabel({}, 11, QFont::Normal, Palette::fair());
    m_runningText->setWordWrap(true);
    notice->addWidget(m_runningText, 1);
    m_runningNotice->hide();
    column->addWidget(m_runningNotice);

    // Where the request is cloud-only there is no such choice: m_permanentBox stays null and
    // setPermanently() refuses.
    if (!RemovalSheetTexts::cloudOnly(m_request)) {
        m_permanentBox = new QCheckBox(checkboxText(RemovalSheetTexts::DeleteImmediately));
        m_permanentBox->setFont(kitFont(textScaled(11)));
        connect(m_permanentBox, &QCheckBox::toggled, this, [this](bool on) { setPermanently(on); });
        column->addWidget(m_permanentBox);
    }

    auto buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(40, 8);
    m_busy = busy;
    buttons->addWidget(m_busy);
    m_timerSymbol = new SymbolGlyph("timer", 12, Palette::hot());
    buttons->addWidget(m_timerSymbol);
    m_status = new LineText({}, 11);
    buttons->addWidget(m_status);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    // A dialog makes its buttons candidates for the Return key unless told otherwise.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelOrStop(); });
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton;
    // A destructive button: never the default, so Return cannot press it.
    m_confirm->setAutoDefault(false);
    m_confirm->setDefault(false);
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
}

// The number of rows made is also the index of the next item, so rows stay in the request's order.
// With 150 items, batches of 60 give 60, 120 and 150 rows, and further calls add nothing.
void StorageRemovalSheet::addRows(size_t count)
{
    const size_t end = std::min(m_request.items.size(), m_rows.size() + count);
    while (m_rows.size() < end) {
        auto row = new StorageRemovalReviewRow(m_request.items[m_rows.size()]);
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.push_back(row);
    }
}

// Work is checked first, so it takes precedence over a countdown.
StorageRemovalSheet::Stage StorageRemovalSheet::stage() const
{
    if (m_working)
        return Stage::working;
    return m_countdown.running() ? Stage::counting : Stage::reviewing;
}

// Fixed during a countdown, because startRemoval() reads m_permanently when the countdown ends and
// must find what the user confirmed.
void StorageRemovalSheet::setPermanently(bool on)
{
    if (m_working || m_countdown.running() || RemovalSheetTexts::cloudOnly(m_request) || on == m_permanently)
        return;
    m_permanently = on;
    refresh();
}

// An unchanged value returns before refresh(), which ends the round trip when refresh() itself
// sets the box.
void StorageRemovalSheet::setAcknowledgedCloud(bool on)
{
    if (m_working || on == m_acknowledgedCloud)
        return;
    m_acknowledgedCloud = on;
    refresh();
}

// Relies on refresh() having set the button's state, so its conditions also hold for a call that
// does not come from a click.
void StorageRemovalSheet::confirm()
{
    if (!m_confirm->isEnabled())
        return;
    if (m_permanently)
        m_countdown.start();
    else
        startRemoval();
}

// What it does depends on the stage: nothing while working, stopping a countdown but keeping the
// sheet, and closing it otherwise. Stopping needs no refresh() here, as the countdown's callback
// does that.
void StorageRemovalSheet::cancelOrStop()
{
    if (m_working)
        return;
    if (m_countdown.running()) {
        m_countdown.stop();
        return;
    }
    // Named with its class because this class's own reject() calls back into this method and would
    // recurse without end.
    QDialog::reject();
}

bool StorageRemovalSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees clicks on the sentence even while the box is disabled, so that has to be
    // checked here.
    if (watched == m_cloudLabel && event->type() == QEvent::MouseButtonRelease && m_cloudBox->isEnabled())
        m_cloudBox->toggle();
    return QDialog::eventFilter(watched, event);
}

void StorageRemovalSheet::reject()
{
    // Escape and the window's close button land here: refused while working,
    // and during a countdown they stop it and keep the sheet open.
    cancelOrStop();
}

// Reached from confirm() or from the end of the countdown. m_working is set before the model is
// called, so a second start is refused and the controls are locked while the removal runs.
void StorageRemovalSheet::startRemoval()
{
    if (m_working)
        return;
    m_countdown.stop();
    m_working = true;
    refresh();
    // The records that exist beforehand are noted by id, so those this removal adds can be told
    // apart afterwards.
    std::vector<Uuid> noted;
    for (const auto& record : m_storage.removalRecords())
        noted.push_back(record.id);
    std::set<std::string> paths;
    for (const auto& item : m_request.items)
        paths.insert(item.url);
    // The callback holds a guarded pointer to the sheet and its own copies of the rest, so
    // `completed` can still be called when the sheet is gone. The model must outlive the removal.
    QPointer<StorageRemovalSheet> self(this);
    StorageModel* storage = &m_storage;
    auto completed = m_completed;
    m_storage.remove(m_request, m_acknowledgedCloud, m_permanently, [self, storage, noted, paths, completed] {
        if (self) {
            self->m_working = false;
            // Closing may lead to the sheet's deletion, so the code after this uses the captured
            // values and not the sheet.
            self->accept();
        }
        for (const auto& record : storage->removalRecords()) {
            // Counts as done when a new record names one of the requested paths. Three new records
            // still call `completed` once, because of the break; a removal that left no such
            // record does not call it.
            if (std::find(noted.begin(), noted.end(), record.id) == noted.end() && paths.count(record.originalPath)) {
                if (completed)
                    completed();
                break;
            }
        }
    });
}

// Repeats itself while the sheet is visible. The next question is timed after the last one is
// answered, so a slow answer delays the next check instead of letting questions pile up.
void StorageRemovalSheet::askRunningApplication()
{
    if (m_request.applicationPaths.empty())
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_storage.findRunningApplication(m_request.applicationPaths, [this, alive](std::optional<std::string> name) {
        // The lock fails once the sheet's members are gone, and the flag covers the time when its
        // destructor has begun but they still exist.
        auto strong = alive.lock();
        if (!strong || !*strong)
            return;
        // An empty name counts as a change too, so the notice goes away once the application has
        // quit.
        if (name != m_runningApp) {
            m_runningApp = std::move(name);
            refresh();
        }
        // Asked again while the sheet is open: the user may quit the app meanwhile.
        QPointer<StorageRemovalSheet> self(this);
        QTimer::singleShot(RunningCheckMilliseconds, this, [self] {
            if (self && self->isVisible())
                self->askRunningApplication();
        });
    });
}

QString StorageRemovalSheet::titleText() const
{
    return m_title->fullText();
}

QString StorageRemovalSheet::explanationText() const { return m_explanation->fullText(); }
// isVisible() also depends on the parents, so this is empty until the sheet itself is on screen.
QString StorageRemovalSheet::statusText() const { return m_status->isVisible() ? m_status->text() : QString(); }
// isHidden() looks at the notice's own state, so unlike statusText() this gives the text even
// before the sheet is shown.
QString StorageRemovalSheet::runningNoticeText() const
{
    return m_runningNotice->isHidden() ? QString() : m_runningText->fullText();
}

// Derives what the widgets show from the state fields and the model, so it can run after any
// change and as often as needed. A new state field that affects the display belongs here too.
void StorageRemovalSheet::refresh()
{
    const bool counting = m_countdown.running();
    const bool synced = !m_request.syncedItems().empty();
    m_title->setText(qs(RemovalSheetTexts::title(m_request, m_permanently)));
    m_explanation->setText(qs(RemovalSheetTexts::explanation(m_request, m_permanently)));
    if (m_cloudCard) {
        m_cloudMessage->setText(qs(RemovalSheetTexts::cloudMessage(m_request, m_permanently)));
        const auto bullets = RemovalSheetTexts::cloudBullets(m_request, m_permanently);
        // Bounded by both counts, since the labels were counted for a removal that is not
        // permanent and the texts are for the current choice.
        for (size_t i = 0; i < m_cloudBullets.size() && i < bullets.size(); ++i)
            m_cloudBullets[i]->setText(qs(bullets[i]));
        m_cloudBox->setEnabled(!m_working);
        if (m_cloudBox->isChecked() != m_acknowledgedCloud)
            m_cloudBox->setChecked(m_acknowledgedCloud);
    }
    if (m_runningApp) {
        m_runningText->setText(qs(RemovalSheetTexts::runningNotice(*m_runningApp)));
        m_runningNotice->show();
    } else {
        m_runningNotice->hide();
    }
    if (m_permanentBox) {
        m_permanentBox->setEnabled(!m_working && !counting);
        // Setting the box emits toggled(), but setPermanently() then finds the value unchanged and
        // stops there.
        if (m_permanentBox->isChecked() != m_permanently)
            m_permanentBox->setChecked(m_permanently);
    }
    m_busy->setVisible(m_working);
    m_timerSymbol->setVisible(counting && !m_working);
    if (m_working) {
        m_status->setText(qs(RemovalSheetTexts::workingText(m_permanently)));
        m_status->setColor(std::nullopt);
        // One label serves both the working text and the countdown, so both branches set colour
        // and font; otherwise the countdown's bold red would carry over into the working text.
        m_status->setFont(kitFont(textScaled(11)));
        m_status->show();
    } else if (counting) {
        // Reads the seconds without a check, which rests on the countdown holding a value while it
        // runs.
        m_status->setText(qs(RemovalSheetTexts::countdownText(*m_countdown.secondsLeft())));
        m_status->setColor(Palette::hot());
        m_status->setFont(kitFont(textScaled(12), QFont::DemiBold));
        m_status->show();
    } else {
        m_status->hide();
    }
    m_cancel->setText(counting ? QStringLiteral("Stop") : QStringLiteral("Cancel"));
    m_cancel->setEnabled(!m_working);
    // Buttons read "&" as a mnemonic just as checkboxes do: "A & B" has to be passed as "A && B".
    m_confirm->setText(checkboxText(RemovalSheetTexts::confirmTitle(m_request, m_permanently)));
    // This is the gate that confirm() tests. With synced items it stays shut until the
    // acknowledgement is ticked, even when the model is idle; a scan or another removal shuts it
    // as well, and the two model signals bring the sheet back here when that changes.
    m_confirm->setEnabled(!m_working && !counting && !m_storage.scanning() && !m_storage.removalBusy()
        && (!synced || m_acknowledgedCloud));
    // Starts from a fresh button's palette, so that the red goes away when the permanent choice is
    // taken back; the button's own palette would still hold it.
    QPalette tint = QPushButton().palette();
    if (synced || m_permanently) {
        tint.setColor(QPalette::Button, Palette::hot().resolve(this));
        tint.setColor(QPalette::ButtonText, Qt::white);
    }
    m_confirm->setPalette(tint);
}

} // namespace tarnel
