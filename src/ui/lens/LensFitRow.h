#pragma once

#include <QWidget>

class QBoxLayout;

namespace tarnel {

// Items side by side while they fit the width offered, else the same items stacked and
// aligned to the leading edge: the one rule every row of figures, chips and controls on
// the space lens follows.
class LensFitRow : public QWidget {
    Q_OBJECT
public:
    LensFitRow(int rowSpacing, int columnSpacing, Qt::Alignment rowAlignment = Qt::AlignLeft, QWidget* parent = nullptr);
    void addWidget(QWidget* widget, int stretch = 0);
    // A flexible space, taken only while the items stand in a row.
    void addStretch();
    bool isRow() const { return m_row; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowWidth() const;
    void arrange(int width);

    QBoxLayout* m_layout = nullptr;
    int m_rowSpacing;
    int m_columnSpacing;
    Qt::Alignment m_rowAlignment;
    bool m_row = true;
};

} // namespace tarnel
