#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QToolButton;

namespace tarnel {

class KitLabel;

// A collapsible card saying a scan's results are partial, with the first 20 of
// its issue texts (selectable) and a count of the rest. Takes no room without
// issues; starts collapsed.
class StorageIssues : public QWidget {
    Q_OBJECT

public:
    explicit StorageIssues(QWidget* parent = nullptr);

    void setIssues(const std::vector<std::string>& issues);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString label() const;

private:
    std::vector<std::string> m_issues;
    bool m_expanded = false;
    QToolButton* m_toggle;
    QWidget* m_list;
};

} // namespace tarnel
