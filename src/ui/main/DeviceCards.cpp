/*
 * Fills two cards from the model's latest snapshot: the battery gauges of Bluetooth devices and
 * the list of what keeps the computer awake. Both subscribe to snapshotChanged in their
 * constructor, fill themselves once, and from then on rebuild their rows when the data to show
 * differs from what they last showed. The device rows are then arranged by place(), which runs
 * again on a resize to fit the column count to the width. Free functions turn model values into
 * symbols, colours and texts, apart from the widgets that display them.
 */
#include "app/AppModel.h"
#include "ui/main/DeviceCards.h"

#include "model/Format.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/Card.h"
#include "ui/kit/CardHeader.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/main/OverviewCards.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tarnel {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The shared_ptr<void> still destroys the object as a Connection, so the header can hold
// connections without knowing their type.
void keep(std::vector<std::shared_ptr<void>>& connections, Connection connection)
{
    connections.push_back(std::make_shared<Connection>(std::move(connection)));
}

// takeAt() only detaches an item, so the widget and the item are deleted separately. A spacer has
// a null widget, which delete accepts. Nested layouts are not descended into.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A label that runs an action when clicked; inert without one.
class ClickLabel : public KitLabel {
public:
    ClickLabel(QString title, double points, QFont::Weight weight, std::function<void()> action)
        : KitLabel(std::move(title), points, weight), m_action(std::move(action))
    {
        if (m_action)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acting on release inside the label lets the user cancel a click by dragging off it
        // before letting go.
        if (m_action && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
        KitLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

// ---- Devices ----

std::string deviceSymbol(const std::string& name, const std::string& kind)
{
    // Kind and name are searched as one lowercase string, so a keyword in either one counts. The
    // unsigned char parameter below matters because std::tolower is undefined for negative values,
    // which bytes of non-ASCII names can be.
    std::string text = kind + " " + name;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The first match wins, so the order matters: "airpods max" has to precede "airpods", and both
    // precede "headphone". Kind "Headphones" with name "AirPods Max" gives "headphones airpods
    // max" and so airpodsmax, although "headphone" matches too.
    static const std::pair<const char*, const char*> table[] = {
        { "airpods max", "airpodsmax" },
        { "airpods", "airpodspro" },
        { "mouse", "computermouse" },
        { "keyboard", "keyboard" },
        { "trackpad", "rectangle.and.hand.point.up.left" },
        { "headphone", "headphones" },
    };
    for (const auto& [piece, symbol] : table)
        if (text.find(piece) != std::string::npos)
            return symbol;
    return "wave.3.right";
}

QString deviceLevelName(const std::string& label)
{
    if (label.empty())
        return QStringLiteral("Battery");
    if (label == "L")
        return QStringLiteral("Left");
    if (label == "R")
        return QStringLiteral("Right");
    return text(label);
}

const DynamicColor& deviceLevelColor(int64_t percent)
{
    if (percent <= 10)
        return Palette::hot();
    if (percent <= 20)
        return Palette::disk();
    return Palette::battery();
}

// A row is built once from its device and has no update path; DevicesCard::refresh() replaces the
// rows when a reading changes.
DeviceRow::DeviceRow(BluetoothBattery device, QWidget* parent)
    : RoundedPlate(Palette::raisedBackground(), 10, parent), m_device(std::move(device))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(new IconBadge(deviceSymbol(m_device.name, m_device.kind), Palette::battery(), 28), 0, Qt::AlignTop);
    auto* column = new QWidget;
    auto* layout = plainColumn(column, 5);
    auto* name = new KitLabel(text(m_device.name), 12.5, QFont::DemiBold);
    // A long name is cut to the row's width, so the tooltip carries it in full.
    name->setElided(true);
    name->setToolTip(text(m_device.name).toHtmlEscaped());
    layout->addWidget(name);
    // Factor from points to scaled size. The name and percent columns get fixed widths from it so
    // that the gauges of all levels line up; at a factor of 1.25 the 42 points become 52.5,
    // rounded up to 53.
    const double scale = scaledPoints(1);
    for (const BluetoothBattery::Level& level : m_device.levels) {
        auto* line = new QWidget;
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(6);
        auto* levelName = new KitLabel(deviceLevelName(level.label), 10.5, QFont::Normal, Palette::secondaryText());
        // levelTexts() finds the labels by this object name and by "levelPercent" below, so the
        // names must match there.
        levelName->setObjectName(QStringLiteral("levelName"));
        levelName->setFixedWidth(static_cast<int>(std::ceil(42 * scale)));
        lineLayout->addWidget(levelName);
        const DynamicColor& color = deviceLevelColor(level.percent);
        // The gauge takes a fraction, so 45 % is passed as 0.45, over a faint track of the same
        // colour. Its stretch of 1 gives it the width the two fixed labels leave.
        lineLayout->addWidget(
            new FillGauge({ FillGauge::Part { static_cast<double>(level.percent) / 100.0, color } }, color.withOpacity(0.15), 4), 1);
        auto* percent = new KitLabel(QString::number(level.percent) + QLatin1Char('%'), 11, QFont::DemiBold);
        percent->setObjectName(QStringLiteral("levelPercent"));
        percent->setFixedWidth(static_cast<int>(std::ceil(34 * scale)));
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lineLayout->addWidget(percent);
        layout->addWidget(line);
    }
    row->addWidget(column, 1);
    setAccessibleName(text(m_device.name));
}

std::vector<QString> DeviceRow::levelTexts() const
{
    std::vector<QString> texts;
    const auto names = findChildren<KitLabel*>(QStringLiteral("levelName"));
    const auto percents = findChildren<KitLabel*>(QStringLiteral("levelPercent"));
    // Names and percentages pair up by position, since the constructor adds one of each per level.
    // A level "L" at 80 reads "Left 80%".
    for (std::size_t i = 0; i < static_cast<std::size_t>(names.size()) && i < static_cast<std::size_t>(percents.size()); ++i)
        texts.push_back(names[static_cast<int>(i)]->fullText() + QLatin1Char(' ') + percents[static_cast<int>(i)]->fullText());
    return texts;
}

DevicesCard::DevicesCard(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* inner = new QWidget;
    auto* layout = plainColumn(inner, 10);
    layout->addWidget(new CardHeader(QStringLiteral("Devices"), "airpodspro", Palette::battery(), false));
    // The grid sits in a widget of its own so that refresh() can hide it as a whole and place()
    // can measure its width.
    auto* grid = new QWidget;
    m_grid = new QGridLayout(grid);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(10);
    m_grid->setAlignment(Qt::AlignTop);
    layout->addWidget(grid);
    m_empty = new KitLabel(QString(), 11.5, QFont::Normal, Palette::secondaryText());
    m_empty->setWordWrap(true);
    m_empty->setText(QStringLiteral("Connected headphones, mice and keyboards show their battery here."));
    layout->addWidget(m_empty);
    layout->addStretch(1);
    plainColumn(this, 0)->addWidget(new Card(14, std::nullopt, inner));
    keep(m_connections, model.snapshotChanged().connect([this] { refresh(); }));
    refresh();
}

DevicesCard::~DevicesCard()
{
    m_connections.clear();
}

void DevicesCard::refresh()
{
    const auto& devices = m_model.snapshot().bluetooth;
    // m_filled lets the first call through even for an empty list, which equals the initial
    // m_shown; without it the visibility of the grid, the empty text and the card would not be
    // set.
    if (m_filled && devices == m_shown)
        return;
    m_filled = true;
    m_shown = devices;
    // Deleting a row also removes its item from the grid, so no stale items remain there.
    for (DeviceRow* row : m_rows)
        delete row;
    m_rows.clear();
    for (const BluetoothBattery& device : devices)
        m_rows.push_back(new DeviceRow(device));
    // Resetting the count makes place() run in full. With an unchanged count it would return early
    // and the new rows, which have no parent yet, would not reach the grid.
    m_columns = 0;
    place();
    m_grid->parentWidget()->setVisible(!devices.empty());
    m_empty->setVisible(devices.empty());
    // The page shows the card only while there is a device to list. A card not yet placed on a
    // page is only ever hidden here: shown without a parent it would become a window.
    if (devices.empty() || parentWidget())
        setVisible(!devices.empty());
}

void DevicesCard::place()
{
    // Adaptive columns of at least 220 points, 10 apart.
    const int width = std::max(m_grid->parentWidget()->width(), 220);
    // n columns need 220n + 10(n - 1) = 230n - 10 points, hence the added 10. A width of 450 gives
    // 460 / 230 = 2 columns, while 449 gives 1.
    const int columns = std::max(1, (width + 10) / 230);
    if (columns == m_columns || m_rows.empty())
        return;
    m_columns = columns;
    // Only the layout items are deleted; the rows live on and are added again below.
    while (m_grid->count())
        delete m_grid->takeAt(0);
    // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_grid->addWidget(m_rows[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns, Qt::AlignTop);
    // Columns no longer in use go back to zero, or they would keep claiming a share of the width
    // after the card narrows.
    for (int c = 0; c < 8; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void DevicesCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool DevicesCard::showsEmptyText() const
{
    // Reads the label's own flag, so this is true with no devices even though refresh() hides the
    // whole card then.
    return !m_empty->isHidden();
}

// ---- Sleep blockers ----

SleepBlockerRowTexts sleepBlockerRowTexts(const SleepBlocker& blocker, const Snapshot& snapshot)
{
    SleepBlockerRowTexts texts;
    // Finds the owner by pid; the first app that lists the process wins. Without a match the owner
    // stays unset and the title falls back to the pid.
    for (const AppUsage& app : snapshot.apps) {
        const bool holds = std::any_of(app.processes.begin(), app.processes.end(),
            [&](const ProcessUsage& process) { return process.pid == blocker.pid; });
        if (holds) {
            texts.owner = app.identity;
            break;
        }
    }
    texts.title = texts.owner ? text(texts.owner->name) : QStringLiteral("Process %1").arg(blocker.pid);
    texts.reason = text(blocker.reason);
    texts.kind = blocker.type.find("Display") != std::string::npos ? QStringLiteral("Keeps the display awake")
                                                                    : QStringLiteral("Prevents system sleep");
    if (blocker.since) {
        // The time held is measured up to the snapshot's own date, not the current clock. A start
        // 30 seconds after that date gives -30, which is raised to 0.
        const double seconds = secondsSince1970(snapshot.date) - secondsSince1970(*blocker.since);
        texts.held = text(compactDurationText(std::max(seconds, 0.0)));
    }
    return texts;
}

SleepBlockersCard::SleepBlockersCard(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* inner = new QWidget;
    auto* layout = plainColumn(inner, 10);
    layout->addWidget(new CardHeader(QStringLiteral("Keeping the Computer Awake"), "moon.zzz", Palette::battery(), false));
    m_empty = new KitLabel(QStringLiteral("No apps are preventing sleep."), 12, QFont::Normal, Palette::secondaryText());
    layout->addWidget(m_empty);
    auto* rows = new QWidget;
    m_rows = plainColumn(rows, 10);
    layout->addWidget(rows);
    layout->addStretch(1);
    plainColumn(this, 0)->addWidget(new Card(14, std::nullopt, inner));
    keep(m_connections, model.snapshotChanged().connect([this] { refresh(); }));
    refresh();
}

SleepBlockersCard::~SleepBlockersCard()
{
    m_connections.clear();
}

void SleepBlockersCard::refresh()
{
    const Snapshot& snapshot = m_model.snapshot();
    // The finished texts are compared, not the raw blockers, because a row also depends on the
    // snapshot's apps and date: the held time can change while the blocker stays the same.
    std::vector<SleepBlockerRowTexts> rows;
    for (const SleepBlocker& blocker : snapshot.sleepBlockers)
        rows.push_back(sleepBlockerRowTexts(blocker, snapshot));
    const bool same = rows.size() == m_shownRows.size()
        && std::equal(rows.begin(), rows.end(), m_shownRows.begin(), [](const auto& a, const auto& b) {
               return a.owner == b.owner && a.title == b.title && a.reason == b.reason && a.kind == b.kind && a.held == b.held;
           });
    // The last condition is for the first fill. With no blockers, the empty list equals the
    // initial m_shownRows, but a label that has not been shown counts as hidden, so the code goes
    // on and makes the empty text visible.
    if (same && m_rows->count() == static_cast<int>(rows.size()) && !(rows.empty() && m_empty->isHidden()))
        return;
    m_shownRows = rows;
    clear(m_rows);
    for (const SleepBlockerRowTexts& texts : rows) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        if (texts.owner)
            layout->addWidget(new AppIconView(texts.owner->bundlePath, texts.owner->kind, 24), 0, Qt::AlignTop);
        auto* column = new QWidget;
        auto* columnLayout = plainColumn(column, 3);
        // Stays empty for a blocker without an owner, which leaves the title inert. The id is
        // captured by value because the local rows are gone by the time of a click.
        std::function<void()> open;
        if (texts.owner)
            open = [this, id = texts.owner->id] { m_model.setInspectedAppID(id); };
        columnLayout->addWidget(new ClickLabel(texts.title, 13, QFont::Medium, std::move(open)));
        auto* reason = new KitLabel(texts.reason, 11, QFont::Normal, Palette::secondaryText());
        reason->setWordWrap(true);
        columnLayout->addWidget(reason);
        columnLayout->addWidget(new KitLabel(texts.kind, 10.5, QFont::Normal, Palette::tertiaryText()));
        // The stretch pushes the held time, if there is one, to the right edge.
        layout->addWidget(column, 1);
        if (texts.held)
            layout->addWidget(new KitLabel(*texts.held, 11, QFont::Normal, Palette::secondaryText()), 0, Qt::AlignTop);
        m_rows->addWidget(row);
    }
    m_empty->setVisible(rows.empty());
}

bool SleepBlockersCard::showsEmptyText() const
{
    return !m_empty->isHidden();
}

} // namespace tarnel
