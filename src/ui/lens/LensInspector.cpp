/*
 * Shows details of one thing at a time: nothing, the unaccounted amount, or an item of the map.
 * Each show method first empties the whole layout and then builds new widgets, so no state is
 * carried from one item to the next. The buttons act through callbacks the owner sets; these are
 * tested at the moment of the click, so they may be set after the card is built, and one left
 * unset makes its button do nothing. An item's texts and permissions arrive ready-made, and the
 * card only decides which to show.
 */
#include "ui/lens/LensInspector.h"

#include "ui/kit/IconBadge.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/storage/StorageFileIcons.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tarnel {

namespace {

class LensColorBar : public QWidget {
public:
    explicit LensColorBar(QColor color)
        : m_color(color)
    {
        setFixedSize(5, 42);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(rect(), 3, 3);
    }

private:
    QColor m_color;
};

// Plain text is forced because names and messages can hold characters such as < and &, which a
// label might otherwise read as markup.
KitLabel* lensWrapped(const std::string& text, double points, QFont::Weight weight, std::optional<DynamicColor> color)
{
    auto label = new KitLabel(QString::fromStdString(text), points, weight, color);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* lensButton(const QString& text)
{
    auto button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LensInspector::LensInspector(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    // The screen may keep the card taller than its item: the room goes below.
    m_layout->setAlignment(Qt::AlignTop);
}

namespace {

// Empties a layout at every depth: a widget in a nested layout (the headline inside the header) would
// otherwise stay on screen under the next item's.
void emptyInspectorLayout(QLayout* layout)
{
    // takeAt() hands over the item, but deleting an item does not delete its widget, so the widget
    // is dealt with first. Deletion is deferred because a click on one of these buttons may lead
    // to this very call, and the button must survive until its handler returns.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide(); // gone from the layout now, deleted later
            w->deleteLater();
        }
        // A nested layout is its own layout item: it is emptied here and then freed by the delete
        // below, so it must not be used after that.
        if (QLayout* inner = item->layout())
            emptyInspectorLayout(inner);
        delete item;
    }
}

} // namespace

void LensInspector::clear()
{
    emptyInspectorLayout(m_layout);
}

void LensInspector::showNothing()
{
    clear();
    m_layout->addWidget(lensWrapped("Point at a ring or a row to see what it holds.", 11, QFont::Normal,
        Palette::secondaryText()));
}

// Built without a path or any file action, since the amount belongs to no file. The only button
// asks the owner to explain the figure.
void LensInspector::showUnaccounted(const LensUnaccountedItem& item)
{
    clear();
    auto title = new KitLabel(QStringLiteral("Not accounted for"), 14, QFont::DemiBold, Palette::fair());
    m_layout->addWidget(title);
    auto amount = new KitLabel(QString::fromStdString(item.amount), 20, QFont::DemiBold);
    m_layout->addWidget(amount);
    m_layout->addWidget(lensWrapped("Used space outside the measured files. Access gaps, snapshots, exclusions, and "
                                    "filesystem overhead can contribute.",
        11, QFont::Normal, Palette::secondaryText()));
    auto why = lensButton(QStringLiteral("Why space differs\u2026"));
    connect(why, &QPushButton::clicked, this, [this] {
        if (explain)
            explain();
    });
    auto row = new QHBoxLayout;
    row->addWidget(why);
    row->addStretch(1);
    m_layout->addLayout(row);
    m_layout->addWidget(lensWrapped("Inspection only \u00b7 this is not a file and cannot be added to Selected files.",
        10, QFont::Normal, Palette::tertiaryText()));
}

// Builds the card from top to bottom: header, path, allocation, state, warnings, then actions.
// Empty strings and unset optionals leave their row out, so the card's height varies with the
// item.
void LensInspector::showItem(const LensInspectorItem& item)
{
    clear();
    auto header = new QHBoxLayout;
    header->setSpacing(10);
    if (item.color)
        header->addWidget(new LensColorBar(*item.color));
    // The item's own icon: its file type's, once known, else a folder or a plain document.
    QIcon own = item.isDirectory || item.canReveal ? StorageFileIcons::shared().icon(item.path) : QIcon();
    // Icons are tried in three steps: the item's own, then the desktop theme's folder or text
    // icon, then a drawn badge if the theme has neither. A file that cannot be revealed starts at
    // the second step.
    if (own.isNull())
        own = QIcon::fromTheme(item.isDirectory ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    if (!own.isNull()) {
        auto icon = new QLabel;
        icon->setPixmap(own.pixmap(28, 28));
        icon->setFixedSize(28, 28);
        header->addWidget(icon);
    } else {
        header->addWidget(new IconBadge(item.isDirectory ? "folder" : "doc", Palette::disk(), 28));
    }
    auto headline = new QVBoxLayout;
    headline->setSpacing(3);
    auto title = lensWrapped(item.title, 14, QFont::DemiBold, std::nullopt);
    // Replaces the text given above, keeping that label's plain format and wrapping, so the title
    // goes through the same storageShownPath() as the path below.
    title->setText(breakableWords(storageShownPath(item.title)));
    headline->addWidget(title);
    headline->addWidget(new KitLabel(QString::fromStdString(item.sizeText), 20, QFont::DemiBold));
    if (!item.caption.empty())
        headline->addWidget(new KitLabel(QString::fromStdString(item.caption), 10, QFont::Normal, Palette::secondaryText()));
    header->addLayout(headline, 1);
    m_layout->addLayout(header);
    auto path = new KitLabel(storageShownPath(item.path), 10, QFont::Normal, Palette::secondaryText());
    path->setTextFormat(Qt::PlainText);
    // Cutting in the middle keeps both the start of the path and the file name in view; the
    // tooltip holds the whole path.
    path->setElided(true);
    path->setElideMode(Qt::ElideMiddle);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setToolTip(plainToolTip(storageShownPath(item.path)));
    m_layout->addWidget(path);
    // A shared copy is explained in one of two ways. With an allocation line, the note says the
    // data is counted under another file; without one, only a folder gets a note, about the copies
    // it holds.
    if (!item.allocationLine.empty()) {
        m_layout->addWidget(lensWrapped(item.allocationLine, 11, QFont::Normal, Palette::secondaryText()));
        if (item.sharedCopy)
            m_layout->addWidget(lensWrapped("Shared copy \u00b7 its allocated data is counted under another file in "
                                            "this scan.",
                11, QFont::Normal, Palette::secondaryText()));
    } else if (item.sharedCopy && item.isDirectory) {
        m_layout->addWidget(lensWrapped("Holds hard links or reflinked copies of files elsewhere in this scan: their "
                                        "data is counted there, so its size on disk here leaves it out.",
            11, QFont::Normal, Palette::secondaryText()));
    }
    // A restricted item's state has a colour of its own, so it stands apart from the other states.
    if (!item.stateText.empty())
        m_layout->addWidget(lensWrapped(item.stateText, 11, QFont::DemiBold,
            item.restricted ? Palette::dynamicColor(0xBF5AF2, 0xAF52DE) : Palette::fair()));
    if (!item.syncWarning.empty())
        m_layout->addWidget(lensWrapped(item.syncWarning, 11, QFont::Bold, Palette::hot()));
    if (!item.hint.empty())
        m_layout->addWidget(lensWrapped(item.hint, 11, QFont::Normal, Palette::secondaryText()));
    auto buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The handlers run long after this call, when `item` may be gone, so they capture copies of
    // the path and link.
    const std::string p = item.path;
    if (item.isFolder && item.canOpen) {
        auto b = lensButton(QStringLiteral("Open"));
        connect(b, &QPushButton::clicked, this, [this, p] { if (open) open(p); });
        buttons->addWidget(b);
    }
    if (item.canPreview) {
        auto b = lensButton(QStringLiteral("Preview"));
        b->setToolTip(QStringLiteral("Preview \u00b7 Space"));
        connect(b, &QPushButton::clicked, this, [this, p] { if (preview) preview(p); });
        buttons->addWidget(b);
    }
    if (item.canReveal) {
        auto b = lensButton(QStringLiteral("Show in Files"));
        connect(b, &QPushButton::clicked, this, [this, p] { if (reveal) reveal(p); });
        buttons->addWidget(b);
    }
    if (item.webLink) {
        auto b = lensButton(QStringLiteral("Open on the Web"));
        const std::string link = *item.webLink;
        connect(b, &QPushButton::clicked, this, [this, link] { if (openWeb) openWeb(link); });
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    m_layout->addLayout(buttons);
    // No title means no selection button at all, while selectionEnabled only greys it out. The
    // title is fixed when the card is built, so after a toggle the owner has to show the item
    // again for it to change.
    if (item.selectionTitle) {
        auto b = lensButton(QString::fromStdString(*item.selectionTitle));
        b->setEnabled(item.selectionEnabled);
        connect(b, &QPushButton::clicked, this, [this, p] { if (toggleSelection) toggleSelection(p); });
        auto row = new QHBoxLayout;
        row->addWidget(b);
        row->addStretch(1);
        m_layout->addLayout(row);
    }
}

} // namespace tarnel
