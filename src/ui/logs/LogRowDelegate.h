#pragma once

#include "ui/logs/LogTextRules.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <set>

namespace tarnel {

// What every row of one list shares: the column measures and the list's view state.
struct LogRowState {
    LogRowLayout layout;
    std::optional<int64_t> selection;
    std::optional<int64_t> expanded;
    std::optional<int64_t> flashed;
    const std::set<int64_t>* dayStarts = nullptr;
    std::string search;
};

// Geometry of one collapsed row, in the row's own coordinates (pure; tables test it).
struct LogRowGeometry {
    double dayBand = 0;     // the day separator above the body, 0 when none
    QRectF body;            // the rounded row body
    QRectF time;
    QPointF dot;            // centre of the level dot
    double dotDiameter = 6;
    QRectF process;         // empty when the column is hidden
    QRectF message;
    QRectF badge;           // empty for a run of one
    QRectF tag;             // empty when the column is hidden
    double baseline = 0;

    static LogRowGeometry make(const LogRow& row, const LogRowLayout& layout, bool startsDay, double width, double scale,
        double badgeWidth);
    static double collapsedHeight(double scale) { return 25 * scale; }
    static double dayHeight(double scale);
    static double processWidth(int processLength, double scale);
    static double tagWidth(int tagLength, double scale);
};

// Draws the rows of the entry list; never a widget per row. The expanded row's detail is a
// widget the list places over the row; the delegate sizes the row to hold it.
class LogRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    LogRowDelegate(const LogRowState* state, QObject* parent = nullptr);

    // Asked for the height of the expanded row's detail at a width.
    std::function<int(int width)> expandedHeight;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Hover texts of the columns: the time's age and date, the level, the process and pid,
    // the run's summary and the tag's full subsystem and category.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the expanded detail sits inside the row rectangle.
    static QRect detailRect(const QRect& rowRect, const LogRowLayout& layout, bool startsDay, double scale);

private:
    const LogRowState* m_state;
};

// Byte offsets of UTF-8 text as UTF-16 offsets of the same text as a QString.
int utf16Offset(std::string_view text, size_t byteOffset);

} // namespace tarnel
