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

protected:
    bool event(QEvent* event) override;

private:
    void apply();

    QWidget* m_content;
    QScrollArea* m_scroll;
    QVBoxLayout* m_layout;
    bool m_scrolling = true;
};

} // namespace tarnel
