#pragma once

#include "ui/kit/Palette.h"

#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QWidget;

namespace tarnel::gallery {

// One picture of the gallery: a name for its file and a builder that makes the widget to grab.
// Each view folder adds its sheets from a file of its own (a static GallerySheetRegistration),
// so sheets never share a source file.
struct GallerySheet {
    QString name;
    std::function<QWidget*(Appearance appearance)> build;
    // Called after the sheet is shown and settled, before the grab (hover a chart, open a fold).
    std::function<void(QWidget* sheet)> prepare = {};
};

std::vector<GallerySheet>& gallerySheets();

struct GallerySheetRegistration {
    explicit GallerySheetRegistration(GallerySheet sheet) { gallerySheets().push_back(std::move(sheet)); }
};

// Shared helpers for sheet builders.
QLabel* caption(const QString& text);
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 8);
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 10);
QWidget* sized(QWidget* widget, int width, int height);

} // namespace tarnel::gallery
