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
    // A problem (something could not be done) is marked with a warning, not the confirmation's tick.
    void setProblem(bool problem);
    bool isProblem() const { return m_problem; }
    // The capsule fades as it comes and goes (painted, so its shadow fades with it).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    double m_opacity = 1.0;
    bool m_problem = false;
};

} // namespace tarnel
