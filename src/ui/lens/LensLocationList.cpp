/*
 * Builds the page on which a disk or folder is picked for scanning: running and finished
 * background scans, disks, shortcuts, pinned folders and an optional cloud section. A rebuild
 * describes the whole page again from the storage model, the volumes and the places, but each
 * piece is looked up under a key made of what it shows, so unchanged widgets are used again and
 * changed ones are made new. Rows go into cards, cards into the page, and whatever the new page
 * did not claim is hidden and deleted. Clicks go to the storage model or to the owner's callbacks.
 * A value that affects a row must be part of its key, or the row goes stale.
 */
#include "ui/lens/LensLocationList.h"

#include "model/Format.h"
#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/kit/DateTexts.h"
#include "ui/kit/Divider.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"
#include "ui/lens/LensPanelText.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDateTime>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace tarnel {

namespace {

// One factory shared by all lists of the process. Being local to the function, it is constructed
// on first use, so it can be set at any point of start-up.
std::function<QWidget*(StorageModel&)>& lensCloudSectionFactory()
{
    static std::function<QWidget*(StorageModel&)> factory;
    return factory;
}

// A row of a location card: the whole padded rectangle is the click target.
class LensRowButton : public QAbstractButton {
public:
    explicit LensRowButton(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent relies
        // on to show and remove the background.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A plain QAbstractButton does not take its size from its children, so the layout is asked.
    // The fixed numbers serve until a layout is set.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 40); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(100, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse() || !isEnabled())
            return;
        QPainter p(this);
        p.fillRect(rect(), Palette::hoverBackground().resolve(this));
    }
};

QWidget* lensDivider(int inset)
{
    auto holder = new QWidget;
    auto layout = new QHBoxLayout(holder);
    layout->setContentsMargins(inset, 0, 0, 0);
    auto line = makeDivider();
    layout->addWidget(line);
    return holder;
}

// The row, then a divider inset to the text unless it is the last of its card.
QWidget* lensRowWithDivider(QWidget* row, bool last)
{
    if (last)
        return row;
    auto holder = new QWidget;
    auto layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(row);
    layout->addWidget(lensDivider(58));
    return holder;
}

// The fields a widget shows, joined into the key it is kept under.
std::string keyOf(std::initializer_list<std::string> fields)
{
    std::string key;
    for (const std::string& field : fields) {
        key += field;
        key += '\x1f';
    }
    return key;
}

// Puts `widgets` in `layout` in that order (then a stretch, when asked), unless they are there
// already: a layout filled again lays its widgets out again.
void fillLayout(QBoxLayout* layout, const std::vector<QWidget*>& widgets, bool stretch)
{
    // Seven widgets with a stretch must give a count of 8. The count is compared first, so itemAt
    // below stays within the layout.
    bool same = layout->count() == int(widgets.size()) + int(stretch);
    for (int i = 0; same && i < int(widgets.size()); ++i)
        same = layout->itemAt(i)->widget() == widgets[size_t(i)];
    if (same)
        return;
    // Deletes the layout items, not the widgets in them. Those stay children of their parent until
    // they are added again here, moved to another card or deleted by rebuild.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    if (stretch)
        layout->addStretch(1);
}

// A button at its natural width, at the leading edge of a full-width row.
QWidget* atLeadingEdge(QWidget* button)
{
    auto holder = new QWidget;
    auto row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button);
    row->addStretch(1);
    return holder;
}

