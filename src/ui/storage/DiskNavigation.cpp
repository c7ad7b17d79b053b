/*
 * Draws a row of section buttons and slides one highlight between them. The strip owns the
 * selection, the hovered section and the highlight rectangle; the buttons read these when they
 * paint and report clicks and hover back. A click does not move the selection: picked() only emits
 * a signal, and the highlight moves once the owner calls setSelection(). The strip paints its
 * background and highlight first, and the buttons, being its children, paint their symbol and text
 * over them.
 */
#include "ui/storage/DiskNavigation.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tarnel {

namespace {

// Shared by the highlight, the hover fill, the click area and the focus ring, so that their
// outlines coincide.
constexpr double ItemRadius = 12;
// The item radius of 12 plus the strip's margin of 5, which makes the outer and inner corners
// concentric.
constexpr double StripRadius = 17;

} // namespace

// One section's button; the strip draws the highlight under it.
class DiskNavigationItem : public QAbstractButton {
public:
    DiskNavigationItem(DiskSection section, DiskNavigation* strip)
        : QAbstractButton(strip)
        , m_section(section)
        , m_strip(strip)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(title(section)));
        setText(accessibleName());
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setDrawsOwnFocus(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] { m_strip->picked(m_section); });
    }

    // The wider of the two texts plus 24, held between 112 and 155: a text of 80 gives 104 and so
    // 112, one of 100 gives 124, and one of 140 gives 164 and so 155. The limits do not grow with
    // the text scale, so large text is elided in paintEvent(), while the height does scale.
    QSize sizeHint() const override
    {
        const QFontMetricsF title(titleFont());
        const QFontMetricsF subtitle(subtitleFont());
        const double wide = std::max(title.horizontalAdvance(text()),
                                subtitle.horizontalAdvance(DiskNavigation::subtitle(m_section)))
            + 24;
        return QSize(int(std::clamp(wide, 112.0, 155.0)), int(std::round(textScaled(69))));
    }
    QSize minimumSizeHint() const override { return QSize(112, sizeHint().height()); }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        m_strip->setHovered(m_section);
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        // A neighbour may already have set itself as hovered when this leave arrives, so the hover
        // is cleared only if it is still this button's.
        if (m_strip->hovered() == m_section)
            m_strip->setHovered(std::nullopt);
    }
    // Keeps the corners outside the rounded shape from taking clicks. The point (0, 0) lies about
    // 17 from the corner's centre at (12, 12), beyond the radius of 12.
    bool hitButton(const QPoint& pos) const override
    {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), ItemRadius, ItemRadius);
        return shape.contains(pos);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool current = m_strip->selection() == m_section;
        // The current section gets no hover fill, since the strip's highlight already lies under
        // it.
        if (!current && m_strip->hovered() == m_section) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), ItemRadius, ItemRadius);
            painter.fillPath(shape, Palette::track().resolve(this));
        }
        QColor primary = Palette::primaryText(this);
        primary.setAlphaF(primary.alphaF() * 0.8);
        const QColor labelColor = current ? Palette::fair().resolve(this) : primary;
        const QColor subtitleColor = current ? Palette::fair().resolve(this) : Palette::secondaryText().resolve(this);
        const QFontMetricsF titleMetrics(titleFont());
        const QFontMetricsF subtitleMetrics(subtitleFont());
        const double symbolSize = textScaled(19);
        // Symbol, title and subtitle are centred as one block. With a symbol of 19 and line
        // heights of 16 and 12 the block is 19 + 5 + 16 + 2 + 12 = 54, so in a button 69 high it
        // starts at 7.5.
        const double total = symbolSize + 5 + titleMetrics.height() + 2 + subtitleMetrics.height();
        double y = (height() - total) / 2;
        Symbols::draw(painter, DiskNavigation::symbol(m_section), QRectF(0, y, width(), symbolSize), symbolSize,
            labelColor);
        y += symbolSize + 5;
        painter.setFont(titleFont());
        painter.setPen(labelColor);
        painter.drawText(QRectF(4, y, width() - 8, titleMetrics.height()), Qt::AlignCenter,
            titleMetrics.elidedText(text(), Qt::ElideRight, width() - 8));
        y += titleMetrics.height() + 2;
        painter.setFont(subtitleFont());
        painter.setPen(subtitleColor);
        painter.drawText(QRectF(4, y, width() - 8, subtitleMetrics.height()), Qt::AlignCenter,
            subtitleMetrics.elidedText(DiskNavigation::subtitle(m_section), Qt::ElideRight, width() - 8));
        // Only a focus reached by keyboard is drawn; a click leaves none.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            QPen focus(Palette::disk().resolve(this), 1.5);
            painter.setPen(focus);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), ItemRadius, ItemRadius);
        }
    }

private:
    static QFont titleFont() { return kitFont(textScaled(13), QFont::DemiBold); }
    static QFont subtitleFont() { return kitFont(textScaled(10)); }

    DiskSection m_section;
    DiskNavigation* m_strip;
};

