/*
 * Builds a fixed message of badge, title and explanation and hands it to Card as its content;
 * nothing in it depends on the model or changes with the projects.
 */
#include "app/AppModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/EmptyProjects.h"

#include "ui/kit/IconBadge.h"
#include "ui/kit/Palette.h"

#include <QVBoxLayout>

namespace tarnel {

namespace {

// Returned without a parent, because it is built while the Card base is still being constructed
// and no card exists yet to own it.
QWidget* emptyContent()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new IconBadge("folder", Palette::projects(), 40), 0, Qt::AlignHCenter);
    auto* title = new KitLabel(QStringLiteral("No dev servers running"), 15, QFont::DemiBold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = new KitLabel(QStringLiteral("A dev server appears here when something you start inside a project "
                                             "folder (one with .git, package.json, Cargo.toml, go.mod\u2026) listens "
                                             "on a port. Background tools and terminal shells running in project "
                                             "folders are listed underneath."),
        12, QFont::Normal, Palette::secondaryText());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    // Wrapped at 440 points; the card asks for the height the wrapped lines need.
    text->setFixedWidth(440);
    // Asked only after word wrap is on and the text is set, since the height for a width depends
    // on both.
    text->setMinimumHeight(text->heightForWidth(440));
    column->addWidget(text, 0, Qt::AlignHCenter);
    return box;
}

} // namespace

// The content is made in the initialiser list because Card takes it as a constructor argument.
EmptyProjects::EmptyProjects(QWidget* parent)
    : Card(28, std::nullopt, emptyContent(), parent)
{
}

} // namespace tarnel
