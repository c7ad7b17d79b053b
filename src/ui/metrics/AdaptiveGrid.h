#pragma once

#include <QLayout>

#include <vector>

namespace tarnel {

// A grid that fits as many equal columns of at least `minimumColumn` points (times the text
// scale) as its width allows, fills them row by row, and makes the items of a row as tall as the
// tallest of them. Its height follows from its width.
class AdaptiveGrid : public QLayout {
public:
    AdaptiveGrid(double minimumColumn, double spacing, QWidget* parent = nullptr);
    ~AdaptiveGrid() override;

    // The number of columns for a width.
    static int columnsFor(double width, double minimumColumn, double spacing);
    int columnCount(double width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    double minimumColumn() const;

    std::vector<QLayoutItem*> m_items;
    double m_minimumColumn;
    double m_spacing;
};

} // namespace tarnel
