/*
 * Builds two pictures from the model, a fixed-size card and a taller dashboard, and renders them
 * to a QImage without putting a window on screen. shareCardFigures turns a snapshot into numbers
 * and lines of text, and the ShareCard constructor lays these out once, so later model changes do
 * not reach an existing card. renderShareCard and renderDashboard each make their widget on the
 * stack and hand it to renderOffscreen, which forces the palette, settles the layout and only then
 * paints. The order of steps there matters, because the dashboard's height is known only after its
 * layout has run.
 */
#include "app/AppModel.h"
#include "ui/main/ShareCard.h"

#include "app/AppIcon.h"
#include "model/Format.h"
#include "model/Preferences.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/MiniBars.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotRendering.h"
#include "ui/kit/StackedBar.h"
#include "ui/main/ExportText.h"
#include "ui/main/OverviewCards.h"
#include "ui/main/RoundedPlate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QHBoxLayout* plainRow(QWidget* widget, int spacing)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

ShareCardFigures shareCardFigures(const Snapshot& snapshot, const std::string& machineName)
{
    ShareCardFigures figures;
    const MemoryStats& memory = snapshot.memory;
    // Cached memory is not counted as used. With a total of 16, app 6, wired 2, compressed 1 and
    // cached 4, used is 9 and free is 16 - 9 - 4 = 3.
    figures.used = memory.app + memory.wired + memory.compressed;
    // The values are unsigned, so the comparison comes first: with cached at 8 in that example the
    // sum is 17, and free becomes 0 instead of wrapping round to a huge number.
    figures.free = figures.used + memory.cached < memory.total ? memory.total - figures.used - memory.cached : 0;
    std::vector<AppUsage> ranked;
    for (const AppUsage& app : snapshot.apps)
        if (app.identity.kind != AppIdentity::Kind::system)
            ranked.push_back(app);
    sortAppsByMemory(ranked);
    // Divisor for the meters of the listed apps; it is 1 when the list is empty.
    figures.largestMemory = ranked.empty() ? 1 : static_cast<double>(ranked.front().memory);
    if (ranked.size() > 4)
        ranked.resize(4);
    figures.shownApps = std::move(ranked);
    const double busy = snapshot.cpu.user + snapshot.cpu.system;
    // NaN would pass through clamp unchanged, so it is turned into 0 first. User 0.30 and system
    // 0.12 give 42; a sum above 1 is held at 100.
    figures.cpuPercent = std::isnan(busy) ? 0 : std::clamp(busy, 0.0, 1.0) * 100;
    // Cached memory joins the free segment here: the example above draws 6, 2, 1 and 3 + 4 = 7,
    // which add up to the total of 16.
    figures.memorySegments = {
        { "a", static_cast<double>(memory.app), Palette::memoryApp() },
        { "w", static_cast<double>(memory.wired), Palette::memoryWired() },
        { "c", static_cast<double>(memory.compressed), Palette::memoryCompressed() },
        { "f", static_cast<double>(figures.free) + static_cast<double>(memory.cached), Palette::memoryFree() },
    };
    QString chip = text(snapshot.cpu.chip);
    chip.remove(QStringLiteral("Apple "));
    figures.modelLine = text(machineName) + QStringLiteral(" \u00b7 ") + chip;
    // The app count covers the whole snapshot, system entries included, although the list above
    // leaves those out. The process count is grouped by the default locale, the app count is plain
    // digits.
    figures.totalsLine = QStringLiteral("of ") + text(bytesText(static_cast<double>(memory.total), false))
        + QStringLiteral(" \u00b7 ") + QLocale().toString(static_cast<qlonglong>(snapshot.processCount))
        + QStringLiteral(" processes in ") + QString::number(snapshot.apps.size()) + QStringLiteral(" apps");
    return figures;
}

