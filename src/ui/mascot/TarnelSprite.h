#pragma once

#include <QWidget>

namespace tarnel {

// The mascot standing still: the rest frame stretched over the widget, drawn smoothly; nothing
// without the rig. The settings window's mascot card shows it.
class TarnelSprite : public QWidget {
    Q_OBJECT

public:
    explicit TarnelSprite(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 64, 64 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_loading = false;
};

} // namespace tarnel
