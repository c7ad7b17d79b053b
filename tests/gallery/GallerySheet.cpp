/*
 * Keeps the list that registrations fill before main() runs and that main() walks to render, along
 * with small widget helpers for the sheet builders.
 */
#include "GallerySheet.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace tarnel::gallery {

std::vector<GallerySheet>& gallerySheets()
{
    // A local static is created on first use, so registrations in other files can add to it
    // whatever order their static objects are constructed in.
    static std::vector<GallerySheet> sheets;
    return sheets;
}

QLabel* caption(const QString& text)
{
    auto label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(7.5);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
    label->setPalette(palette);
    return label;
}

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing)
{
    auto box = new QWidget;
    auto layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Adding a widget to the layout makes box its parent, so deleting box deletes it too.
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return box;
}

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing)
{
    auto box = new QWidget;
    auto layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the widgets together at the left.
    layout->addStretch(1);
    return box;
}

QWidget* sized(QWidget* widget, int width, int height)
{
    widget->setFixedSize(width, height);
    return widget;
}


} // namespace tarnel::gallery