ShareCard::ShareCard(AppModel& model, const std::string& machineName, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(Width, Height);
    const Snapshot& snapshot = model.snapshot();
    const ShareCardFigures figures = shareCardFigures(snapshot, machineName);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    // Equal stretches above and below keep the content centred in the fixed height.
    outer->addStretch(1);
    auto* content = new QWidget;
    auto* column = plainColumn(content, 34);
    outer->addWidget(content);
    outer->addStretch(1);

    auto* header = new QWidget;
    auto* headerRow = plainRow(header, 14);
    auto* icon = new QLabel;
    // Drawn at 104 pixels and marked as two pixels per point, so it fills the 52-point label
    // exactly.
    QPixmap iconImage = QPixmap::fromImage(appIconImage(104));
    iconImage.setDevicePixelRatio(2);
    icon->setPixmap(iconImage);
    icon->setFixedSize(52, 52);
    headerRow->addWidget(icon);
    headerRow->addWidget(new KitLabel(QStringLiteral("Tarnel"), 30, QFont::Bold));
    headerRow->addStretch(1);
    auto* modelLine = new KitLabel(figures.modelLine, 22, QFont::Medium, Palette::secondaryText());
    headerRow->addWidget(modelLine);
    column->addWidget(header);

    auto* memoryRow = new QWidget;
    auto* memoryLayout = plainRow(memoryRow, 36);
    auto* block = new QWidget;
    auto* blockLayout = plainColumn(block, 14);
    blockLayout->addWidget(new KitLabel(QStringLiteral("Memory in use"), 22, QFont::Medium, Palette::secondaryText()));
    auto* figure = new QWidget;
    auto* figureRow = plainRow(figure, 10);
    const NumberAndUnit used = formatBytes(static_cast<double>(figures.used), false);
    figureRow->addWidget(new KitLabel(text(used.number), 96, QFont::Bold), 0, Qt::AlignBaseline);
    figureRow->addWidget(new KitLabel(text(used.unit), 40, QFont::DemiBold, Palette::secondaryText()), 0, Qt::AlignBaseline);
    figureRow->addStretch(1);
    blockLayout->addWidget(figure);
    auto* bar = new StackedBar(figures.memorySegments, 14);
    bar->setFixedWidth(480);
    blockLayout->addWidget(bar);
    blockLayout->addWidget(new KitLabel(figures.totalsLine, 20, QFont::Normal, Palette::secondaryText()));
    blockLayout->addStretch(1);
    // The block keeps its own width, at least the bar's 480, and the panel with stretch 1 takes
    // what is left of the row.
    memoryLayout->addWidget(block, 0, Qt::AlignTop);
    auto* panel = new RoundedPlate(Palette::cardBackground().withOpacity(0.9), 22);
    auto* panelLayout = plainColumn(panel, 16);
    panelLayout->setContentsMargins(24, 24, 24, 24);
    for (const AppUsage& app : figures.shownApps) {
        auto* row = new QWidget;
        auto* rowLayout = plainRow(row, 14);
        rowLayout->addWidget(new AppIconView(app.identity.bundlePath, app.identity.kind, 40));
        auto* lines = new QWidget;
        auto* linesLayout = plainColumn(lines, 7);
        auto* nameLine = new QWidget;
        auto* nameRow = plainRow(nameLine, 8);
        auto* name = new KitLabel(text(app.identity.name), 21, QFont::DemiBold);
        // The name has the row's stretch and is shortened when space is short, so the memory
        // figure beside it stays whole.
        name->setElided(true);
        nameRow->addWidget(name, 1);
        nameRow->addWidget(new KitLabel(text(bytesText(static_cast<double>(app.memory), false)), 21, QFont::DemiBold));
        linesLayout->addWidget(nameLine);
        // Relative to the largest app, not to the installed memory: 2 GB beside a largest of 8 GB
        // fills 0.25 of the bar, and the first row's bar is full.
        linesLayout->addWidget(new MeterBar(static_cast<double>(app.memory) / figures.largestMemory, Palette::memory(), 8));
        rowLayout->addWidget(lines, 1);
        panelLayout->addWidget(row);
    }
    memoryLayout->addWidget(panel, 1, Qt::AlignTop);
    column->addWidget(memoryRow);

    auto* cpuRow = new QWidget;
    auto* cpuLayout = plainRow(cpuRow, 18);
    auto* cpuFigure = new QWidget;
    auto* cpuFigureLayout = plainColumn(cpuFigure, 2);
    cpuFigureLayout->addWidget(new KitLabel(QStringLiteral("CPU"), 18, QFont::DemiBold, Palette::cpu()));
    cpuFigureLayout->addWidget(new KitLabel(text(fixedText(figures.cpuPercent, 0)) + QLatin1Char('%'), 34, QFont::Bold));
    cpuLayout->addWidget(cpuFigure, 0, Qt::AlignBottom);
    auto* bars = new MiniBars(Palette::cpu(), 90, 1.0);
    std::vector<double> history;
    for (const SeriesPoint& point : model.series(LiveKey::cpu))
        history.push_back(point.value);
    bars->setValues(std::move(history));
    bars->setFixedHeight(70);
    cpuLayout->addWidget(bars, 1, Qt::AlignBottom);
    column->addWidget(cpuRow);
}

