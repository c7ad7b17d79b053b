#include "ui/lens/LensLocationList.h"

#include "model/Format.h"
#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDateTime>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace tarnel {

namespace {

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
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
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
    auto line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,50);"));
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

QWidget* lensCard(const std::vector<QWidget*>& rows)
{
    auto content = new QWidget;
    auto layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows)
        layout->addWidget(row);
    return new Card(0, std::nullopt, content);
}

KitLabel* lensText(const std::string& text, double points, QFont::Weight weight, std::optional<DynamicColor> color)
{
    auto label = new KitLabel(QString::fromStdString(text), points, weight, color);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QString menuItemText(const std::string& text)
{
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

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
    if (volumes == m_volumes)
        return;
    m_volumes = std::move(volumes);
    rebuild();
}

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
            return std::pair<std::string, std::string> { m_storage.isIdle() ? "View Scan" : "Ready",
                "checkmark.circle.fill" };
        case LensBackgroundScan::State::failed:
            return std::pair<std::string, std::string> { "Scan again", "exclamationmark.triangle" };
        }
    }
    return std::nullopt;
}

QWidget* LensLocationList::driveRow(const ResolvedVolume& resolved, bool last)
{
    const VolumeInfo& v = resolved.volume;
    auto button = new LensRowButton;
    auto row = new QHBoxLayout(button);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);
    row->addWidget(new IconBadge("internaldrive", Palette::disk(), 20), 0, Qt::AlignTop);
    auto column = new QVBoxLayout;
    column->setSpacing(8);
    auto nameLine = new QHBoxLayout;
    auto name = new LineText(QString::fromStdString(locationTitle(resolved.resolvedPath, nullptr, { resolved })), 15,
        QFont::DemiBold);
    name->setCut(LineText::Cut::middle);
    nameLine->addWidget(name, 1);
    nameLine->addWidget(lensText(bytesText(double(v.available), true) + " available", 12, QFont::Normal,
        Palette::secondaryText()));
    column->addLayout(nameLine);
    const int64_t used = std::max<int64_t>(v.total - v.available, 0);
    const double fraction = std::min(double(used) / double(std::max<int64_t>(v.total, 1)), 1.0);
    column->addWidget(new MeterBar(fraction, Palette::disk(), 6));
    auto usageLine = new QHBoxLayout;
    usageLine->addWidget(lensText(bytesText(double(used), true) + " used of " + bytesText(double(v.total), true), 11,
        QFont::Normal, Palette::secondaryText()));
    usageLine->addStretch(1);
    const auto status = backgroundStatus(resolved.resolvedPath);
    const bool resumable = m_storage.lensRememberedDates().count(resolved.resolvedPath) > 0;
    const std::string trailing = status ? status->first : (resumable ? "Resume Scan" : "Scan Disk");
    usageLine->addWidget(lensText(trailing, 12, QFont::DemiBold, Palette::fair()));
    column->addLayout(usageLine);
    row->addLayout(column, 1);
    button->setAccessibleName(QString::fromStdString((resumable ? "Resume " : "Scan ") + v.name + ", "
        + bytesText(double(v.available), true) + " available"));
    button->setEnabled(!m_storage.removalBusy());
    const std::string path = resolved.resolvedPath;
    connect(button, &QAbstractButton::clicked, this, [this, path] {
        if (openLocation)
            openLocation(path, true);
    });
    return lensRowWithDivider(button, last);
}

QWidget* LensLocationList::locationRow(const std::string& symbol, const std::string& title, const std::string& path,
    bool last)
{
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
    const auto status = backgroundStatus(path);
    row->addWidget(lensText(status ? status->first : "Scan \u2192", 12, QFont::DemiBold, Palette::fair()));
    button->setAccessibleName(QString::fromStdString("Scan " + title + ", " + path));
    button->setEnabled(!m_storage.removalBusy());
    connect(button, &QAbstractButton::clicked, this, [this, path] {
        if (openLocation)
            openLocation(path, false);
    });
    return lensRowWithDivider(button, last);
}

QWidget* LensLocationList::backgroundRow(const LensBackgroundScan& scan, bool last)
{
    auto rowWidget = new QWidget;
    auto row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new IconBadge("internaldrive", Palette::disk(), 20));
    auto column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(lensText(locationTitle(scan.root, m_storage.shownLens() ? &*m_storage.shownLens() : nullptr,
                                   m_volumes),
        13, QFont::DemiBold, std::nullopt));
    std::string second;
    std::optional<DynamicColor> secondColor = Palette::secondaryText();
    std::vector<std::pair<QString, bool>> buttons; // title, is View
    switch (scan.state) {
    case LensBackgroundScan::State::scanning:
        second = std::to_string(scan.visited) + " items \u00b7 " + scan.name;
        buttons = { { QStringLiteral("Cancel"), false } };
        break;
    case LensBackgroundScan::State::queued:
        second = scan.device.rotational ? "Waiting for the other scan on this hard disk" : "Starting\u2026";
        buttons = { { QStringLiteral("Cancel"), false } };
        break;
    case LensBackgroundScan::State::ready: {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(scan.snapshot ? scan.snapshot->date : 0));
        second = "Ready \u00b7 scanned " + QLocale().toString(when.time(), QLocale::ShortFormat).toStdString();
        buttons = { { QStringLiteral("View"), true }, { QStringLiteral("Discard"), false } };
        break;
    }
    case LensBackgroundScan::State::failed:
        second = scan.message;
        secondColor = Palette::fair();
        buttons = { { QStringLiteral("Dismiss"), false } };
        break;
    }
    auto secondLine = new LineText(QString::fromStdString(second), 11, QFont::Normal, secondColor);
    secondLine->setCut(LineText::Cut::middle);
    column->addWidget(secondLine);
    row->addLayout(column, 1);
    if (scan.state == LensBackgroundScan::State::scanning) {
        auto busy = new QProgressBar;
        busy->setRange(0, 0);
        busy->setFixedWidth(60);
        busy->setTextVisible(false);
        row->addWidget(busy);
    }
    const std::string id = scan.id;
    for (const auto& [title, isView] : buttons) {
        auto b = new QPushButton(title);
        if (isView) {
            b->setEnabled(m_storage.isIdle());
            b->setToolTip(m_storage.isIdle() ? QStringLiteral("Show this scan")
                                             : QStringLiteral("Available when the current scan finishes"));
            connect(b, &QPushButton::clicked, this, [this, id] { m_storage.adoptBackgroundScan(id); });
        } else {
            connect(b, &QPushButton::clicked, this, [this, id] { m_storage.dismissBackgroundScan(id); });
        }
        row->addWidget(b);
    }
    return lensRowWithDivider(rowWidget, last);
}

