/*
 * Shows a running scan, the wait after a cancelled read and a dismissible message as stacked
 * cards. The constructor builds all the cards once; from then on showFacts turns a set of facts
 * into a ScanStatusLook and shows, hides and fills the cards from it. With a model, a watch on its
 * signals calls showFacts with fresh facts; without one, the owner of the widget calls it.
 * Dismissing runs the other way: it clears the model's message, and the card follows when
 * showFacts next runs.
 */
#include "ui/storage/StorageScanStatus.h"

#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/storage/ScanProgressBar.h"
#include "ui/storage/StorageWatch.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace tarnel {

namespace {

// A small turning arc for a scan that has no expected count yet; it turns only while shown.
class StatusSpinner : public QWidget {
public:
    StatusSpinner()
    {
        setFixedSize(16, 16);
        // Integer division gives 33 ms, and 30 steps of 12 degrees make a full turn, so one turn
        // takes about 990 ms.
        m_timer.setInterval(1000 / 30);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The remainder keeps the angle within 0 to 359: from 348 the next step lands on 0.
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    // The timer is tied to show and hide, so a hidden card does not wake the event loop thirty
    // times a second.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::secondaryText().resolve(this), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // makes the arc turn clockwise: after one tick it starts at -192. The span of 270 degrees
        // leaves a quarter open, which is what makes the turning visible. The inset of 2 keeps the
        // 2 wide pen inside the 16 by 16 square.
        painter.drawArc(QRectF(2, 2, 12, 12), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// Colour and pixel ratio come from the owner because the new label has no parent yet. The picture
// is drawn once, here; the layout the label is added to gives it its parent.
QLabel* symbolLabel(const char* symbol, const DynamicColor& color, QWidget* owner, double size)
{
    auto label = new QLabel;
    label->setPixmap(Symbols::pixmap(symbol, color.resolve(owner), size, owner->devicePixelRatioF()));
    label->setAlignment(Qt::AlignTop);
    return label;
}

} // namespace

StorageScanStatus::StorageScanStatus(StorageModel* storage, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // The scanning card.
    auto scanning = new QWidget;
    auto scanningColumn = new QVBoxLayout(scanning);
    scanningColumn->setContentsMargins(0, 0, 0, 0);
    scanningColumn->setSpacing(10);
    auto top = new QHBoxLayout;
    top->setSpacing(12);
    m_spinner = new StatusSpinner;
    top->addWidget(m_spinner, 0, Qt::AlignVCenter);
    auto texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new LineText({}, 12, QFont::DemiBold);
    m_title->setMonospaced(false);
    texts->addWidget(m_title);
    m_name = new LineText({}, 11, QFont::Normal, Palette::secondaryText());
    // Cutting in the middle keeps both ends of a long name readable, and the tip holds the full
    // text.
    m_name->setCut(LineText::Cut::middle);
    m_name->setFullTextTip(true);
    texts->addWidget(m_name);
    top->addLayout(texts, 1);
    // Percentage and time sit in one widget so that showFacts can hide both with a single call and
    // the texts on the left get the room.
    m_rightColumn = new QWidget;
    auto right = new QVBoxLayout(m_rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(3);
    m_percent = new LineText({}, 15, QFont::DemiBold);
    m_percent->setCut(LineText::Cut::never);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(m_percent, 0, Qt::AlignRight);
    m_time = new LineText({}, 11, QFont::Normal, Palette::secondaryText());
    m_time->setCut(LineText::Cut::never);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(m_time, 0, Qt::AlignRight);
    top->addWidget(m_rightColumn);
    scanningColumn->addLayout(top);
    m_bar = new ScanProgressBar;
    scanningColumn->addWidget(m_bar);
    m_stall = new KitLabel(QString::fromUtf8(ScanStallText), 11, QFont::Normal, Palette::secondaryText());
    m_stall->setWordWrap(true);
    scanningColumn->addWidget(m_stall);
    m_scanningCard = new Card(14, std::nullopt, scanning);
    layout->addWidget(m_scanningCard);

    // The cancelled-read card.
    auto cancelled = new QWidget;
    auto cancelledColumn = new QVBoxLayout(cancelled);
    cancelledColumn->setContentsMargins(0, 0, 0, 0);
    cancelledColumn->setSpacing(8);
    auto cancelledTitle = new QHBoxLayout;
    cancelledTitle->setSpacing(6);
    cancelledTitle->addWidget(symbolLabel("clock", Palette::secondaryText(), this, 13));
    cancelledTitle->addWidget(new KitLabel(QString::fromUtf8(CancelledReadTitle), 12, QFont::DemiBold), 1);
    cancelledColumn->addLayout(cancelledTitle);
    auto cancelledText = new KitLabel(QString::fromUtf8(CancelledReadText), 11, QFont::Normal, Palette::secondaryText());
    cancelledText->setWordWrap(true);
    cancelledColumn->addWidget(cancelledText);
    m_cancelledName = new LineText({}, 11, QFont::Normal, Palette::secondaryText());
    m_cancelledName->setCut(LineText::Cut::middle);
    m_cancelledName->setFullTextTip(true);
    cancelledColumn->addWidget(m_cancelledName);
    m_cancelledCard = new Card(14, std::nullopt, cancelled);
    layout->addWidget(m_cancelledCard);

    // The message card.
    auto message = new QWidget;
    auto messageRow = new QHBoxLayout(message);
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(12);
    messageRow->addWidget(symbolLabel("info.circle", Palette::disk(), this, 14), 0, Qt::AlignTop);
    m_message = new KitLabel({}, 12);
    m_message->setWordWrap(true);
    // Lets the user select and copy the message.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageRow->addWidget(m_message, 1);
    auto dismiss = new QToolButton;
    dismiss->setAutoRaise(true);
    dismiss->setIcon(QIcon(Symbols::pixmap("xmark", Palette::secondaryText().resolve(this), 10, devicePixelRatioF())));
    dismiss->setAccessibleName(QStringLiteral("Dismiss status"));
    dismiss->setToolTip(QStringLiteral("Dismiss status"));
    dismiss->setCursor(Qt::PointingHandCursor);
    connect(dismiss, &QToolButton::clicked, this, [this] { dismissMessage(); });
    messageRow->addWidget(dismiss, 0, Qt::AlignTop);
    m_messageCard = new Card(14, std::nullopt, message);
    layout->addWidget(m_messageCard);

    // m_storage is dereferenced by the watch's callback, so the watch exists only when there is a
    // model. Both branches end in showFacts, which touches widgets of all three cards and
    // therefore has to come after they are built.
    if (m_storage) {
        m_watch = new StorageWatch(this, [this] { showFacts(ScanStatusFacts::of(*m_storage)); });
        // A change announced by a signal outside this list does not refresh the cards by itself,
        // so a new fact taken from the model needs its signal added here.
        for (Signal<>* signal : { &storage->scanningChanged(), &storage->scanFinishingChanged(),
                 &storage->scanWaitingForSystemChanged(), &storage->scanningNameChanged(), &storage->visitedChanged(),
                 &storage->scanExpectedChanged(), &storage->scanRemainingChanged(), &storage->removalMessageChanged() })
            m_watch->follow(*signal);
        // The watch reports changes only, so the state the model already has is shown once by
        // hand.
        showFacts(ScanStatusFacts::of(*m_storage));
    } else {
        showFacts({});
    }
}

// Scanning and cancelled read exclude each other, since both come from the one card value, while
// the message is independent and can stand below either of them.
void StorageScanStatus::showFacts(const ScanStatusFacts& facts)
{
    m_look = ScanStatusLook::of(facts);
    const bool scanning = m_look.card == ScanStatusLook::Card::scanning;
    m_scanningCard->setVisible(scanning);
    m_cancelledCard->setVisible(m_look.card == ScanStatusLook::Card::cancelledRead);
    m_messageCard->setVisible(m_look.message.has_value());
    // Hiding the whole widget, and not just its cards, makes the surrounding layout give its space
    // away when nothing applies.
    setVisible(scanning || m_look.card == ScanStatusLook::Card::cancelledRead || m_look.message);
    // These widgets are left alone outside a scan; they keep their last values inside the hidden
    // card and are all set again when the next scan shows.
    if (scanning) {
        m_spinner->setVisible(m_look.spinner);
        m_title->setText(m_look.title);
        m_name->setText(m_look.name);
        // An empty percentage hides the time line too, whatever its text, because both live in
        // this column.
        m_rightColumn->setVisible(!m_look.percent.isEmpty());
        m_percent->setText(m_look.percent);
        m_time->setText(m_look.timeLine);
        m_bar->setVisible(m_look.bar.has_value());
        // The fraction is read only when there is one; without it the bar is hidden and keeps its
        // old value.
        if (m_look.bar)
            m_bar->setFraction(*m_look.bar);
        m_stall->setVisible(m_look.stallWarning);
    }
    // Set for any card, as the label can only be seen while the cancelled card is shown.
    m_cancelledName->setText(m_look.name);
    if (m_look.message)
        m_message->setText(*m_look.message);
}

void StorageScanStatus::setReduceMotion(bool reduce)
{
    m_bar->setReduceMotion(reduce);
}

// With a model, the message is cleared at its source, otherwise the next showFacts would bring the
// card back. Without one, only the card is hidden: m_look keeps the message, and a later showFacts
// that carries one shows the card again.
void StorageScanStatus::dismissMessage()
{
    if (m_storage) {
        m_storage->setRemovalMessage(std::nullopt);
        return;
    }
    m_messageCard->hide();
}

} // namespace tarnel
