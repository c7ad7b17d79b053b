#pragma once

#include "model/Project.h"
#include "projects/GitHubLookup.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tarnel {

class Connection;

// The facts and links of an expanded project: how its server was started, the agent sessions
// in it, its pull request, its preview and where it deploys.
class ProjectLinks : public QWidget {
    Q_OBJECT
public:
    ProjectLinks(GitHubLookup& github, QWidget* parent = nullptr);
    ~ProjectLinks() override;
    void setProject(const Project& project);
    // The labels of the lines shown, in order (tests).
    QStringList lineLabels() const { return m_labels; }

private:
    struct Content;
    Content contentFor(const Project& project) const;
    void rebuild();

    GitHubLookup& m_github;
    Project m_project;
    std::unique_ptr<Content> m_shown;
    QVBoxLayout* m_layout = nullptr;
    QStringList m_labels;
    std::unique_ptr<Connection> m_results;
};

} // namespace tarnel
