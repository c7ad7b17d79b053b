#pragma once

#include <QStringList>
#include <QWidget>

namespace tarnel {

// A still picture of a segmented control, drawn in rendered images in place of a live picker.
class SnapshotSegments : public QWidget {
    Q_OBJECT

public:
    SnapshotSegments(QStringList titles, int selected, QWidget* parent = nullptr);

    // The rectangle of each segment, in order.
    std::vector<QRectF> segmentRects() const;
    int selected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_titles;
    int m_selected;
};

} // namespace tarnel
