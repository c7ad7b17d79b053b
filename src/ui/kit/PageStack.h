#pragma once

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace tarnel {

// A stack of pages that shows one and takes its size alone. Qt's own stack asks every page,
// shown or not, for its height at each layout pass: a hidden page of many wrapped lines would
// be laid out again whenever anything on the shown one changes. Here the others are hidden,
// and a layout passes over what is hidden.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);

    void addWidget(QWidget* page);
    void setCurrentWidget(QWidget* page);
    QWidget* currentWidget() const { return m_current; }

private:
    QVBoxLayout* m_layout;
    std::vector<QWidget*> m_pages;
    QWidget* m_current = nullptr;
};

} // namespace tarnel
