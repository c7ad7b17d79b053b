#pragma once

#include <QObject>

#include <set>

namespace tarnel {

// Whether a menu or a dialog of the program is open. Every shown one is counted, so a submenu
// that closes leaves the hold of the menu it came from. One shared instance, main thread only.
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
    void update(const QObject* menu, bool shown);

    // Keys only: a menu being destroyed is no longer a QMenu when its Destroy event arrives.
    std::set<const QObject*> m_open;
};

} // namespace tarnel
