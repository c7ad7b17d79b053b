#pragma once

#include "model/Project.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;

namespace tarnel {

// A coding-agent session that worked in a project, with a way back into it: resume the session
// in a terminal, or show its workspace in Files.
class AgentRow : public QWidget {
    Q_OBJECT
public:
    // Where the actions go; tests record them. The defaults open a terminal and the file manager.
    struct Actions {
        std::function<void(const std::vector<std::string>& words, const std::string& folder)> resume;
        std::function<void(const std::string& folder)> reveal;
        std::function<bool(const std::string& path)> exists;
    };
    static Actions& actions();

    AgentRow(const AgentLink& agent, const Project& project, QWidget* parent = nullptr);
    // The action button, absent when the link offers none.
    QAbstractButton* actionButton() const { return m_action; }
    QString description() const;

private:
    void act();

    AgentLink m_agent;
    Project m_project;
    QAbstractButton* m_action = nullptr;
    QString m_description;
};

} // namespace tarnel
