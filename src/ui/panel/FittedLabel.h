#pragma once

#include <QLabel>

namespace tarnel {

// One line of text that asks for no width of its own: where the room is
// short it first shrinks its font down to `minimumScale` of its size, then
// ends the text with an ellipsis.
class FittedLabel : public QLabel {
public:
    FittedLabel(const QString& text, double minimumScale, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The font size and text the label draws in `width` pixels.
    std::pair<QFont, QString> fitted(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_minimumScale;
};

} // namespace tarnel