KitLabel* lensText(const std::string& text, double points, QFont::Weight weight, std::optional<DynamicColor> color)
{
    auto label = new KitLabel(QString::fromStdString(text), points, weight, color);
    // Titles can contain file names, and plain text keeps a name such as <b> from being read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Menus take a single ampersand as the mark of a shortcut key and hide it. Doubled, it is shown:
// R&D becomes R&&D here and reads R&D in the menu.
QString menuItemText(const std::string& text)
{
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Takes effect at the next rebuild. The constructor already builds the page, so a factory set
// after that is missing from the first one.
void LensLocationList::setCloudSectionFactory(std::function<QWidget*(StorageModel&)> factory)
{
    lensCloudSectionFactory() = std::move(factory);
}

LensLocationList::LensLocationList(StorageModel& storage, Places places, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
    , m_places(std::move(places))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);
    rebuild();
}

void LensLocationList::setVolumes(std::vector<ResolvedVolume> volumes)
{
    // Equal volumes change nothing on the page, so a repeated report of the same disks costs no
    // rebuild.
    if (volumes == m_volumes)
        return;
    m_volumes = std::move(volumes);
    rebuild();
}

// Gives the text and symbol that replace a row's usual trailing mark while its path has a
// background scan. The path must equal the scan's root exactly, and the first match counts. No
// match gives nothing, and the row falls back to its own mark.
std::optional<std::pair<std::string, std::string>> LensLocationList::backgroundStatus(const std::string& path) const
{
    for (const auto& scan : m_storage.lensBackgroundScans()) {
        if (scan.root != path)
            continue;
        switch (scan.state) {
        case LensBackgroundScan::State::scanning:
            return std::pair<std::string, std::string> { std::to_string(scan.visited) + " items\u2026", "clock" };
        case LensBackgroundScan::State::queued:
            return std::pair<std::string, std::string> { "Queued", "clock" };
        case LensBackgroundScan::State::ready:
            // A finished scan can be opened only while no other scan is in front, so the wording
            // depends on isIdle and not on this scan alone.
            return std::pair<std::string, std::string> { m_storage.isIdle() ? "View Scan" : "Ready",
                "checkmark.circle.fill" };
        case LensBackgroundScan::State::failed:
            return std::pair<std::string, std::string> { "Scan again", "exclamationmark.triangle" };
        }
    }
    return std::nullopt;
}

// Works out the texts and states first, then makes the key from them, and builds widgets only if
// no row with that key exists. The maker captures copies, so it does not depend on the volume
// passed in.
QWidget* LensLocationList::driveRow(const ResolvedVolume& resolved, bool last)
{
    const VolumeInfo& v = resolved.volume;
    const std::string title = locationTitle(resolved.resolvedPath, nullptr, { resolved });
    const std::string available = bytesText(double(v.available), true) + " available";
    const int64_t used = v.usedBytes();
    const double fraction = v.usedShare();
    const std::string usage = bytesText(double(used), true) + " used of " + bytesText(double(v.total), true);
    const auto status = backgroundStatus(resolved.resolvedPath);
    // Only a scan that opening the disk would really bring back (disks open with hidden items).
    const bool resumable = m_storage.canReuseRememberedLens(resolved.resolvedPath, true);
    // A background scan's status takes precedence over a remembered scan: a disk with both shows,
    // for example, Queued and not Resume Scan.
    const std::string trailing = status ? status->first : (resumable ? "Resume Scan" : "Scan Disk");
    const std::string trailingSymbol
        = status ? status->second : (resumable ? "clock.arrow.circlepath" : "arrow.right.circle.fill");
    const std::string symbol = driveSymbol(v);
    const std::string accessible = (resumable ? "Resume " : "Scan ") + v.name + ", " + available;
    const bool enabled = !m_storage.removalBusy();
    const std::string path = resolved.resolvedPath;
    // The share enters with six decimals, so on a disk of 1 TB the last digit stands for 1 MB. A
    // smaller change can leave the key as it was and the row in place.
    const std::string key = keyOf({ "drive", path, title, available, std::to_string(fraction), usage, trailing,
        trailingSymbol, symbol, accessible, enabled ? "1" : "0", last ? "1" : "0" });
    return kept(key, [=, this] {
        auto button = new LensRowButton;
        auto row = new QHBoxLayout(button);
        row->setContentsMargins(18, 18, 18, 18);
        row->setSpacing(14);
        row->addWidget(new IconBadge(symbol, Palette::disk(), 20), 0, Qt::AlignTop);
        auto column = new QVBoxLayout;
        column->setSpacing(8);
        auto nameLine = new QHBoxLayout;
        auto name = new LineText(QString::fromStdString(title), 15, QFont::DemiBold);
        name->setCut(LineText::Cut::middle);
        nameLine->addWidget(name, 1);
        nameLine->addWidget(lensText(available, 12, QFont::Normal, Palette::secondaryText()));
        column->addLayout(nameLine);
        column->addWidget(new MeterBar(fraction, Palette::disk(), 6));
        auto usageLine = new QHBoxLayout;
        usageLine->addWidget(lensText(usage, 11, QFont::Normal, Palette::secondaryText()));
        usageLine->addStretch(1);
        usageLine->addWidget(
            lensSymbolLabel(trailingSymbol, QString::fromStdString(trailing), 12, Palette::fair(), QFont::DemiBold));
        column->addLayout(usageLine);
        row->addLayout(column, 1);
        button->setAccessibleName(QString::fromStdString(accessible));
        button->setEnabled(enabled);
        connect(button, &QAbstractButton::clicked, this, [this, path] {
            if (openLocation)
                openLocation(path, true);
        });
        return lensRowWithDivider(button, last);
    });
}

// Serves shortcuts, pinned folders and the Computer row alike. As the symbol is part of the key, a
// folder that is both a shortcut and pinned gets two separate widgets when the symbols differ.
QWidget* LensLocationList::locationRow(const std::string& symbol, const std::string& title, const std::string& path,
    bool last)
{
    const auto status = backgroundStatus(path);
    // Without a background scan the trailing mark is the arrow alone, named "Scan".
    const std::string trailing = status ? status->first : std::string();
    const std::string trailingSymbol = status ? status->second : "arrow.right";
    const bool enabled = !m_storage.removalBusy();
    const std::string key = keyOf(
        { "location", symbol, title, path, trailing, trailingSymbol, enabled ? "1" : "0", last ? "1" : "0" });
    return kept(key, [=, this] {
        auto button = new LensRowButton;
        auto row = new QHBoxLayout(button);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        row->addWidget(new IconBadge(symbol, Palette::disk(), 20));
        auto column = new QVBoxLayout;
        column->setSpacing(3);
        column->addWidget(lensText(title, 13, QFont::DemiBold, std::nullopt));
        auto pathLine = new LineText(QString::fromStdString(path), 11, QFont::Normal, Palette::secondaryText());
        pathLine->setCut(LineText::Cut::middle);
        column->addWidget(pathLine);
        row->addLayout(column, 1);
        auto mark = lensSymbolLabel(trailingSymbol, QString::fromStdString(trailing), 12, Palette::fair(), QFont::DemiBold);
        // An arrow alone gives a screen reader nothing to say, so it gets a name. With a status,
        // the visible text does that job.
        if (trailing.empty())
            mark->setAccessibleName(QStringLiteral("Scan"));
        row->addWidget(mark);
        button->setAccessibleName(QString::fromStdString("Scan " + title + ", " + path));
        button->setEnabled(enabled);
        connect(button, &QAbstractButton::clicked, this, [this, path] {
            if (openLocation)
                openLocation(path, false);
        });
        return lensRowWithDivider(button, last);
    });
}

// One switch picks the second line and the buttons for the scan's state; the maker then only lays
// them out. The count of visited items is part of the second line and so of the key, which means
// that a scan that has moved on gets a new row.
QWidget* LensLocationList::backgroundRow(const LensBackgroundScan& scan, bool last)
{
    const std::string title
        = locationTitle(scan.root, m_storage.shownLens() ? &*m_storage.shownLens() : nullptr, m_volumes);
    std::string second;
    bool secondFair = false;
    std::vector<std::pair<QString, bool>> buttons; // title, is View
    switch (scan.state) {
    case LensBackgroundScan::State::scanning:
        second = std::to_string(scan.visited) + " items \u00b7 " + scan.name;
        buttons = { { QStringLiteral("Cancel"), false } };
        break;
    case LensBackgroundScan::State::queued:
        // A spinning disk reads one scan at a time, so a queued scan there is waiting for its
        // turn; on other devices it is about to start.
        second = scan.device.rotational ? "Waiting for the other scan on this hard disk" : "Starting\u2026";
        buttons = { { QStringLiteral("Cancel"), false } };
        break;
    case LensBackgroundScan::State::ready: {
        // A scan without a snapshot counts as dated 0, so the time can be formed in that case too.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(scan.snapshot ? scan.snapshot->date : 0));
        second = "Ready \u00b7 scanned " + shortTimeText(when.time()).toStdString();
        buttons = { { QStringLiteral("View"), true }, { QStringLiteral("Discard"), false } };
        break;
    }
    case LensBackgroundScan::State::failed:
        second = scan.message;
        secondFair = true;
        buttons = { { QStringLiteral("Dismiss"), false } };
        break;
    }
    // Not in the key itself, and neither are the buttons: both follow from the state, which is.
    const bool busy = scan.state == LensBackgroundScan::State::scanning;
    const bool idle = m_storage.isIdle();
    const std::string id = scan.id;
    const std::string key = keyOf({ "background", id, std::to_string(int(scan.state)), title, second,
        secondFair ? "1" : "0", idle ? "1" : "0", last ? "1" : "0" });
    return kept(key, [=, this] {
        auto rowWidget = new QWidget;
        auto row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        row->addWidget(new IconBadge("internaldrive", Palette::disk(), 20));
        auto column = new QVBoxLayout;
        column->setSpacing(3);
        column->addWidget(lensText(title, 13, QFont::DemiBold, std::nullopt));
        auto secondLine = new LineText(QString::fromStdString(second), 11, QFont::Normal,
            secondFair ? Palette::fair() : Palette::secondaryText());
        secondLine->setCut(LineText::Cut::middle);
        column->addWidget(secondLine);
        row->addLayout(column, 1);
        if (busy) {
            auto progress = new QProgressBar;
            // An empty range makes the bar show movement instead of a percentage, since the total
            // number of items is not known while scanning.
            progress->setRange(0, 0);
            progress->setFixedWidth(60);
            progress->setTextVisible(false);
            row->addWidget(progress);
        }
        for (const auto& [buttonTitle, isView] : buttons) {
            auto b = new QPushButton(buttonTitle);
            if (isView) {
                // Switched once, when the row is made. The idle state is in the key, so the row is
                // replaced when the running scan starts or ends.
                b->setEnabled(idle);
                b->setToolTip(idle ? QStringLiteral("Show this scan")
                                   : QStringLiteral("Available when the current scan finishes"));
                connect(b, &QPushButton::clicked, this, [this, id] { m_storage.adoptBackgroundScan(id); });
            } else {
                // Cancel, Discard and Dismiss all make this one call; the state of the scan
                // decides which word the button carries.
                connect(b, &QPushButton::clicked, this, [this, id] { m_storage.dismissBackgroundScan(id); });
            }
            row->addWidget(b);
        }
        return lensRowWithDivider(rowWidget, last);
    });
}

// Finds the widget for a key from the last build or makes it, and books it for the build under
// way. Moving it out of m_built matters: what is left there at the end of rebuild gets deleted.
QWidget* LensLocationList::kept(std::string key, const std::function<QWidget*()>& make)
{
    // The same row twice (a folder pinned twice) gets a widget for each.
    while (m_building.count(key))
        key += '+';
    QWidget* widget = nullptr;
    if (auto found = m_built.find(key); found != m_built.end()) {
        widget = found->second;
        m_built.erase(found);
    } else {
        widget = make();
    }
    m_building.emplace(std::move(key), widget);
    return widget;
}

// The key holds the section's name and not its rows, so the card itself stays while rows come and
// go inside it. The cast relies on keys that start with \"card\" being made nowhere but here.
QWidget* LensLocationList::card(const std::string& section, const std::vector<QWidget*>& rows)
{
    auto made = static_cast<Card*>(kept(keyOf({ "card", section }), [] {
        auto content = new QWidget;
        auto layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return new Card(0, std::nullopt, content);
    }));
    // Runs for a kept card as well as a new one, because the rows may have changed either way. If
    // they are the same in the same order, the layout is left alone.
    fillLayout(static_cast<QVBoxLayout*>(made->content()->layout()), rows, false);
    return made;
}

// Collects the page from top to bottom in a list, puts it into the layout in one go, then removes
// what was left over. The order matters: kept rows must have moved to their new places before the
// old widgets are hidden and deleted.
void LensLocationList::rebuild()
{
    m_building.clear();
    const SpaceLensSnapshot* shown = m_storage.shownLens() ? &*m_storage.shownLens() : nullptr;
    const bool removalBusy = m_storage.removalBusy();
    std::vector<QWidget*> page;

    // The removal state is in the key because it decides whether the button can be used. A removal
    // starting or ending therefore swaps the header for a new one.
    page.push_back(kept(keyOf({ "header", removalBusy ? "1" : "0" }), [this, removalBusy] {
        auto header = new QWidget;
        auto headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        headerRow->addWidget(lensText("Disks & folders", 16, QFont::DemiBold, std::nullopt));
        headerRow->addStretch(1);
        auto choose = new QPushButton(QStringLiteral("Choose Folder\u2026"));
        choose->setEnabled(!removalBusy);
        connect(choose, &QPushButton::clicked, this, [this] { m_storage.chooseLensFolder(); });
        headerRow->addWidget(choose);
        return header;
    }));

    const auto& background = m_storage.lensBackgroundScans();
    if (!background.empty()) {
        std::vector<QWidget*> rows;
        // The last row of a card has no divider, and that is part of its key. When a scan is added
        // below it, the former last row is made again with a divider.
        for (size_t i = 0; i < background.size(); ++i)
            rows.push_back(backgroundRow(background[i], i + 1 == background.size()));
        page.push_back(card("background", rows));
    }
    if (!m_storage.isIdle()) {
        page.push_back(kept("notice", [] {
            auto notice = lensText("A scan is running. Other disks and folders you pick scan alongside it; scans "
                                   "sharing a hard disk wait their turn.",
                11, QFont::Normal, Palette::secondaryText());
            notice->setWordWrap(true);
            return notice;
        }));
    }

    std::vector<QWidget*> disks;
    // With no volumes known, the root folder stands in, so the disks card is never empty.
    if (m_volumes.empty()) {
        disks.push_back(locationRow("internaldrive.fill", "Computer", "/", true));
    } else {
        for (size_t i = 0; i < m_volumes.size(); ++i)
            disks.push_back(driveRow(m_volumes[i], i + 1 == m_volumes.size()));
    }
    page.push_back(card("disks", disks));

    page.push_back(kept("explanation", [] {
        auto explanation = lensText("Scan a disk to explore its top-level folders, such as home, usr and var. You can "
                                    "also drop a disk or folder on this window, or open a folder with Tarnel from your "
                                    "file manager. Recent disk scans stay available while Tarnel is open; older or "
                                    "very large scans may need rescanning.",
            12, QFont::Normal, Palette::secondaryText());
        explanation->setWordWrap(true);
        return explanation;
    }));

    // One remembered scan has no others to forget, so the button appears from two on. It is off
    // while a scan or a removal runs.
    if (m_storage.lensRememberedDates().size() >= 2) {
        const bool enabled = !m_storage.scanning() && !removalBusy;
        page.push_back(kept(keyOf({ "forget", enabled ? "1" : "0" }), [this, enabled] {
            auto forget = new QPushButton(QStringLiteral("Forget other remembered scans"));
            forget->setEnabled(enabled);
            connect(forget, &QPushButton::clicked, this, [this] { m_storage.forgetOtherRememberedLens(); });
            return atLeadingEdge(forget);
        }));
    }

    auto heading = [this](const std::string& text) {
        return kept(keyOf({ "heading", text }), [text] { return lensText(text, 13, QFont::DemiBold, std::nullopt); });
    };
    page.push_back(heading("Folder shortcuts"));
    std::vector<QWidget*> shortcuts;
    const auto places = folderShortcuts(m_places.home, m_places.downloads);
    for (size_t i = 0; i < places.size(); ++i)
        shortcuts.push_back(locationRow(places[i].symbol, places[i].title, places[i].path, i + 1 == places.size()));
    page.push_back(card("shortcuts", shortcuts));

    const auto& pins = m_storage.lensPinnedPaths();
    if (!pins.empty()) {
        page.push_back(heading("Pinned folders"));
        std::vector<QWidget*> rows;
        for (size_t i = 0; i < pins.size(); ++i)
            rows.push_back(locationRow("pin.fill", lastPathComponent(pins[i]), pins[i], i + 1 == pins.size()));
        page.push_back(card("pins", rows));
    }

    // The cloud section follows its own model: it is made anew each time.
    QWidget* cloud = nullptr;
    // Without a factory, or when it returns null, the page simply has no cloud section.
    if (const auto& factory = lensCloudSectionFactory())
        cloud = factory(m_storage);
    if (cloud)
        page.push_back(cloud);

    if (shown) {
        // The title is the key, so a scan that gets another name, for instance through new
        // volumes, gets a new button.
        const std::string title = "Return to " + locationTitle(shown->root, shown, m_volumes) + " scan";
        page.push_back(kept(keyOf({ "back", title }), [this, title] {
            auto back = new QPushButton(QString::fromStdString(title));
            back->setFlat(true);
            back->setCursor(Qt::PointingHandCursor);
            connect(back, &QPushButton::clicked, this, [this] {
                if (returnToScan)
                    returnToScan();
            });
            return atLeadingEdge(back);
        }));
    }

    // A newly made cloud section is never the widget already in the layout, so with one present
    // the page layout is filled again at each rebuild.
    fillLayout(m_layout, page, true);
    // What this build did not keep is gone: out of sight now, deleted later.
    for (auto& [key, widget] : m_built) {
        widget->hide();
        // Deletion waits for the event loop. If a click on one of these rows led to this rebuild,
        // its button is still alive when its handler returns.
        widget->deleteLater();
    }
    // The finished build becomes the stock that the next rebuild draws on. The moved-from map is
    // then cleared, so its state is known.
    m_built = std::move(m_building);
    m_building.clear();
    // The old section is not in m_built, so the loop above did not reach it and it has to be
    // removed here, before the pointer is replaced.
    if (m_cloud) {
        m_cloud->hide();
        m_cloud->deleteLater();
    }
    m_cloud = cloud;
}

} // namespace tarnel
