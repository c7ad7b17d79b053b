/*
 * Shows a row of equal buttons, of which those matching the selected value are drawn as chosen. A
 * press does not change the selection: it emits the pressed option's value, and the row changes
 * only when its owner answers with setSelected(). The options and the buttons are parallel lists,
 * built together in the constructor and matched by index.
 */
#include "ui/settings/SettingsSegments.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsLabels.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tarnel {

namespace {

class Segment : public QAbstractButton {
public:
    explicit Segment(const QString& title)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        // The title's width is ignored, so with the equal stretch in the layout a long title gets
        // no more room than a short one.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(kitFont(textScaled(11.5), QFont::DemiBold));
        return { metrics.horizontalAdvance(text()) + 16, metrics.height() + 12 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        // The half-point inset keeps the outline, 1 wide and centred on the path, inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 7, 7);
        painter.fillPath(shape, (on ? Palette::accent() : Palette::raisedBackground()).resolve(this));
        if (!on) {
            painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
            painter.drawPath(shape);
        }
        if (isDown())
            painter.fillPath(shape, QColor(0, 0, 0, 14));
        // The title shrinks to 80 % before it is cut.
        QFont font = kitFont(textScaled(11.5), on ? QFont::DemiBold : QFont::Medium);
        const double room = width() - 8;
        const double natural = QFontMetricsF(font).horizontalAdvance(text());
        // With room for 80, a title 90 wide is scaled by about 0.89 and fits. One 120 wide stops
        // at 0.8, is still about 96 wide, and is elided below.
        if (natural > room && natural > 0)
            font.setPointSizeF(font.pointSizeF() * std::max(0.8, room / natural));
        painter.setFont(font);
        painter.setPen(on ? QColor(Qt::white) : Palette::primaryText(this));
        const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(room));
        painter.drawText(rect(), Qt::AlignCenter, shown);
    }
};

} // namespace

SettingsSegments::SettingsSegments(const QString& label, std::vector<Option> options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setAccessibleName(label);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const auto& [value, title] : m_options) {
        auto* segment = new Segment(title);
        const int64_t chosenValue = value;
        // A checkable button has already flipped its own check mark when clicked arrives, so the
        // handler first puts back the stored selection. Only then does it emit, so an owner that
        // calls setSelected() in reply is not overruled.
        connect(segment, &QAbstractButton::clicked, this, [this, chosenValue] {
            setSelected(m_selected); // the page decides; until then nothing moves
            emit chosen(chosenValue);
        });
        layout->addWidget(segment, 1);
        m_buttons.push_back(segment);
    }
}

void SettingsSegments::setSelected(std::optional<int64_t> value)
{
    m_selected = value;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        // Blocked signals keep toggled() from going out when the selection is set from code.
        const QSignalBlocker blocker(m_buttons[i]);
        m_buttons[i]->setChecked(value && *value == m_options[i].first);
        m_buttons[i]->update();
    }
}

} // namespace tarnel
