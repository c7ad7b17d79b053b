/*
 * Shows which agent a project was started by, as a symbol, a description and, when there is
 * something to do, a button. The button either resumes the agent's session in a terminal or
 * reveals its folder. Both go through actions(), a set of hooks shared by all rows, so the row
 * itself never calls the desktop directly.
 */
#include "app/AppModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/AgentRow.h"

#include "app/DesktopOpeners.h"
#include "projects/OpenInTerminal.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/projects/DetailLine.h"
#include "ui/projects/ProjectTexts.h"
#include "ui/projects/SymbolView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>

#include <filesystem>

namespace tarnel {

// Returns a reference to one set built on first use, so replacing a hook changes it for every row,
// including those already on screen.
AgentRow::Actions& AgentRow::actions()
{
    static Actions actions {
        [](const std::vector<std::string>& words, const std::string& folder) {
            if (ServerControl::openInTerminal(words, folder))
                QApplication::beep();
        },
        [](const std::string& folder) { DesktopOpeners::revealInFiles({ folder }); },
        [](const std::string& path) {
            // With an error code, a failed lookup counts as "not there" instead of throwing.
            std::error_code error;
            return std::filesystem::exists(std::filesystem::path(path), error);
        },
    };
    return actions;
}

AgentRow::AgentRow(const AgentLink& agent, const Project& project, QWidget* parent)
    : QWidget(parent), m_agent(agent), m_project(project)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolView(projectTexts::agentSymbol(agent.kind), 10, Palette::projects(), QSize(14, 14)));
    // Kept in full, so description() returns the whole text even when the label elides it.
    m_description = QString::fromStdString(projectTexts::agentDescription(agent));
    auto* text = new KitLabel(m_description, 11);
    text->setElided(true);
    row->addWidget(text, 1);

    const auto action = projectTexts::agentAction(agent);
    if (action != projectTexts::AgentAction::none) {
        auto* button = new QPushButton(action == projectTexts::AgentAction::resume ? QStringLiteral("Resume session")
                                                                                   : QStringLiteral("Show workspace"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(kitFont(textScaled(11)));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Palette::accent().resolve(this));
        button->setPalette(palette);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
        // Reading the command without a check relies on agentAction choosing resume only for an
        // agent that has one.
        if (action == projectTexts::AgentAction::resume)
            button->setToolTip(QStringLiteral("Opens a terminal and runs ") + QString::fromStdString(*agent.resumeCommand()));
        connect(button, &QPushButton::clicked, this, &AgentRow::act);
        row->addWidget(button);
        m_action = button;
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DetailLine(QStringLiteral("Started by"), content));
}

QString AgentRow::description() const
{
    return m_description;
}

// Decides again from the agent's data, not from the button's label, so agentAction and resumeWords
// have to agree on when a session can be resumed.
void AgentRow::act()
{
    auto& hooks = actions();
    // Resuming wins over revealing: with words present but no resume hook, nothing happens and the
    // folder is not opened instead.
    if (auto words = projectTexts::resumeWords(m_agent)) {
        if (hooks.resume)
            hooks.resume(*words, projectTexts::resumeFolder(m_agent, m_project, hooks.exists));
    } else if (m_agent.directory && hooks.reveal) {
        hooks.reveal(*m_agent.directory);
    }
}

} // namespace tarnel
