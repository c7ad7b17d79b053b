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

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace tarnel
