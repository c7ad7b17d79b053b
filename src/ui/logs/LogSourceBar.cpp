/*
 * Fills a capsule-shaped row with tabs for the log sources; a click on a source's tab selects it
 * in the session. refresh tries how many files can have a tab of their own, using widthFor to
 * measure each count, and build then replaces the whole row from the session's current state. A
 * tab's count, tint and selection are fixed when it is made, so a change in the session shows only
 * after another refresh. Files that do not fit go into the menu of one last tab.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogSourceBar.h"

#include "ui/logs/LogPanel.h"
#include "ui/logs/LogStateRules.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace tarnel {
namespace {

class SourceTab : public QAbstractButton {
public:
    SourceTab(std::string symbol, const QString& title, std::optional<int64_t> count, DynamicColor tint, bool selected, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(std::move(symbol))
        , m_count(count)
        , m_tint(tint)
        , m_selected(selected)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return { idealWidth(), static_cast<int>(std::ceil(textScaled(24))) }; }

    int idealWidth() const
    {
        // The 20 is 10 of padding at each end. At scale 1 a symbol and a title 60 wide give 20 +
        // 16 + 60 = 96, and a badge 20 wide makes it 121. paintEvent advances x by the same
        // amounts, so the two must stay in step.
        double width = 20 + (m_symbol.empty() ? 0 : textScaled(11) + 5) + titleWidth();
        if (m_count)
            width += 5 + badgeWidth();
        return static_cast<int>(std::ceil(width));
    }

protected:
    void enterEvent(QEnterEvent* event) override { m_hovering = true; update(); QAbstractButton::enterEvent(event); }
    void leaveEvent(QEvent* event) override { m_hovering = false; update(); QAbstractButton::leaveEvent(event); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = box.height() / 2;
        QColor primary = Palette::primaryText(this);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_tint.withOpacity(0.16).resolve(this));
            painter.drawRoundedRect(box, radius, radius);
        } else if (m_hovering) {
            QColor hover = primary;
            hover.setAlphaF(0.06f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(box, radius, radius);
        }
        QColor ink = m_selected ? m_tint.resolve(this) : primary;
        if (!m_selected)
            ink.setAlphaF(0.75f);
        double x = box.left() + 10;
        if (!m_symbol.empty()) {
            const double icon = textScaled(11);
            Symbols::draw(painter, m_symbol, QRectF(x, box.top(), icon, box.height()), icon, ink);
            x += icon + 5;
        }
        const QFont font = kitFont(textScaled(12), m_selected ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(ink);
        const double title = titleWidth();
        painter.drawText(QRectF(x, box.top(), title + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetricsF(font).elidedText(text(), Qt::ElideMiddle, textScaled(170)));
        x += title + 5;
        if (m_count) {
            const QRectF badge(x, box.center().y() - textScaled(8), badgeWidth(), textScaled(16));
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_selected ? m_tint.resolve(this) : m_tint.withOpacity(0.15).resolve(this));
            painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
            painter.setFont(kitFont(textScaled(10.5), QFont::DemiBold));
            painter.setPen(m_selected ? QColor(Qt::white) : m_tint.resolve(this));
            painter.drawText(badge, Qt::AlignCenter, QString::fromStdString(groupedInteger(*m_count)));
        }
    }

private:
    // The selected weight is usually wider, so the font here has to be the one paintEvent uses.
    // The cap matches the width at which the painted title is elided.
    double titleWidth() const
    {
        const QFontMetricsF metrics(kitFont(textScaled(12), m_selected ? QFont::DemiBold : QFont::Normal));
        return std::min(metrics.horizontalAdvance(text()), textScaled(170));
    }
    double badgeWidth() const
    {
        const QFontMetricsF metrics(kitFont(textScaled(10.5), QFont::DemiBold));
        // The minimum equals the badge's height, so a single digit sits in a circle instead of a
        // narrow upright shape.
        return std::max(metrics.horizontalAdvance(QString::fromStdString(groupedInteger(m_count.value_or(0)))) + 10, textScaled(16));
    }

    std::string m_symbol;
    std::optional<int64_t> m_count;
    DynamicColor m_tint;
    bool m_selected;
    bool m_hovering = false;
};

} // namespace

LogSourceBar::LogSourceBar(std::shared_ptr<LogSession> session, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Builds a first row as if there were ample space, so the bar has tabs and a size before a
    // real width is passed in.
    refresh(2000);
}

// Predicts the row's width without building it, so it must list the same tabs under the same
// conditions as build. The starting 6 is the left and right margin, and each tab adds the layout's
// spacing of 2.
int LogSourceBar::widthFor(int inlineCount) const
{
    const auto& files = m_session->files();
    int width = 6;
    auto tabWidth = [&](std::string symbol, const QString& title, std::optional<int64_t> count) {
        // A temporary, parentless tab does the measuring. It is measured as selected, in the
        // heavier font, so that moving the selection does not make the row outgrow the estimate.
        return SourceTab(std::move(symbol), title, count, Palette::accent(), true, nullptr).idealWidth() + 2;
    };
    width += tabWidth("list.bullet.rectangle", QStringLiteral("System Log"), std::nullopt);
    if (!m_session->crashes().empty())
        width += tabWidth("exclamationmark.octagon", QStringLiteral("Crashes"), static_cast<int64_t>(m_session->crashes().size()));
    else if (m_session->crashNote())
        width += tabWidth("exclamationmark.octagon", QString::fromUtf8(NoCrashReportsTitle), std::nullopt);
    const int shown = std::min<int>(inlineCount, static_cast<int>(files.size()));
    for (int i = 0; i < shown; ++i)
        width += tabWidth("doc.text", QString::fromStdString(files[static_cast<size_t>(i)].url.filename().string()), std::nullopt);
    // A sample label stands for the menu tab, whose real text depends on the files left over and
    // on the selection.
    if (static_cast<int>(files.size()) > shown)
        width += tabWidth("", QStringLiteral("00 log files \u25be"), std::nullopt);
    return width;
}

QSize LogSourceBar::sizeHint() const { return { widthFor(std::max(m_inline, 0)), static_cast<int>(std::ceil(textScaled(24))) + 6 }; }

void LogSourceBar::refresh(int available)
{
    int chosen = 0;
    // Counts down so that the largest number that fits wins; if even zero is too wide, zero is
    // used. The number may exceed the files there are, since widthFor and build both cap it: with
    // two files, 4 gives the same row as 2.
    for (int n = 4; n >= 0; --n) {
        if (widthFor(n) <= available) {
            chosen = n;
            break;
        }
    }
    build(chosen);
}

void LogSourceBar::build(int inlineCount)
{
    m_inline = inlineCount;
    auto row = static_cast<QHBoxLayout*>(layout());
    // A rebuild can start from a click on one of these tabs, which is why clearLayout defers
    // deletion. The pointer to the menu tab is cleared with them, because it would otherwise refer
    // to a widget about to go.
    clearLayout(row);
    m_more = nullptr;
    const LogSource& current = m_session->source();
    auto add = [&](std::string symbol, const QString& title, std::optional<int64_t> count, DynamicColor tint, const LogSource& source,
                   const QString& help) {
        auto tab = new SourceTab(std::move(symbol), title, count, tint, current == source, this);
        tab->setToolTip(plainToolTip(help));
        tab->setAccessibleName(count ? title + QStringLiteral(", ") + QString::number(*count) : title);
        // The source is captured by value, since the argument may be a temporary that is gone long
        // before the click.
        connect(tab, &QAbstractButton::clicked, this, [this, source] { m_session->selectSource(source); });
        row->addWidget(tab);
    };
    add("list.bullet.rectangle", QStringLiteral("System Log"), std::nullopt, Palette::accent(), LogSource::system(), {});
    if (!m_session->crashes().empty()) {
        add("exclamationmark.octagon", QStringLiteral("Crashes"), static_cast<int64_t>(m_session->crashes().size()), Palette::hot(),
            LogSource::crashes(), {});
    } else if (const auto& note = m_session->crashNote()) {
        // Where the Crashes tab would be: why there is none, shown at once on a click.
        const QString text = QString::fromStdString(*note);
        auto tab = new SourceTab("exclamationmark.octagon", QString::fromUtf8(NoCrashReportsTitle), std::nullopt,
            Palette::secondaryText(), false, this);
        tab->setToolTip(plainToolTip(text));
        tab->setAccessibleName(QString::fromUtf8(NoCrashReportsTitle));
        tab->setAccessibleDescription(text);
        // This tab selects no source. It is the connection's context as well as the captured
        // pointer, so the handler ends with the tab.
        connect(tab, &QAbstractButton::clicked, tab,
            [tab, text] { QToolTip::showText(tab->mapToGlobal(QPoint(0, tab->height())), plainToolTip(text), tab); });
        row->addWidget(tab);
    }
    const auto& files = m_session->files();
    const LogTime now = logNow();
    const std::filesystem::path home = QDir::homePath().toStdString();
    const size_t shown = std::min(static_cast<size_t>(inlineCount), files.size());
    for (size_t i = 0; i < shown; ++i)
        add("doc.text", QString::fromStdString(files[i].url.filename().string()), std::nullopt, Palette::projects(),
            LogSource::fromFile(files[i].url), QString::fromStdString(sourceFileHelp(files[i], home, now)));
    if (files.size() > shown) {
        // The files beyond the inline ones, in the session's order: with six files and four inline
        // tabs, the last two.
        const std::vector<LogFileInfo> overflow(files.begin() + static_cast<std::ptrdiff_t>(shown), files.end());
        std::optional<LogFileInfo> selected;
        // A selected file without a tab of its own must still show as selected, so the menu tab
        // takes over its highlight and passes it on for the label.
        for (const auto& file : overflow)
            if (current == LogSource::fromFile(file.url))
                selected = file;
        auto more = new SourceTab("", QString::fromStdString(sourceMoreLabel(overflow, selected, shown == 0)) + QStringLiteral(" \u25be"),
            std::nullopt, Palette::projects(), selected.has_value(), this);
        // The menu belongs to its tab and is deleted with it at the next rebuild.
        auto menu = new QMenu(more);
        for (const auto& file : overflow) {
            // Menus read a single ampersand as a shortcut marker, so it is doubled to show file
            // names as they are.
            menu->addAction(QString::fromStdString(file.url.filename().string() + "  \u00b7  " + sourceAgeText(file.modified, now)).replace(QLatin1Char('&'), QStringLiteral("&&")), this,
                [this, url = file.url] { m_session->selectSource(LogSource::fromFile(url)); });
        }
        connect(more, &QAbstractButton::clicked, more, [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
        m_more = more;
        row->addWidget(more);
    }
    // The tabs' total width may have changed, so the parent layout has to ask for the size hint
    // again.
    updateGeometry();
    update();
}

// Reads the titles from the child widgets. This works right after a rebuild because clearLayout
// has already unparented the old tabs, even those not yet deleted. The crash note's title is
// included when that tab is shown.
QStringList LogSourceBar::tabTitles() const
{
    QStringList titles;
    for (auto tab : findChildren<QAbstractButton*>())
        if (tab != m_more)
            titles << tab->text();
    return titles;
}

QString LogSourceBar::moreLabel() const
{
    // Drops the space and the arrow that build appends, one UTF-16 unit each; without a menu tab
    // the result is empty.
    return m_more ? static_cast<QAbstractButton*>(m_more)->text().chopped(2) : QString();
}

void LogSourceBar::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void LogSourceBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cardBackground().resolve(this));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

} // namespace tarnel