// Paints three layers beneath the child widgets. The opaque background must come first because the
// gradient's first two stops are translucent. The last layer, at 0.55, leaves 0.45 of the tint:
// the 0.18 in the top left corner ends up at about 0.08.
void ShareCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, Palette::memory().withOpacity(0.18).resolve(this));
    gradient.setColorAt(0.5, Palette::cpu().withOpacity(0.10).resolve(this));
    gradient.setColorAt(1, Palette::windowBackground().resolve(this));
    painter.fillRect(rect(), Palette::windowBackground().resolve(this));
    painter.fillRect(rect(), gradient);
    painter.fillRect(rect(), Palette::windowBackground().withOpacity(0.55).resolve(this));
}

QPalette appearancePalette(Appearance appearance)
{
    return appearancePalette(appearance, QApplication::palette());
}

// Works on a copy of the base palette and replaces six roles in all three groups; other roles keep
// the base's colours. Disabled text gets the same colour as active text, so it is not greyed.
QPalette appearancePalette(Appearance appearance, QPalette palette)
{
    const QColor window = Palette::windowBackground().resolve(appearance);
    const QColor text = appearance == Appearance::dark ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
    const QColor base = Palette::cardBackground().resolve(appearance);
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, base);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

// Takes a widget that the caller keeps owning and leaves it hidden after a successful render.
// Palette and snapshot mode are set before anything is measured, so the sizes belong to the look
// that is painted.
QImage renderOffscreen(QWidget* widget, Appearance appearance, int width, std::optional<int> height, double scale)
{
    // Must be set before show(), which is needed for a real layout pass but would otherwise open a
    // window.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->setPalette(appearancePalette(appearance));
    setSnapshotRendering(widget, true);
    widget->ensurePolished();
    if (height) {
        widget->resize(width, *height);
    } else {
        widget->setFixedWidth(width);
        widget->adjustSize();
    }
    widget->show();
    // Layouts normally settle on a later event; activating them here places the children now, as
    // no event loop runs before the painting.
    if (QLayout* layout = widget->layout())
        layout->activate();
    if (!height) {
        // Measured again after the first layout pass. The height is at least 1, so a widget
        // without content still gives an image.
        const int fitted = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        widget->resize(width, std::max(fitted, 1));
        if (QLayout* layout = widget->layout())
            layout->activate();
    }
    const QSize points = widget->size();
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (points.isEmpty() || !(scale > 0))
        return {};
    QImage image(static_cast<int>(std::lround(points.width() * scale)), static_cast<int>(std::lround(points.height() * scale)),
        QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // With the ratio set, painting is in points: a widget 1100 wide at scale 2 covers the 2200
    // pixels of the image.
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, so parts the widget leaves unpainted need a colour.
    image.fill(Palette::windowBackground().resolve(appearance));
    widget->render(&image);
    widget->hide();
    return image;
}

QImage renderShareCard(AppModel& model, Appearance appearance)
{
    ShareCard card(model, machineName());
    return renderOffscreen(&card, appearance, ShareCard::Width, ShareCard::Height, 1);
}

namespace {

// The dashboard image's view: a title line over the overview's cards.
class Dashboard : public QWidget {
public:
    Dashboard(AppModel& model, Preferences& preferences)
    {
        auto* layout = plainColumn(this, 14);
        layout->setContentsMargins(20, 20, 20, 20);
        auto* title = new QWidget;
        auto* row = plainRow(title, 8);
        row->addWidget(new KitLabel(QStringLiteral("Tarnel"), 18, QFont::Bold));
        row->addStretch(1);
        row->addWidget(new KitLabel(text(machineName()) + QStringLiteral(" \u00b7 ") + text(model.snapshot().cpu.chip)
                + QStringLiteral(" \u00b7 ") + text(localDateTimeText(currentDate())),
            12, QFont::Normal, Palette::secondaryText()));
        layout->addWidget(title);
        auto* cards = new OverviewCards(model, preferences, false, 12);
        // The cards are filled before rendering, since the image's height is taken from their
        // content.
        cards->refresh();
        layout->addWidget(cards);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::windowBackground().resolve(this));
    }
};

} // namespace

// Passing no height lets the picture grow with the cards; the width is fixed at 1100 points, 2200
// pixels.
QImage renderDashboard(AppModel& model, Preferences& preferences, Appearance appearance)
{
    Dashboard dashboard(model, preferences);
    return renderOffscreen(&dashboard, appearance, 1100, std::nullopt, 2);
}

} // namespace tarnel
