/*
 * Builds a two-item menu whose first item runs a replaceable callback and whose second emits
 * quitRequested.
 */
#include "shell/StatusItemMenu.h"

#include <QAction>
#include <QMenu>


namespace tarnel {

StatusItemMenu::StatusItemMenu(QObject* parent)
    : QObject(parent)
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("statusItemMenu"));
    m_settings = m_menu->addAction(QStringLiteral("Settings…"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setEnabled(false);
    connect(m_settings, &QAction::triggered, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QStringLiteral("Quit Tarnel"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &QAction::triggered, this, &StatusItemMenu::quitRequested);
}

StatusItemMenu::~StatusItemMenu()
{
    // The menu is made without a parent, so it is deleted here; if something else deleted it
    // first, the pointer is null and this does nothing.
    delete m_menu;
}

void StatusItemMenu::setOpenSettings(std::function<void()> openSettings)
{
    m_openSettings = std::move(openSettings);
    // Passing an empty function disables the item again.
    m_settings->setEnabled(static_cast<bool>(m_openSettings));
}

} // namespace tarnel
