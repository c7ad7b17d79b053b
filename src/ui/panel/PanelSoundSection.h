#pragma once

#include "base/Signal.h"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class AppModel;
class VolumeRow;

// The overview's sound section: "Sound" over a volume row for each of the first four apps that
// play, on a card; hidden while nothing plays. It follows the model's audio apps itself and keeps
// its rows across the overview's rebuilds, so a slider held by the pointer survives a sample.
class PanelSoundSection : public QWidget {
    Q_OBJECT

public:
    explicit PanelSoundSection(AppModel& model, QWidget* parent = nullptr);
    ~PanelSoundSection() override;

    std::vector<VolumeRow*> rows() const;
    // Shown only while it has rows.
    bool hasRows() const { return !m_byID.empty(); }

    static constexpr std::size_t MaxRows = 4;

signals:
    void rowsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& m_model;
    QVBoxLayout* m_rows;
    std::map<std::string, VolumeRow*> m_byID;
    Connection m_tracking;
};

} // namespace tarnel
