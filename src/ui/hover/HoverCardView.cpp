/*
 * Turns a HoverCardSpec into a column of widgets, reading the spec block by block and deciding
 * only layout, fonts and colours. The width comes first: cardWidth() fixes it, the helpers measure
 * wrapped text against what is left of it, and fitHeight() then derives the height. The
 * constructor and setSpec() both store a copy of the spec and run rebuild(), which replaces the
 * whole body instead of updating it. Button clicks and a click on the card itself leave through
 * the same m_perform callback, the latter with the spec's open action.
 */
#include "ui/hover/HoverCardView.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/logs/LogPanel.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PortChip.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/PlainText.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The colour is resolved once, here, and stored in the palette, so a tinted widget keeps it until
// it is built again. SymbolView differs: it resolves its colour at each paint.
void tint(QWidget* widget, const DynamicColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolve(widget));
    widget->setPalette(palette);
}

// A null colour leaves the label's own palette untouched. The pointer is read only during the
// call, so the colour need not outlive it.
QLabel* label(const QString& text, double size, QFont::Weight weight, const DynamicColor* color, bool wrap)
{
    QLabel* l = plainLabel(text);
    l->setFont(kitFont(textScaled(size), weight));
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (color)
        tint(l, *color);
    if (wrap)
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return l;
}

// The 28 is the left and right margin of 14 that rebuild() gives the body, so a 320 wide card
// leaves 292. The widths handed to wrapped() start from this; change it together with those
// margins and the button check at the end of rebuild().
int innerWidth()
{
    return HoverCardView::cardWidth() - 28;
}

// A wrapped text that takes exactly the lines it needs at the width it will get.
QLabel* wrapped(const QString& text, double size, QFont::Weight weight, const DynamicColor* color, int width)
{
    QLabel* l = label(text, size, weight, color, true);
    QFontMetrics metrics(l->font());
    // Measured with the font label() has just set. The width is kept at 20 or more so a narrow
    // card cannot pass zero or a negative number, and the huge height leaves the line count
    // unbounded.
    int height = metrics.boundingRect(QRect(0, 0, std::max(width, 20), 100000), Qt::TextWordWrap, text).height();
    // The height is final, so the width passed in must match what the layout really grants: if the
    // label ends up narrower, the text wraps into more lines than there is room for.
    l->setFixedHeight(height);
    return l;
}

// One line that shortens its text in the middle to fit and shows it in full on hover.
LineText* middleCutLine(const QString& text, std::optional<DynamicColor> color)
{
    auto* line = new LineText(text, 11, QFont::Normal, color);
    line->setCut(LineText::Cut::middle);
    line->setToolTip(plainToolTip(text));
    return line;
}

// A fixed-size widget that draws one symbol. An optional width wider than the symbol lets symbols
// of differing shapes share a column, as the process lines do.
class SymbolView : public QWidget {
public:
    SymbolView(std::string symbol, double size, DynamicColor color, double width = 0)
        : m_symbol(std::move(symbol)), m_size(size), m_color(color)
    {
        // Rounding up keeps fractional sizes from being clipped: size 9.5 with width 12 gives a
        // box 12 wide and 12 high (10 plus 2). A width of 0 means as wide as the size.
        int w = static_cast<int>(std::ceil(width > 0 ? width : size));
        setFixedSize(w, static_cast<int>(std::ceil(size)) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, m_symbol, QRectF(rect()), m_size, m_color.resolve(this));
    }

private:
    std::string m_symbol;
    double m_size;
    DynamicColor m_color;
};

