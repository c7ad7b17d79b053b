#pragma once

#include "model/ContainersReport.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class AppModel;
class KitLabel;

// The texts of one container's card, as shown.
struct ContainerCardTexts {
    QString name;
    QString imageAndStatus;
    QString cpu;
    QString memory;
    QString network;
    std::optional<QString> ports; // absent when the container publishes none
};
ContainerCardTexts containerCardTexts(const ContainerUsage& container);
// The line above the cards: the reader's message verbatim, else the empty-list sentence, else none.
std::optional<QString> containersStatusLine(const ContainersReport& report);

// The Docker containers of the current context, one card each, from the latest sample's
// report. The full form is the main window's pane; the compact form (at most 440 points high,
// no title) serves the menu-bar panel.
class ContainersView : public QWidget {
    Q_OBJECT

public:
    ContainersView(AppModel& model, bool compact, QWidget* parent = nullptr);
    ~ContainersView() override;
    void refresh();
    std::optional<QString> statusLine() const;
    // Every card's texts in order (the name first).
    std::vector<std::vector<QString>> cardTexts() const;

    // How many times the cards were made anew (a reading that changed only figures updates them).
    int rebuilds() const { return m_rebuilds; }

private:
    struct CardLabels {
        std::string id;
        KitLabel* name = nullptr;
        KitLabel* imageAndStatus = nullptr;
        KitLabel* cpu = nullptr;
        KitLabel* memory = nullptr;
        KitLabel* network = nullptr;
        KitLabel* ports = nullptr; // only when the container publishes ports
    };
    static QWidget* makeCard(const ContainerCardTexts& texts, CardLabels& labels);
    bool sameCards(const ContainersReport& report) const;

    AppModel& m_model;
    bool m_compact;
    KitLabel* m_status;
    QVBoxLayout* m_layout;
    QWidget* m_cardsWidget = nullptr;
    QVBoxLayout* m_cards = nullptr;
    std::vector<CardLabels> m_labels;
    int m_rebuilds = 0;
    ContainersReport m_shown;
    bool m_filled = false;
    std::vector<std::shared_ptr<void>> m_connections;
};

} // namespace tarnel
