#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace tarnel {

// What the inspector shows of one item, worked out by the screen.
struct LensInspectorItem {
    std::string path;
    std::string title;
    std::string sizeText;
    std::string caption;       // "Measured allocation" at a scanned disk root, else empty
    std::string allocationLine; // "File size: … · Allocated: …" for files
    bool sharedCopy = false;   // its allocated data (a folder's: some of it) is counted under another path of the scan
    std::string stateText;     // deleted or restricted, else empty
    bool restricted = false;
    std::string syncWarning;   // "In … · removing it deletes it on all your devices"
    std::string hint;
    std::optional<QColor> color;
    bool isFolder = false;     // a plain folder the map can open
    bool canOpen = false;      // not the folder the map shows already
    std::optional<std::string> selectionTitle; // the selection button, when selectable
    bool selectionEnabled = true;
    bool canReveal = true;     // a local item
    bool canPreview = false;   // a measured regular file of a local scan
    bool isDirectory = false;  // any folder, for its icon
    std::optional<std::string> webLink; // an https link of a cloud item
};

// The not-accounted-for detail.
struct LensUnaccountedItem {
    std::string amount;
};

// The inspector card: the item under the pointer, the keyboard focus or the last
// click, with its facts, its state and what can be done with it.
class LensInspector : public QWidget {
    Q_OBJECT
public:
    explicit LensInspector(QWidget* parent = nullptr);
    void showItem(const LensInspectorItem& item);
    void showUnaccounted(const LensUnaccountedItem& item);
    void showNothing();

    std::function<void(const std::string&)> open;
    std::function<void(const std::string&)> reveal;
    std::function<void(const std::string&)> preview;
    std::function<void(const std::string&)> toggleSelection;
    std::function<void(const std::string&)> openWeb;
    std::function<void()> explain;

private:
    void clear();
    QVBoxLayout* m_layout;
};

} // namespace tarnel
