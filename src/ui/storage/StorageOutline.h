#pragma once

#include "ui/storage/StorageOutlineRows.h"

#include <QByteArray>
#include <QListView>

#include <set>
#include <string>
#include <vector>

namespace tarnel {

class StorageOutlineModel;

// Storage items as an outline: optional group headers (a select-all box and a
// collapse button), one row per item (box, icon, name and path, size, chevron and
// a note for partial or review-only items) and, under an opened folder item, its
// tree of folders and files, 50 rows a page, nested up to 30 levels. Trees are
// built off the main thread from the item's recorded entries, once per change of
// the item. The list takes the height of its rows; the screen scrolls. Ticks,
// previews and the group buttons are requests the screen carries out.
class StorageOutline : public QListView {
    Q_OBJECT

public:
    explicit StorageOutline(QWidget* parent = nullptr);
    ~StorageOutline() override;

    void setGroups(std::vector<StorageOutlineGroup> groups);
    const std::vector<StorageOutlineGroup>& groups() const;
    void setSelected(const std::set<std::string>& selected);
    void setLocked(bool locked);
    // Lists without any checkbox (the review of a removal).
    void setReviewOnly(bool reviewOnly);

    // ---- Rows as drawn (tests and the gallery) ----
    const std::vector<StorageOutlineRow>& rows() const;
    StorageCheck rowCheck(int row) const;
    QString rowText(int row) const;
    // A click on the row's checkbox, on its body (open, preview, page, collapse).
    void clickCheckbox(int row);
    void activate(int row);
    // Opens or closes an item's tree.
    void setExpanded(const std::string& itemPath, bool expanded);
    bool treeBuilding() const;

signals:
    void toggled(const QByteArray& path, bool on);
    void groupToggled(int group, bool on);
    void groupCollapseToggled(int group);
    void previewRequested(const QByteArray& path);
    void revealRequested(const QByteArray& path);
    // A tree finished building (the gallery and tests wait for it).
    void treeBuilt();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class StorageOutlineDelegate;
    void rebuild();
    void buildTree(const StorageItem& item);
    void fitHeight();

    StorageOutlineModel* m_model;
    std::map<std::string, std::string> m_treeKeys;
    std::set<std::string> m_building;
};

} // namespace tarnel
