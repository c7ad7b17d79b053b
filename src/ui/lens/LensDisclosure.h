#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace tarnel {

// A titled group whose body opens and closes under its title; the owner keeps the flag.
class LensDisclosure : public QWidget {
    Q_OBJECT
public:
    LensDisclosure(const QString& title, double points, QWidget* body, bool expanded, QWidget* parent = nullptr);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QToolButton* titleButton() const { return m_title; }
    std::function<void(bool)> toggled;

private:
    QToolButton* m_title = nullptr;
    QWidget* m_body = nullptr;
    bool m_expanded = false;
};

} // namespace tarnel
