#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace tarnel {

// A vertical scroll view around its content that stops scrolling while the tree is rendered into
// an image, so that the image shows the whole content.
class SnapshotScroll : public QWidget {
    Q_OBJECT

public:
    explicit SnapshotScroll(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    bool isScrolling() const { return m_scrolling; }
    // As tall as the content, up to `maxHeight`, and scrolling only beyond it: a view that lays
    // itself out to its content (a page of the drop-down panel) rather than taking what it gets.
    void fitContent(int maxHeight);
    // The scroll view takes no focus: a click inside leaves it with the view around it, whose
    // keys (arrows, Alt+Left) mean more there than scrolling. The wheel still scrolls.
    void leaveKeysToParent();
    // How far down the content is scrolled, in pixels; set beyond the end, it stops at the end.
    int scrollOffset() const;
    void setScrollOffset(int offset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void setScrolled(QWidget* content);

    QWidget* m_content;
    QScrollArea* m_scroll;
    QVBoxLayout* m_layout;
    bool m_scrolling = true;
    int m_fitHeight = 0; // 0: takes the height it is given
};

} // namespace tarnel
