#pragma once

#include <QWidget>

#include <vector>

namespace tarnel {

// A small segmented control: one segment per title, one of them chosen; a click on another
// segment chooses it and says so.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(QStringList titles, int selected, QWidget* parent = nullptr);
    int selected() const { return m_selected; }
    // Chooses without announcing it.
    void setSelected(int index);
    QStringList titles() const { return m_titles; }
    std::vector<QRectF> segmentRects() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    QStringList m_titles;
    int m_selected;
};

} // namespace tarnel
