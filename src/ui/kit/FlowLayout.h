#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace tarnel {

// A layout that puts items side by side and breaks to a new line when the width runs out.
// An item wider than the width is never shrunk: it keeps a line of its own. The options cover
// every flow of the program: the log window's chips, the leading link rows of a project and
// the trailing chip rows of a project's header, which never ask for more than 360 wide.
class FlowLayout : public QLayout {
public:
    struct Options {
        int spacing = 6;        // between neighbours on a line
        int lineSpacing = 6;    // between lines
        Qt::Alignment alignment = Qt::AlignLeft; // of each line: left, centre or right
        int maxItemWidth = 0;   // items wider than this are capped (0: no cap)
        bool skipZeroWidth = true; // hidden or empty items take no place and no spacing
        int idealWidth = 0;     // the width the lines break at for the size hint (0: unbounded)
        bool capAtIdealWidth = false; // never measure wider than idealWidth, whatever is offered
    };

    struct Line {
        std::vector<int> indices;
        int width = 0;
        int height = 0;
    };

    // Chips pushed against the trailing edge, lines broken at 360 at most when measuring, items
    // of no width skipped (a project's ports, flags and status).
    static Options trailingChips(int spacing);
    // Links from the leading edge, measured 400 wide when nothing is offered, every item placed
    // (a project's deploy links).
    static Options leadingLinks(int spacing);

    explicit FlowLayout(QWidget* parent = nullptr);
    FlowLayout(QWidget* parent, Options options);
    ~FlowLayout() override;

    // The line breaking for a width, over item sizes (pure; tables test it).
    static std::vector<Line> lines(const std::vector<QSize>& sizes, int width, const Options& options);
    // The size the lines need: the widest line and the lines' heights with the spacing between.
    static QSize size(const std::vector<Line>& lines, const Options& options);
    // The width lines break at when `offered` is available for measuring (absent: no proposal).
    static int measuringWidth(std::optional<int> offered, const Options& options);
    // Where each item goes inside `area` (empty for an item that takes no place).
    static std::vector<QRect> placement(const std::vector<QSize>& sizes, const QRect& area, const Options& options);

    const Options& options() const { return m_options; }
    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSize> itemSizes() const;

    Options m_options;
    QList<QLayoutItem*> m_items;
};

} // namespace tarnel
