#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;

namespace tarnel {

// The save dialog's options: the format ("Plain Text" or "JSON") and, when the filters hide
// some entries, whether to save only those shown.
class SaveAccessory : public QWidget {
    Q_OBJECT

public:
    SaveAccessory(int64_t shown, int64_t kept, bool filterActive, QWidget* parent = nullptr);

    QComboBox* format() const { return m_format; }
    QCheckBox* onlyShownBox() const { return m_onlyShown; }
    bool json() const;
    bool onlyShown() const;

    // Called on every format choice; true for JSON.
    std::function<void(bool json)> formatChanged;

private:
    QComboBox* m_format = nullptr;
    QCheckBox* m_onlyShown = nullptr;
};

} // namespace tarnel
