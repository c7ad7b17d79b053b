#pragma once

#include <QObject>

#include <set>

class QMenu;

namespace tarnel {

// Whether a menu of the program is open. Every shown menu is counted, so a submenu that closes
// leaves the hold of the menu it came from. One shared instance, main thread only.
class MenuTracking : public QObject {
    Q_OBJECT
public:
    static MenuTracking& shared();
    bool isOpen() const { return !m_open.empty(); }

signals:
    void isOpenChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MenuTracking();
    void update(QMenu* menu, bool shown);

    std::set<QMenu*> m_open;
};

} // namespace tarnel