// One figure tile: caption, value and, with a share, a thin gauge.
class FigureTile : public QWidget {
public:
    explicit FigureTile(const HoverFigure& figure)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 7, 8, 7);
        column->setSpacing(3);
        auto* header = new QHBoxLayout;
        header->setSpacing(3);
        header->addWidget(new SymbolView(figure.symbol, textScaled(8.5), figure.color));
        header->addWidget(label(q(figure.title), 10, QFont::DemiBold, &figure.color, false));
        header->addStretch();
        column->addLayout(header);
        // The full text is kept apart from the label, because resizeEvent() may put a shortened
        // one there and has to start again from the whole value at the next size.
        m_value = q(figure.value);
        m_valueLabel = label(m_value, 12.5, QFont::DemiBold, nullptr, false);
        // Ignoring the text's width stops a long value from widening its grid column; the label
        // takes the width it is given and resizeEvent() fits the text to it.
        m_valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        m_valueLabel->setMinimumWidth(10);
        column->addWidget(m_valueLabel);
        if (figure.share) {
            // From a share of 0.9 up the gauge turns to the hot colour, while the symbol and title
            // keep the figure's own. A figure without a share gets no gauge at all.
            const DynamicColor& color = *figure.share >= 0.9 ? Palette::hot() : figure.color;
            auto* gauge = new FillGauge(std::vector<FillGauge::Part> { { *figure.share, color } }, color.withOpacity(0.15), 3);
            column->addSpacing(1);
            column->addWidget(gauge);
        }
        column->addStretch();
        if (figure.detail)
            setToolTip(plainToolTip(q(*figure.detail)));
        // Uses the complete value, so assistive tools read it even when the label shows a
        // shortened one.
        setAccessibleName(q(figure.title + " " + figure.value));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Shrinks down to 70 % before the value is cut.
        const double base = textScaled(12.5);
        // Steps down by 0.25 until the value fits. With a base of 12.5 the floor is 8.75, reached
        // after at most 15 steps; a value still too wide there is cut with an ellipsis.
        double size = base;
        const int room = m_valueLabel->width();
        while (size > base * 0.7 && QFontMetrics(kitFont(size, QFont::DemiBold)).horizontalAdvance(m_value) > room)
            size -= 0.25;
        // The last step can land just under the floor when the base is no neat multiple of 0.25,
        // hence the clamp.
        QFont font = kitFont(std::max(size, base * 0.7), QFont::DemiBold);
        m_valueLabel->setFont(font);
        m_valueLabel->setText(QFontMetrics(font).elidedText(m_value, Qt::ElideRight, room));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Palette::primaryText(this);
        fill.setAlphaF(0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }

private:
    QString m_value;
    QLabel* m_valueLabel;
};

// The text's width is the inner width less the symbol's box and the spacing of 5. The symbol size
// appears in both places and must stay the same in both.
QWidget* noteRow(const HoverCardSpec::Note& note)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new SymbolView(note.symbol, textScaled(9.5), note.color), 0, Qt::AlignTop);
    layout->addWidget(
        wrapped(q(note.text), 11, QFont::Normal, &note.color, innerWidth() - static_cast<int>(std::ceil(textScaled(9.5))) - 5), 1);
    return row;
}

// Shows the first ports in the given order and sums up the rest: six ports with a limit of 4 give
// four chips and "+2".
QWidget* portsRow(const std::vector<int64_t>& ports, size_t shown)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (size_t i = 0; i < ports.size() && i < shown; ++i)
        layout->addWidget(new PortChip(ports[i]));
    if (ports.size() > shown)
        layout->addWidget(label("+" + QString::number(static_cast<qlonglong>(ports.size() - shown)), 11, QFont::Normal,
            &Palette::secondaryText(), false));
    layout->addStretch();
    return row;
}

// Three states: no facts yet reads "Checking…", facts without a signer read "Unknown", and
// otherwise the signer is shown beside a shield.
QWidget* signerView(const std::optional<HoverBundleFacts>& facts)
{
    if (!facts)
        return label("Checking\u2026", 11, QFont::Normal, &Palette::tertiaryText(), false);
    if (!facts->signer)
        return label("Unknown", 11, QFont::Normal, &Palette::tertiaryText(), false);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The choice of shield and colour hangs on the wording of the signer text, so whoever produces
    // that text must keep this exact beginning.
    const bool warn = facts->signer->starts_with("Not signed");
    layout->addWidget(new SymbolView(warn ? "exclamationmark.shield" : "checkmark.shield", textScaled(11),
        warn ? Palette::disk() : Palette::network()));
    layout->addWidget(label(q(*facts->signer), 11, QFont::Normal, nullptr, false), 1);
    return row;
}

// Labels share one fixed width so that the values line up below each other. Wrapped text is
// measured against what remains after that column and the spacing of 8.
QWidget* detailLine(const HoverCardSpec::Line& line)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = label(q(line.label), 10.5, QFont::Normal, &Palette::secondaryText(), false);
    name->setFixedWidth(static_cast<int>(std::ceil(textScaled(64))));
    layout->addWidget(name, 0, Qt::AlignTop);
    // Each kind has to set this in the switch, since it goes into the layout unchecked; a new kind
    // needs its own case.
    QWidget* value = nullptr;
    switch (line.kind) {
    case HoverCardSpec::Line::Kind::text:
        value = wrapped(q(line.text), 11, QFont::Normal, nullptr, innerWidth() - static_cast<int>(std::ceil(textScaled(64))) - 8);
        break;
    case HoverCardSpec::Line::Kind::signer: value = signerView(line.facts); break;
    case HoverCardSpec::Line::Kind::ports: value = portsRow(line.ports, 4); break;
    case HoverCardSpec::Line::Kind::path: {
        value = middleCutLine(q(line.text), Palette::secondaryText());
        break;
    }
    }
    layout->addWidget(value, 1, Qt::AlignTop);
    return row;
}

