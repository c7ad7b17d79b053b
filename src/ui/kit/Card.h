#pragma once

#include "model/Pane.h"
#include "ui/kit/TarnelSurfaces.h"

#include <QWidget>

#include <optional>

namespace tarnel {

// The rounded, filled container of the blocks of panes and detail views. It fills the space it
// is given, keeps its content at the top leading corner, and publishes its bounds for the mascot.
class Card : public QWidget, public TarnelSurfaceSource {
    Q_OBJECT

public:
    static constexpr double CornerRadius = 14;

    Card(double padding, std::optional<Pane> tarnelPane, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    std::optional<Pane> tarnelPane() const { return m_pane; }
    std::vector<TarnelSurfaceAnchor> tarnelSurfaces() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
    std::optional<Pane> m_pane;
};

} // namespace tarnel
