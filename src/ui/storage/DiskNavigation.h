#pragma once

#include "storage/StorageModelTypes.h"

#include <QWidget>

#include <map>
#include <optional>

class QVariantAnimation;

namespace tarnel {

// The storage explorer's section switcher: one painted button per section (symbol,
// title, subtitle) on a rounded strip, with one tinted highlight that glides to the
// current section. Picking another section asks for it; picking the current one
// reports a reselection (the frame then starts a first scan that was cancelled).
class DiskNavigation : public QWidget {
    Q_OBJECT

public:
    explicit DiskNavigation(QWidget* parent = nullptr);

    // The current section; the highlight glides to it unless `animated` is false.
    void setSelection(DiskSection section, bool animated = true);
    DiskSection selection() const { return m_selection; }
    std::optional<DiskSection> hovered() const { return m_hovered; }
    // The rectangle the highlight is drawn in now.
    QRectF highlightRect() const { return m_highlight; }
    QAbstractButton* button(DiskSection section) const;

    static QString subtitle(DiskSection section);
    static const char* symbol(DiskSection section);

signals:
    void selectionRequested(DiskSection section);
    void reselected(DiskSection section);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class DiskNavigationItem;
    void picked(DiskSection section);
    void setHovered(std::optional<DiskSection> section);
    QRectF targetRect() const;

    DiskSection m_selection = DiskSection::activity;
    std::optional<DiskSection> m_hovered;
    std::map<DiskSection, QAbstractButton*> m_buttons;
    QRectF m_highlight;
    QVariantAnimation* m_glide;
};

} // namespace tarnel