void LensLocationList::rebuild()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide(); // gone from the layout now, deleted later
            w->deleteLater();
        }
        delete item;
    }
    const SpaceLensSnapshot* shown = m_storage.shownLens() ? &*m_storage.shownLens() : nullptr;

    auto header = new QWidget;
    auto headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(lensText("Disks & folders", 16, QFont::DemiBold, std::nullopt));
    headerRow->addStretch(1);
    auto choose = new QPushButton(QStringLiteral("Choose Folder\u2026"));
    choose->setEnabled(!m_storage.removalBusy());
    connect(choose, &QPushButton::clicked, this, [this] { m_storage.chooseLensFolder(); });
    headerRow->addWidget(choose);
    m_layout->addWidget(header);

    const auto& background = m_storage.lensBackgroundScans();
    if (!background.empty()) {
        std::vector<QWidget*> rows;
        for (size_t i = 0; i < background.size(); ++i)
            rows.push_back(backgroundRow(background[i], i + 1 == background.size()));
        m_layout->addWidget(lensCard(rows));
    }
    if (!m_storage.isIdle()) {
        auto notice = lensText("A scan is running. Other disks and folders you pick scan alongside it; scans sharing "
                               "a hard disk wait their turn.",
            11, QFont::Normal, Palette::secondaryText());
        notice->setWordWrap(true);
        m_layout->addWidget(notice);
    }

    std::vector<QWidget*> disks;
    if (m_volumes.empty()) {
        disks.push_back(locationRow("internaldrive", "Computer", "/", true));
    } else {
        for (size_t i = 0; i < m_volumes.size(); ++i)
            disks.push_back(driveRow(m_volumes[i], i + 1 == m_volumes.size()));
    }
    m_layout->addWidget(lensCard(disks));

    auto explanation = lensText("Scan a disk to explore its top-level folders, such as home, usr and var. You can also "
                                "drop a disk or folder on this window, or open a folder with Tarnel from your file "
                                "manager. Recent disk scans stay available while Tarnel is open; older or very large "
                                "scans may need rescanning.",
        12, QFont::Normal, Palette::secondaryText());
    explanation->setWordWrap(true);
    m_layout->addWidget(explanation);

    if (m_storage.lensRememberedDates().size() >= 2) {
        auto forget = new QPushButton(QStringLiteral("Forget other remembered scans"));
        forget->setEnabled(!m_storage.scanning() && !m_storage.removalBusy());
        connect(forget, &QPushButton::clicked, this, [this] { m_storage.forgetOtherRememberedLens(); });
        auto holder = new QWidget;
        auto row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(forget);
        row->addStretch(1);
        m_layout->addWidget(holder);
    }

    m_layout->addWidget(lensText("Folder shortcuts", 13, QFont::DemiBold, std::nullopt));
    std::vector<QWidget*> shortcuts;
    const auto places = folderShortcuts(m_places.home, m_places.downloads);
    for (size_t i = 0; i < places.size(); ++i)
        shortcuts.push_back(locationRow(places[i].symbol, places[i].title, places[i].path, i + 1 == places.size()));
    m_layout->addWidget(lensCard(shortcuts));

    const auto& pins = m_storage.lensPinnedPaths();
    if (!pins.empty()) {
        m_layout->addWidget(lensText("Pinned folders", 13, QFont::DemiBold, std::nullopt));
        std::vector<QWidget*> rows;
        for (size_t i = 0; i < pins.size(); ++i)
            rows.push_back(locationRow("folder", lastPathComponent(pins[i]), pins[i], i + 1 == pins.size()));
        m_layout->addWidget(lensCard(rows));
    }

    if (const auto& factory = lensCloudSectionFactory())
        if (QWidget* cloud = factory(m_storage))
            m_layout->addWidget(cloud);

    if (shown) {
        auto back = new QPushButton(QString::fromStdString(
            "Return to " + locationTitle(shown->root, shown, m_volumes) + " scan"));
        back->setFlat(true);
        back->setCursor(Qt::PointingHandCursor);
        connect(back, &QPushButton::clicked, this, [this] {
            if (returnToScan)
                returnToScan();
        });
        auto holder = new QWidget;
        auto row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(back);
        row->addStretch(1);
        m_layout->addWidget(holder);
    }
    m_layout->addStretch(1);
}

} // namespace tarnel