QWidget* processLine(const HoverCardSpec::ProcessLine& line)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (line.symbol)
        layout->addWidget(new SymbolView(*line.symbol, textScaled(9.5), Palette::tertiaryText(), textScaled(12)));
    layout->addWidget(middleCutLine(q(line.name), std::nullopt));
    auto* pid = label(QString::number(line.pid), 11, QFont::Normal, &Palette::tertiaryText(), false);
    pid->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(pid);
    int chips = 0;
    for (int64_t port : line.ports) {
        // Skips ports from 49152 up, the range meant for dynamic use, and stops at two chips
        // without a "+N". Ports 8080, 50000, 3000 and 5432 show as 8080 and 3000.
        if (port >= 49152 || chips == 2)
            continue;
        layout->addWidget(new PortChip(port));
        ++chips;
    }
    layout->addStretch(1);
    auto* value = label(q(line.value), 11, QFont::Normal, &Palette::secondaryText(), false);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    return row;
}

} // namespace

// Grows with the text scale, so that larger text does not simply wrap into more lines.
int HoverCardView::cardWidth()
{
    return static_cast<int>(std::lround(textScaled(320)));
}

// The outer layout has to exist before rebuild() runs, which adds the body through layout(). The
// callback may be empty; it is tested before each call.
HoverCardView::HoverCardView(const HoverCardSpec& spec, std::function<void(const HoverAction&)> perform, QWidget* parent)
    : QWidget(parent), m_spec(spec), m_perform(std::move(perform))
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setAccessibleDescription("Show Details");
    rebuild();
}

// Every child widget is replaced, so pointers to them must not be kept across this call. A press
// already begun stays valid, and its release then performs the new spec's open action.
void HoverCardView::setSpec(const HoverCardSpec& spec)
{
    m_spec = spec;
    rebuild();
}

void HoverCardView::fitHeight()
{
    // Wrapped texts take the height they need at the card's width, not a guess from their hint.
    QLayout* body = m_body->layout();
    // Brings the layout up to date with the widgets just added before it is asked for a height.
    body->activate();
    // Where no item's height depends on its width, or the answer is not positive, the plain size
    // hint decides.
    int height = body->hasHeightForWidth() ? body->totalHeightForWidth(cardWidth()) : -1;
    if (height <= 0)
        height = body->totalSizeHint().height();
    m_body->setFixedHeight(height);
    setFixedHeight(height);
}

