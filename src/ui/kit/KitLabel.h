#pragma once

#include "ui/kit/Backdrop.h"
#include "ui/kit/DynamicColor.h"

#include <QLabel>

#include <optional>
#include <utility>
#include <vector>

namespace tarnel {

// A label in the kit's font whose colour is a palette colour, resolved again whenever the
// appearance changes. A QLabel, for text that wraps over lines or can be selected; a single
// line that is cut where room is short is a LineText.
class KitLabel : public QLabel {
    Q_OBJECT

public:
    KitLabel(QString text, double points, QFont::Weight weight = QFont::Normal,
        std::optional<DynamicColor> color = std::nullopt, QWidget* parent = nullptr);
    void setColor(std::optional<DynamicColor> color);
    // One line, cut at its end with an ellipsis when it does not fit.
    void setElided(bool elided);
    // Where an elided text is cut: at its end (the default), its head or its middle.
    void setElideMode(Qt::TextElideMode mode);
    void setText(const QString& text);
    // The plain colour the label sits on, when its parent draws one under all of it: see Backdrop.
    void setBackdrop(std::optional<DynamicColor> backdrop);
    QString fullText() const { return m_text; }
    QSize minimumSizeHint() const override;
    // Remembered for the last few widths until the text or its look changes: a wrapped label
    // is asked at every layout pass of its window, and each answer lays the text out again.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();
    void applyText();
    void commitDrawn();
    QString m_text;
    // Text drawn in place of the label's own when only the figure changed and its size did not:
    // the layout stays as it is.
    std::optional<QString> m_drawn;
    std::optional<DynamicColor> m_color;
    // Whether the palette's text colour is one this label set.
    bool m_colorApplied = false;
    bool m_elided = false;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    Backdrop m_backdrop;
    struct HeightsFor {
        QString text;
        QFont font;
        bool wordWrap = false;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        Qt::TextFormat format = Qt::AutoText;
        qint64 pixmap = 0;
        bool operator==(const HeightsFor&) const = default;
    };
    mutable std::optional<HeightsFor> m_heightsFor;
    mutable std::vector<std::pair<int, int>> m_heights; // width, height
};

} // namespace tarnel
