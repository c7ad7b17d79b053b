#pragma once

#include "ui/settings/SettingsCard.h"

#include <filesystem>
#include <optional>
#include <string>

class QPushButton;

namespace tarnel {

class KitLabel;

// Installs and removes the `tarnel` command in ~/.local/bin. Only our own launcher is ever
// replaced or removed; anything else at that path is left alone with a sentence saying so.
// What is there is read when the card is made and after each button, never in between.
class SettingsCommandLineCard : public SettingsCard {
    Q_OBJECT

public:
    SettingsCommandLineCard(std::filesystem::path home, std::string executable, QWidget* parent = nullptr);

    void install();
    void remove();
    bool installed() const { return m_installed; }
    const std::optional<std::string>& failure() const { return m_failure; }
    QPushButton* installButton() const { return m_install; }
    QPushButton* removeButton() const { return m_remove; }

private:
    void check();
    void showState();

    std::filesystem::path m_home;
    std::string m_executable;
    bool m_installed = false;
    std::optional<std::string> m_failure;
    QPushButton* m_install;
    QPushButton* m_remove;
    KitLabel* m_where;
    KitLabel* m_failureText;
    KitLabel* m_pathHint;
};

} // namespace tarnel
