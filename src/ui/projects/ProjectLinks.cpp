/*
 * Reduces a project and its GitHub lookup result to a comparable snapshot of what is to be shown,
 * and rebuilds the lines only when that snapshot differs from the last one. Samples and finished
 * lookups take the same path through setProject, so a pull request that arrives between two
 * samples appears at once. A rebuild throws away every line and makes them all again from the
 * stored snapshot.
 */
#include "app/AppModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/ProjectLinks.h"

#include "ui/kit/FlowLayout.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/projects/AgentRow.h"
#include "ui/projects/DetailLine.h"
#include "ui/projects/LinkChip.h"
#include "ui/projects/ProjectTexts.h"

#include <QVBoxLayout>

namespace tarnel {

// Everything the lines show, so a sample that changes none of it rebuilds nothing.
struct ProjectLinks::Content {
    std::optional<std::string> command;
    std::vector<AgentLink> agents;
    std::optional<projectTexts::ChipSpec> pullRequest;
    std::optional<projectTexts::ChipSpec> preview;
    bool deploys = false;
    std::vector<projectTexts::ChipSpec> deployChips;
    // No line prints the path. It is compared so that a switch to a project in another folder
    // rebuilds the agent rows, which are handed the project when they are made.
    std::string path;

    bool operator==(const Content&) const = default;
};

ProjectLinks::ProjectLinks(GitHubLookup& github, QWidget* parent)
    : QWidget(parent), m_github(github)
{
    m_layout = new QVBoxLayout(this);
    // The gap under the links goes with them when there are none.
    m_layout->setContentsMargins(0, 0, 0, 6);
    m_layout->setSpacing(5);
    // Replays the stored project when lookup results change; contentFor then asks for the result
    // again, and the comparison drops the call if nothing shown has changed.
    m_results = std::make_unique<Connection>(m_github.resultsChanged.connect([this] { setProject(m_project); }));
}

ProjectLinks::~ProjectLinks() = default;

ProjectLinks::Content ProjectLinks::contentFor(const Project& project) const
{
    Content content;
    content.path = project.path;
    // Without a listening port the command stays empty, and with it the "Started with" line.
    if (!project.ports().empty())
        content.command = project.command();
    content.agents = project.agents;
    if (auto result = m_github.result(project)) {
        if (result->pullRequest)
            content.pullRequest = projectTexts::pullRequestChip(*result->pullRequest);
        if (result->preview)
            content.preview = projectTexts::previewChip(*result->preview);
    }
    content.deploys = !project.deploys.empty();
    for (const DeployTarget& target : project.deploys)
        for (auto& chip : projectTexts::deployChips(target))
            content.deployChips.push_back(std::move(chip));
    return content;
}

void ProjectLinks::setProject(const Project& project)
{
    m_project = project;
    Content content = contentFor(project);
    // On the first call there is no snapshot yet, so even a project with nothing to show goes
    // through rebuild, which hides the widget.
    if (m_shown && *m_shown == content)
        return;
    m_shown = std::make_unique<Content>(std::move(content));
    rebuild();
}

void ProjectLinks::rebuild()
{
    // A layout item does not own its widget, so both have to be deleted.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_labels.clear();
    const Content& content = *m_shown;
    auto addLine = [this](const QString& label, QWidget* value) {
        m_layout->addWidget(new DetailLine(label, value));
        m_labels << label;
    };
    if (content.command) {
        auto* command = new KitLabel(QString::fromStdString(*content.command), 11, QFont::Normal, Palette::secondaryText());
        QFont font = kitFont(textScaled(11));
        font.setStyleHint(QFont::Monospace);
        font.setFamily(QStringLiteral("monospace"));
        command->setFont(font);
        command->setElided(true);
        command->setElideMode(Qt::ElideMiddle);
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        addLine(QStringLiteral("Started with"), command);
    }
    for (const AgentLink& agent : content.agents) {
        // Added without addLine, so its label is recorded by hand; two agents put "Started by" in
        // the list twice.
        m_layout->addWidget(new AgentRow(agent, m_project));
        m_labels << QStringLiteral("Started by");
    }
    // A pull request or preview whose address failed the link check gets no line: nothing to open.
    if (content.pullRequest)
        addLine(QStringLiteral("Pull request"), new LinkChip(*content.pullRequest));
    if (content.preview)
        addLine(QStringLiteral("Preview"), new LinkChip(*content.preview));
    if (content.deploys) {
        auto* flow = new QWidget;
        auto* layout = new FlowLayout(flow, FlowLayout::leadingLinks(6));
        for (const auto& chip : content.deployChips)
            layout->addWidget(new LinkChip(chip));
        addLine(QStringLiteral("Deploys to"), flow);
    }
    setVisible(!m_labels.isEmpty());
}

} // namespace tarnel
