/*
 * Turns a snapshot into a fixed-size dialog that states the unassigned amount and, under a toggle,
 * one line per kind of coverage gap. lensCoverageLines() makes the lines as plain strings without
 * any widgets, and the constructor wraps each in a label inside a scroll area. The snapshot is
 * read only during construction; afterwards the open flag is the one thing that changes, and the
 * caller can read it back through expanded().
 */
#include "ui/lens/LensExplanationSheet.h"

#include "model/Format.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace tarnel {

std::vector<std::string> lensCoverageLines(const SpaceLensSnapshot& shown)
{
    std::vector<std::string> lines;
    // Puts the number before the right noun: 1 gives "1 folder", 3 gives "3 folders".
    const auto count = [](size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // Lines come in the map's own order. The switch has no default, so a kind added to the enum
    // yields no line until it gets a case here.
    for (const auto& [kind, group] : shown.coverage.groups) {
        if (group.paths.empty())
            continue;
        switch (kind) {
        case LensScanCoverage::Kind::permission:
            lines.push_back(count(group.paths.size(), "folder", "folders")
                + " could not be read: file permissions kept Tarnel out. Scanning as administrator can measure them.");
            break;
        case LensScanCoverage::Kind::readFailure:
            lines.push_back(count(group.paths.size(), "item", "items") + " failed to read.");
            break;
        case LensScanCoverage::Kind::excluded:
            lines.push_back(count(group.paths.size(), "ignored path", "ignored paths") + " left out of the scan.");
            break;
        case LensScanCoverage::Kind::cloudOnly:
        // Both cloud kinds share the wording but are separate groups, so each one holding paths
        // adds a line with its own count.
        case LensScanCoverage::Kind::cloudUnavailable:
            lines.push_back(count(group.paths.size(), "item", "items") + " exist only online and were not downloaded.");
            break;
        }
    }
    if (shown.diskUsage)
        lines.push_back("Linux keeps no purgeable space or local snapshots on this disk; file system metadata, "
                        "reserved blocks and other users' files count as used too.");
    // Reached only without disk figures and with no paths in the groups, as a disk scan already
    // has the line above.
    if (lines.empty())
        lines.push_back("Every folder of this scan was read.");
    return lines;
}

LensExplanationSheet::LensExplanationSheet(const SpaceLensSnapshot& shown, bool expanded, QWidget* parent)
    : QDialog(parent)
    , m_expanded(expanded)
{
    setWindowTitle(QStringLiteral("Not accounted for"));
    const double scale = TextScale::shared().value();
    // The size follows the text scale at the time of opening: a scale of 1.25 gives 775 by 625.
    setFixedSize(int(620 * scale), int(500 * scale));
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // There is no amount to explain without disk figures, and the breakdown below dereferences
    // them.
    if (!shown.diskUsage)
        return;
    const SpaceLensNode* root = shown.rootNode();
    // The same sum as in the coverage details: the disk figures against the root's allocated
    // bytes, or against 0 when there is no root node.
    const LensDiskBreakdown breakdown { *shown.diskUsage, root ? root->allocatedBytes : 0 };
    auto header = new QHBoxLayout;
    auto titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new KitLabel(QStringLiteral("Not accounted for"), 17, QFont::DemiBold));
    titles->addWidget(new KitLabel(QString::fromStdString(bytesText(double(breakdown.unaccounted()), true)), 22,
        QFont::DemiBold));
    header->addLayout(titles, 1);
    auto done = new QPushButton(QStringLiteral("Done"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);
    auto definition = new KitLabel(QStringLiteral("Reported used space that this scan could not assign to measured "
                                                  "files. It is not a file or a cleanup target."),
        12, QFont::Normal, Palette::secondaryText());
    definition->setWordWrap(true);
    layout->addWidget(definition);
    auto disclosure = new QToolButton;
    disclosure->setText(QStringLiteral("Why space differs"));
    disclosure->setCheckable(true);
    // Set before the toggled handler is connected, so the starting state is applied by hand to the
    // arrow and the scroll area.
    disclosure->setChecked(expanded);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setAutoRaise(true);
    layout->addWidget(disclosure);
    auto details = new QWidget;
    auto detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    for (const auto& line : lensCoverageLines(shown)) {
        auto label = new KitLabel(QString::fromStdString(line), 11, QFont::Normal, Palette::secondaryText());
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        detailsLayout->addWidget(label);
    }
    // The scroll area stretches this widget to its own height; the stretch keeps a few short lines
    // at the top instead of spreading them out.
    detailsLayout->addStretch(1);
    auto scroll = new QScrollArea;
    // The layout must be in place before setWidget(), as Qt requires for the contents to show.
    scroll->setWidget(details);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVisible(expanded);
    layout->addWidget(scroll, 1);
    connect(disclosure, &QToolButton::toggled, this, [this, scroll, disclosure](bool open) {
        m_expanded = open;
        scroll->setVisible(open);
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    // A hidden scroll area takes no room in the layout, so a stretch fills the fixed height and
    // holds the rows at the top.
    if (!expanded)
        layout->addStretch(1);
}

} // namespace tarnel
