/*
 * Offers the terminal command's install and remove buttons and shows how the last attempt went.
 * Each button runs its launcher function, then check() looks at the home folder again and
 * showState() sets the visible controls from m_installed and m_failure. The two are independent,
 * so a failure can show beside either button.
 */
#include "ui/settings/SettingsCommandLineCard.h"

#include "cli/LauncherScript.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsLabels.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace tarnel {

SettingsCommandLineCard::SettingsCommandLineCard(std::filesystem::path home, std::string executable, QWidget* parent)
    : SettingsCard(QStringLiteral("Command Line"), "terminal", Palette::secondaryText(), parent)
    , m_home(std::move(home))
    , m_executable(std::move(executable))
    , m_install(new QPushButton(QStringLiteral("Install tarnel Command")))
    , m_remove(new QPushButton(QStringLiteral("Remove")))
    , m_where(settings::wrappedNote(QStringLiteral("Installed in ~/.local/bin")))
    , m_failureText(settings::wrappedNote(QString(), Palette::poor()))
    , m_pathHint(settings::wrappedNote(QStringLiteral("If the shell can't find it, add ~/.local/bin to your PATH.")))
{
    // Tighter than the 12 a titled card starts with.
    content()->setSpacing(10);
    content()->addWidget(settings::wrappedNote(QStringLiteral(
        "Type tarnel, Tarnel's terminal command, to browse, open, stop and restart the same servers with the arrow "
        "keys. tarnel list --json is for scripts.")));
    for (QPushButton* button : { m_install, m_remove })
        button->setFont(kitFont(textScaled(12)));
    content()->addWidget(settings::hbox({ m_install, m_remove, m_where, settings::stretch() }, 8, Qt::AlignVCenter));
    content()->addWidget(m_failureText);
    content()->addWidget(m_pathHint);
    connect(m_install, &QPushButton::clicked, this, &SettingsCommandLineCard::install);
    connect(m_remove, &QPushButton::clicked, this, &SettingsCommandLineCard::remove);
    // Must precede showState(), which chooses the buttons by m_installed.
    check();
    // Something that is not our launcher stands in the way: say so from the start.
    if (launcherState(m_home) == LauncherState::foreign)
        m_failure = foreignLauncherSentence(m_home);
    showState();
}

void SettingsCommandLineCard::check()
{
    // Nothing there and something foreign both count as not installed, so Install is offered in
    // either case.
    m_installed = launcherState(m_home) == LauncherState::ours;
}

void SettingsCommandLineCard::install()
{
    // The result replaces the earlier one, so a successful install clears an old failure sentence.
    m_failure = installCommandLineTool(m_home, m_executable);
    check();
    showState();
}

void SettingsCommandLineCard::remove()
{
    if (auto failure = uninstallCommandLineTool(m_home))
        m_failure = std::move(failure);
    // Looks again instead of assuming success: if our launcher is still there, Remove stays
    // visible.
    check();
    showState();
}

void SettingsCommandLineCard::showState()
{
    m_install->setVisible(!m_installed);
    m_remove->setVisible(m_installed);
    m_where->setVisible(m_installed);
    m_pathHint->setVisible(m_installed);
    m_failureText->setText(m_failure ? QString::fromStdString(*m_failure) : QString());
    // Hidden when there is no failure, so the empty label takes no room in the column.
    m_failureText->setVisible(m_failure.has_value());
}

} // namespace tarnel
