#pragma once

#include "ui/kit/DynamicColor.h"

#include <QFont>
#include <QWidget>

#include <optional>

namespace tarnel {

// One line of plain text in a palette colour, painted, so a change of appearance needs no
// rebuild. The size is a base size in points (times the text scale); without one the
// line takes the font its parent hands down. Where room is short the text is cut at
// its end, its head or its middle, or never (then it always keeps its natural width).
// A new text of the same width only repaints: the window is not laid out again.
class LineText : public QWidget {
    Q_OBJECT

public:
    enum class Cut { end, middle, head, never };

    LineText(QString text, std::optional<double> points = std::nullopt, QFont::Weight weight = QFont::Normal,
        std::optional<DynamicColor> color = std::nullopt, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(std::optional<DynamicColor> color);
    // Without a colour the text is the palette's text colour at this opacity.
    void setPrimaryOpacity(double opacity);
    void setCut(Cut cut);
    // Where room is short the text first shrinks, down to this share of its size, and only
    // then is cut. 1 (the default): it is cut at once.
    void setMinimumScale(double scale);
    // Digits of equal width, in the system's fixed-width face.
    void setMonospaced(bool monospaced);
    void setAlignment(Qt::Alignment alignment);
    // Fixes the line's size (`points` wide, times the text scale when `scaled`): a figure that
    // changes with every sample then never asks its row to lay out again.
    void holdWidth(double points, bool scaled = true);
    // A line whose room is set by its row, not by its text: a new text only repaints it.
    void setSizeFollowsText(bool follows) { m_sizeFollowsText = follows; }
    // A cut text shows in full as the line's hover text.
    void setFullTextTip(bool tip);
    // The text as painted in the current width.
    QString shownText() const;
    // The part of the line that the shown text covers, full height (a line wider than its text
    // paints it at its alignment).
    QRect shownTextRect() const;
    QFont textFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyHeldWidth();
    void applyTip();
    // The text's font, shrunk as far as needed (and allowed) to fit the current width.
    QFont fittedFont() const;

    QString m_text;
    std::optional<double> m_points;
    QFont::Weight m_weight;
    std::optional<DynamicColor> m_color;
    double m_primaryOpacity = 1.0;
    Cut m_cut = Cut::end;
    double m_minimumScale = 1.0;
    bool m_monospaced = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::optional<double> m_heldWidth;
    bool m_heldScaled = true;
    bool m_sizeFollowsText = true;
    bool m_fullTextTip = false;
};

// The kit's font at `points` (already scaled) in the system's fixed-width face.
QFont monospacedFont(QFont font);

// Qt text from a standard string.
inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

} // namespace tarnel
