#pragma once

#include "model/Date.h"

#include <QImage>
#include <QWidget>

namespace tarnel {

// A rendered status item on its own, at its natural size (at least 26 points high).
class SettingsItemPreview : public QWidget {
    Q_OBJECT

public:
    explicit SettingsItemPreview(QWidget* parent = nullptr);
    // The image as the renderer made it, already tinted; its device pixel ratio is kept.
    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// A drawn desktop top bar holding the item: the file manager's menus at the left (as many as
// fit), the item, a few status symbols and a clock showing the snapshot's time at the right.
class SettingsMenuBarScene : public QWidget {
    Q_OBJECT

public:
    explicit SettingsMenuBarScene(QWidget* parent = nullptr);
    void setItem(QImage item, Date date);
    // How many menu titles fit beside the status area at this width: 4, 2 or 0.
    static int menuTitlesShown(double width, double statusWidth);
    QString clockText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int Height = 52;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double statusWidth() const;
    QImage m_item;
    Date m_date {};
};

} // namespace tarnel
