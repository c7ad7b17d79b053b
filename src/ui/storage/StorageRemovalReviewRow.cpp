/*
 * Lays out one item of a removal for review and, for a whole folder, adds a button that opens its
 * contents as a read-only tree. The header is fixed at construction. Opening goes from
 * setExpanded() to loadTree(), which builds the index in the background, and then to showTree(),
 * which puts the view in place of a progress bar. m_building, m_tree and m_view mark how far this
 * has come, so closing and reopening the row repeats no step.
 */
#include "ui/storage/StorageRemovalReviewRow.h"

#include "base/Utf8.h"
#include "model/Format.h"
#include "storage/SyncServices.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/storage/RemovalSheetTexts.h"
#include "ui/storage/ReviewTreeModel.h"
#include "ui/storage/StorageWork.h"
#include "ui/storage/SymbolGlyph.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

#include <sys/stat.h>

namespace tarnel {
namespace {

// A name may hold a line break or other controls: each shows as U+FFFD, so no name can pass
// for another on two lines in the list of what goes.
QString itemName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return QString::fromStdString(terminalSafe(path.substr(slash == std::string::npos ? 0 : slash + 1)));
}

} // namespace

StorageRemovalReviewRow::StorageRemovalReviewRow(StorageItem item, QWidget* parent)
    : QWidget(parent)
    , m_item(std::move(item))
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto header = new QHBoxLayout;
    header->setSpacing(9);
    header->addWidget(new SymbolGlyph(symbol(), 13, Palette::secondaryText()), 0, Qt::AlignTop);
    auto texts = new QVBoxLayout;
    texts->setSpacing(3);
    // A long name is cut in its middle, so the size beside it stays in view: the whole
    // path, wrapped, follows below it.
    auto name = new KitLabel(itemName(m_item.url), 12, QFont::DemiBold);
    name->setElided(true);
    name->setElideMode(Qt::ElideMiddle);
    name->setToolTip(itemName(m_item.url));
    texts->addWidget(name);
    if (!m_item.syncServices.empty()) {
        auto warning = new QHBoxLayout;
        warning->setSpacing(4);
        warning->addWidget(new SymbolGlyph("exclamationmark.triangle.fill", 11, Palette::hot()));
        warning->addWidget(new KitLabel(QString::fromStdString(RemovalSheetTexts::syncWarning(m_item)), 11, QFont::Bold,
            Palette::hot()), 1);
        texts->addLayout(warning);
    }
    const QString shownPath = QString::fromStdString(terminalSafe(cloudDisplayPath(m_item.url)));
    auto path = new KitLabel(shownPath, 11, QFont::Normal, Palette::secondaryText());
    path->setWordWrap(true);
    // A name with nowhere to wrap (250 letters) is cut at the row's edge rather than widening
    // the sheet past its side; the whole path is in the help.
    path->setMinimumWidth(1);
    path->setToolTip(shownPath.toHtmlEscaped());
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(path);
    if (m_item.explorerFolder)
        texts->addWidget(new KitLabel(QString::fromStdString(RemovalSheetTexts::wholeFolderLine(m_item)), 10,
            QFont::Normal, Palette::secondaryText()));
    header->addLayout(texts, 1);
    auto size = new LineText(QString::fromStdString(bytesText(double(m_item.bytes), true)), 11);
    size->setMonospaced(true);
    size->setCut(LineText::Cut::never);
    header->addWidget(size, 0, Qt::AlignTop);
    column->addLayout(header);

    // Other items end here with m_toggle and m_contents still null, which is why setExpanded()
    // checks explorerFolder before it uses them.
    if (!m_item.explorerFolder)
        return;
    m_toggle = new QPushButton(QStringLiteral("Review folder contents"));
    m_toggle->setFont(kitFont(textScaled(11)));
    m_toggle->setAccessibleName(QStringLiteral("Review contents of ") + itemName(m_item.url));
    m_toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_contents = new QStackedWidget;
    auto busy = new QProgressBar;
    // An empty range makes the bar show activity without a percentage, as the length of the build
    // is not known.
    busy->setRange(0, 0);
    busy->setMaximumWidth(120);
    busy->setMaximumHeight(8);
    busy->setTextVisible(false);
    // Added first, so this is the page in view until showTree() switches to the tree.
    m_contents->addWidget(busy);
    m_contents->hide();
    column->addWidget(m_contents);
}

// Goes by the mode recorded in the item, without asking the disk again. A folder that is not an
// explorerFolder still gets the folder symbol.
std::string StorageRemovalReviewRow::symbol() const
{
    return S_ISDIR(m_item.stamp.mode) ? "folder.fill" : "doc.fill";
}

// Closing only hides the contents: a running build goes on, and a finished tree and its view are
// kept. A call that changes nothing, or that comes for an item without reviewable contents,
// returns early.
void StorageRemovalReviewRow::setExpanded(bool expanded)
{
    if (!m_item.explorerFolder || expanded == m_expanded)
        return;
    m_expanded = expanded;
    const QString name = itemName(m_item.url);
    m_toggle->setText(expanded ? QStringLiteral("Hide folder contents") : QStringLiteral("Review folder contents"));
    // The visible label leaves out which folder is meant, so the accessible name adds it;
    // otherwise several rows would sound alike.
    m_toggle->setAccessibleName((expanded ? QStringLiteral("Hide") : QStringLiteral("Review")) + QStringLiteral(" contents of ") + name);
    m_contents->setVisible(expanded);
    if (expanded)
        loadTree();
}

// Has three cases: a finished tree is shown at once, a running build is left to finish, and
// otherwise a build starts. Opening, closing and opening again during one build leaves m_builds at
// 1.
void StorageRemovalReviewRow::loadTree()
{
    if (m_tree) {
        showTree();
        return;
    }
    if (m_building)
        return;
    m_building = true;
    ++m_builds;
    // The item is copied into the work, so the build does not read this widget's members from
    // another thread.
    runOffMain(
        this, [item = m_item] { return std::make_shared<const StorageTreeIndex>(StorageTreeIndex::build(item)); },
        [this](std::shared_ptr<const StorageTreeIndex> tree) {
            // Kept even when the row closed meanwhile: the next opening shows it at once.
            m_building = false;
            m_tree = std::move(tree);
            showTree();
        });
}

// Needs m_tree to be set. It makes the view once; later calls find m_view and return. It may run
// while the row is closed, since the view then goes into a stack that is hidden.
void StorageRemovalReviewRow::showTree()
{
    if (m_view)
        return;
    m_view = new QTreeView;
    // The model is a child of the view and goes with it, and it shares the index with this row
    // instead of copying it.
    m_view->setModel(new ReviewTreeModel(m_tree, m_item.url, m_view));
    m_view->setHeaderHidden(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row for all of them, which matters in a folder with many entries.
    m_view->setUniformRowHeights(true);
    // Without this the size column, being last, would take the spare width that the name column is
    // meant to have.
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_view->setFont(kitFont(textScaled(11)));
    // Counts the top-level rows: 3 give a height of 4 lines, 40 give 11, and an empty folder gets
    // the minimum of 2. With a font 14 pixels high, 4 lines make 4 * (14 + 6) = 80 pixels.
    // Anything beyond that scrolls.
    const int rows = std::min(m_view->model()->rowCount(), 10);
    m_view->setFixedHeight(std::max(2, rows + 1) * (QFontMetrics(m_view->font()).height() + 6));
    m_contents->addWidget(m_view);
    // Adding a page does not bring it to the front, so the progress bar would stay in view without
    // this.
    m_contents->setCurrentWidget(m_view);
}

} // namespace tarnel