// The buttons and the animation must exist before the closing setSelection(), which looks the
// section up in m_buttons and stops m_glide.
DiskNavigation::DiskNavigation(QWidget* parent)
    : QWidget(parent)
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(4);
    for (DiskSection section : AllDiskSections) {
        auto item = new DiskNavigationItem(section, this);
        m_buttons[section] = item;
        row->addWidget(item, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_glide = new QVariantAnimation(this);
    // A short, well-damped glide: the highlight arrives without bouncing.
    m_glide->setDuration(250);
    m_glide->setEasingCurve(QEasingCurve::OutCubic);
    // The animation moves only this rectangle; the strip repaints at each step.
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toRectF();
        update();
    });
    // Fonts are computed from the scale whenever they are needed, so only the layout has to be
    // told that the size hints changed.
    connect(&TextScale::shared(), &TextScale::changed, this, [this] {
        for (auto& [section, button] : m_buttons)
            button->updateGeometry();
    });
    setSelection(DiskSection::activity, false);
}

// Throws std::out_of_range for a section without a button; the constructor makes one for each
// entry of AllDiskSections.
QAbstractButton* DiskNavigation::button(DiskSection section) const
{
    return m_buttons.at(section);
}

QString DiskNavigation::subtitle(DiskSection section)
{
    switch (section) {
    case DiskSection::activity:
        return QStringLiteral("Live disk use");
    case DiskSection::applications:
        return QStringLiteral("Apps & related files");
    case DiskSection::files:
        return QStringLiteral("Large & old files");
    case DiskSection::cleanup:
        return QStringLiteral("Caches & installers");
    case DiskSection::spaceLens:
        return QStringLiteral("Explore your storage");
    }
    return {};
}

const char* DiskNavigation::symbol(DiskSection section)
{
    switch (section) {
    case DiskSection::activity:
        return "chart.xyaxis.line";
    case DiskSection::applications:
        return "square.grid.2x2.fill";
    case DiskSection::files:
        return "folder.fill";
    case DiskSection::cleanup:
        return "sparkles";
    case DiskSection::spaceLens:
        return "square.split.2x2.fill";
    }
    return "";
}

// Updates the checked states at once, even when the highlight is still to glide. It emits neither
// of the strip's own signals, so an owner can call it in answer to selectionRequested without a
// loop.
void DiskNavigation::setSelection(DiskSection section, bool animated)
{
    m_selection = section;
    for (auto& [s, button] : m_buttons) {
        button->setChecked(s == section);
        button->update();
    }
    const QRectF target = targetRect();
    m_glide->stop();
    // With no animation wanted, a hidden strip or no earlier rectangle to start from, the
    // highlight jumps straight to its target.
    if (!animated || !isVisible() || m_highlight.isEmpty()) {
        m_highlight = target;
        update();
        return;
    }
    // Starts from where the highlight is now, so a glide interrupted halfway turns towards the new
    // section without jumping back.
    m_glide->setStartValue(m_highlight);
    m_glide->setEndValue(target);
    m_glide->start();
}

// Runs after the button has toggled, so the check mark is put back to match m_selection first. It
// then stays there until setSelection() is called, even if the request is not followed.
void DiskNavigation::picked(DiskSection section)
{
    // The button toggles itself; the strip decides what is checked.
    m_buttons.at(section)->setChecked(section == m_selection);
    if (section == m_selection)
        emit reselected(section);
    else
        emit selectionRequested(section);
}

// Repaints all buttons, because both the one losing the hover and the one gaining it change. The
// early return avoids that when nothing changed.
void DiskNavigation::setHovered(std::optional<DiskSection> section)
{
    if (section == m_hovered)
        return;
    m_hovered = section;
    for (auto& [s, button] : m_buttons)
        button->update();
}

QRectF DiskNavigation::targetRect() const
{
    return QRectF(m_buttons.at(m_selection)->geometry());
}

// A running glide is dropped, as its end rectangle was measured in the old layout; the highlight
// goes directly to the button's new place.
void DiskNavigation::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_glide->stop();
    m_highlight = targetRect();
}

void DiskNavigation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath strip;
    // The half-pixel inset centres the 1-pixel border on pixels inside the widget, so its outer
    // half is not cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    strip.addRoundedRect(box, StripRadius, StripRadius);
    painter.fillPath(strip, Palette::cardBackground().resolve(this));
    painter.setPen(QPen(Palette::hoverBackground().withOpacity(0.7).resolve(this), 1));
    painter.drawPath(strip);
    if (m_highlight.isEmpty())
        return;
    QPainterPath highlight;
    highlight.addRoundedRect(m_highlight, ItemRadius, ItemRadius);
    painter.fillPath(highlight, Palette::disk().withOpacity(0.14).resolve(this));
}

} // namespace tarnel
