#pragma once

#include "model/HistoryRange.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QButtonGroup;

namespace tarnel {

class SnapshotSegments;

// The small segmented control that picks a history range: one checkable segment per offered
// range, labelled with its short title. While the tree is rendered into an image it is drawn as
// a still picture with the chosen segment highlighted (the first when the range is not offered).
class RangePicker : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* HelpText
        = "Now shows what's happening this moment; the others add up the past hour, day, week or month.";

    RangePicker(HistoryRange range, std::vector<HistoryRange> options, QWidget* parent = nullptr);

    HistoryRange range() const { return m_range; }
    // Shows `range` as chosen without telling anyone.
    void setRange(HistoryRange range);
    const std::vector<HistoryRange>& options() const { return m_options; }
    // The segment of a range, for tests and keyboard use; none when it is not offered.
    QAbstractButton* segment(HistoryRange range) const;
    // The position highlighted in a rendered image.
    int snapshotIndex() const;
    SnapshotSegments* still() const { return m_still; }

signals:
    // The user picked another segment; the picker already shows it.
    void rangePicked(tarnel::HistoryRange range);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyRendering();
    void restyle();

    HistoryRange m_range;
    std::vector<HistoryRange> m_options;
    QWidget* m_live;
    QButtonGroup* m_group;
    SnapshotSegments* m_still;
    QColor m_raised;
};

} // namespace tarnel
