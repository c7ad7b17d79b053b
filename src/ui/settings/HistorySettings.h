#pragma once

#include "ui/settings/HistoryCoverage.h"
#include "ui/settings/SettingsPage.h"

#include <cstdint>

class QPushButton;

namespace tarnel {

struct SettingsContext;

// The sixth page: how much of the last 30 days the history holds, its size, and erasing it.
// Every read of the file runs on a worker; a result that a later load or an erase has
// overtaken is dropped, so an erase never shows days that no longer exist.
class HistorySettings : public SettingsPage {
    Q_OBJECT

public:
    explicit HistorySettings(SettingsContext& context, QWidget* parent = nullptr);

    // Reads the file again (each time the page comes on screen).
    void load();
    // Erases the history (after the confirmation), then reads it again.
    void erase();
    const HistoryCoverage& shown() const { return m_shown; }
    uint64_t generation() const { return m_generation; }
    // Asks before erasing; replaced by tests.
    std::function<bool()> confirmErase;

signals:
    // A load or an erase has been shown.
    void updated();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void run(std::function<HistoryCoverage()> work);
    void show(HistoryCoverage result);

    SettingsContext& m_context;
    HistoryCoverage m_shown;
    uint64_t m_generation = 0;
};

} // namespace tarnel