// Deleting the old body takes all its children with it and also removes it from the outer layout,
// which stays. Both ways out of this method end in fitHeight(), since the new body has no fixed
// height before that.
void HoverCardView::rebuild()
{
    if (m_body)
        delete m_body;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    setFixedWidth(cardWidth());
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    // Title row.
    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    if (m_spec.icon.appIcon)
        title->addWidget(new AppIconView(m_spec.icon.bundlePath, m_spec.icon.kind, m_spec.icon.size), 0, Qt::AlignTop);
    else
        title->addWidget(new IconBadge(m_spec.icon.symbol, Palette::projects(), m_spec.icon.size), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // What is left beside the icon and the spacing of 10: on a 320 wide card with a 34 icon, 292 -
    // 34 - 10 = 248. The icon size is not scaled with the text, so it is subtracted as it stands.
    const int textWidth = innerWidth() - static_cast<int>(std::ceil(m_spec.icon.size)) - 10;
    texts->addWidget(wrapped(breakableWords(q(m_spec.title)), 14, QFont::DemiBold, nullptr, textWidth));
    texts->addWidget(wrapped(q(m_spec.subtitle), 11.5, QFont::Normal, &Palette::secondaryText(), textWidth));
    texts->addStretch();
    title->addLayout(texts, 1);
    column->addLayout(title);

    if (m_spec.text)
        column->addWidget(wrapped(q(*m_spec.text), 11.5, QFont::Normal, &Palette::secondaryText(), innerWidth()));
    for (const auto& note : m_spec.notesBefore)
        column->addWidget(noteRow(note));

    if (!m_spec.figures.empty()) {
        auto* grid = new QGridLayout;
        grid->setSpacing(6);
        const int columns = 3;
        // Fills row by row: figure 4, counted from 0, goes to row 1, column 1, and six figures
        // make two full rows.
        for (size_t i = 0; i < m_spec.figures.size(); ++i)
            grid->addWidget(new FigureTile(m_spec.figures[i]), static_cast<int>(i / columns), static_cast<int>(i % columns));
        for (int c = 0; c < columns; ++c)
            grid->setColumnStretch(c, 1);
        column->addLayout(grid);
    }
    for (const auto& note : m_spec.notesAfter)
        column->addWidget(noteRow(note));

    // Runs once per rebuild, either before or after the process list depending on listFirst. With
    // no lines it adds nothing, which avoids an empty block with spacing around it.
    auto addLines = [&] {
        if (m_spec.lines.empty())
            return;
        auto* block = new QVBoxLayout;
        block->setSpacing(5);
        for (const auto& line : m_spec.lines)
            block->addWidget(detailLine(line));
        column->addLayout(block);
    };
    if (!m_spec.listFirst)
        addLines();
    // The caption switches the whole list on: without it neither the processes nor the "more" line
    // appear, even if the spec holds some.
    if (m_spec.caption) {
        auto* list = new QVBoxLayout;
        list->setSpacing(4);
        list->addWidget(label(q(*m_spec.caption), 10.5, QFont::Medium, &Palette::secondaryText(), false));
        for (const auto& line : m_spec.processes)
            list->addWidget(processLine(line));
        if (m_spec.more)
            list->addWidget(label(q(*m_spec.more), 10.5, QFont::Normal, &Palette::tertiaryText(), false));
        column->addLayout(list);
    }
    if (m_spec.listFirst)
        addLines();
    if (m_spec.leading.empty() && m_spec.trailing.empty()) {
        fitHeight();
        return; // nothing to offer: no empty action row
    }

    // The action row: one line when the buttons fit, else the trailing ones on a second line.
    auto* actions = new QVBoxLayout;
    actions->setSpacing(10);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // The colour is written into the style sheet as fixed text, so the line keeps it until the
    // next rebuild.
    divider->setStyleSheet(QString("background: %1; border: none;").arg(Palette::tertiaryText().resolve(this).name(QColor::HexArgb)));
    actions->addWidget(divider);
    // Adds the buttons to the given row and returns the width they need, counting a gap of 6 after
    // each one, the last included.
    auto makeButtons = [&](const std::vector<HoverCardSpec::Button>& buttons, QHBoxLayout* into) {
        int width = 0;
        for (const auto& button : buttons) {
            auto* b = new FilledButton(q(button.label), button.color, true, true);
            // Copied so that the click handler owns its action and does not depend on m_spec,
            // which setSpec() overwrites.
            HoverAction action = button.action;
            connect(b, &QAbstractButton::clicked, this, [this, action] {
                if (m_perform)
                    m_perform(action);
            });
            into->addWidget(b);
            width += b->sizeHint().width() + 6;
        }
        return width;
    };
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    int leadingWidth = makeButtons(m_spec.leading, first);
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(6);
    int trailingWidth = makeButtons(m_spec.trailing, trailing);
    // With 292 available, one leading button of 150 and one trailing of 120 need 156 + 126 + 8 =
    // 290 and stay on one line; 3 more would move the trailing one below.
    if (leadingWidth + trailingWidth + 8 <= cardWidth() - 28) {
        first->addStretch();
        first->addLayout(trailing);
        actions->addLayout(first);
    } else {
        first->addStretch();
        actions->addLayout(first);
        // The stretch in front pushes the trailing buttons to the right edge, where they also
        // stand in the one-line form.
        trailing->insertStretch(0);
        actions->addLayout(trailing);
        actions->setSpacing(6);
    }
    column->addLayout(actions);
    fitHeight();
}

// Accepting the press makes this widget receive the matching release. Any button other than the
// left clears the flag, so it cannot complete a click.
void HoverCardView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void HoverCardView::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs press and release of the left button, both on the card; dragging off before
    // letting go cancels it. The flag is cleared in either case.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && m_spec.open && m_perform)
        m_perform(*m_spec.open);
}

// Draws nothing itself: what a card shows is painted by the child widgets that rebuild() creates.
void HoverCardView::paintEvent(QPaintEvent*)
{
}

} // namespace tarnel
