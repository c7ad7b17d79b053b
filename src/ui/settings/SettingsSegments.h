#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;

namespace tarnel {

// A segmented choice among a few labelled values (stored values as integers). A stored
// value that no option has selects no segment. Pressing a segment emits chosen(value),
// also for the segment already selected.
class SettingsSegments : public QWidget {
    Q_OBJECT

public:
    using Option = std::pair<int64_t, QString>;
    SettingsSegments(const QString& label, std::vector<Option> options, QWidget* parent = nullptr);

    void setSelected(std::optional<int64_t> value);
    std::optional<int64_t> selected() const { return m_selected; }
    const std::vector<Option>& options() const { return m_options; }
    // The segment button of an option, for tests and accessibility.
    QAbstractButton* segment(std::size_t index) const { return m_buttons.at(index); }

signals:
    void chosen(int64_t value);

private:
    std::vector<Option> m_options;
    std::vector<QAbstractButton*> m_buttons;
    std::optional<int64_t> m_selected;
};

} // namespace tarnel
