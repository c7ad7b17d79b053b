#pragma once

#include "model/Pane.h"

#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

// The strip of pane buttons in the main window's toolbar: one capsule per pane,
// the selected one marked by a tinted pill that slides between buttons, the one
// under the pointer by a faint capsule. Full form: icon and title; compact
// form: icons only.
class PaneBar : public QWidget {
    Q_OBJECT

public:
    explicit PaneBar(QWidget* parent = nullptr);

    void setPanes(std::vector<Pane> panes);
    const std::vector<Pane>& panes() const { return m_panes; }
    void setSelection(Pane pane);
    Pane selection() const { return m_selection; }
    void setCompact(bool compact);
    bool compact() const { return m_compact; }
    std::optional<Pane> hovered() const { return m_hovered; }

    // "Overview (Ctrl+1)": the title and, for the first ten panes, the View menu's key.
    static QString toolTip(Pane pane, std::size_t position);
    // The width the bar needs in the given form, without laying out a copy.
    static double formWidth(const std::vector<Pane>& panes, bool compact);
    double iconSize() const;
    double sidePadding() const { return m_compact ? 9 : 10; }
    QRectF buttonRect(std::size_t index) const;
    // Where the selection pill is drawn now (it slides between buttons).
    QRectF pillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selected(tarnel::Pane pane);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    static double buttonWidth(Pane pane, bool compact);
    std::optional<std::size_t> indexAt(const QPointF& point) const;
    std::optional<std::size_t> indexOf(Pane pane) const;
    void setHovered(std::optional<Pane> pane);

    std::vector<Pane> m_panes;
    Pane m_selection = Pane::overview;
    bool m_compact = false;
    std::optional<Pane> m_hovered;
    std::optional<Pane> m_fading; // the capsule fading out after the pointer left
    QVariantAnimation m_slide;   // 0 → 1 from the old pill to the new one
    QVariantAnimation m_hover;   // opacity of the hover capsule
    QRectF m_slideFrom;
};

} // namespace tarnel
