#pragma once

#include <QString>
#include <QWidget>

namespace tarnel {

// The transient confirmation capsule the windows show for the model's toast. It has no timer:
// whoever holds the toast text shows and hides it.
class ToastView : public QWidget {
    Q_OBJECT

public:
    explicit ToastView(QString text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The capsule fades as it comes and goes (painted, so its shadow fades with it).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    double m_opacity = 1.0;
};

} // namespace tarnel
