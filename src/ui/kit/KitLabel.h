#pragma once

#include "ui/kit/DynamicColor.h"

#include <QLabel>

#include <optional>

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
    QString fullText() const { return m_text; }
    QSize minimumSizeHint() const override;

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
    bool m_elided = false;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

} // namespace tarnel
