#pragma once

#include "storage/SpaceLensSnapshot.h"

#include <QDialog>

namespace tarnel {

// Explains the "Not accounted for" figure: reported use the scan could not assign to
// measured files, with what the scan could not read. Escape or "Done" closes it.
class LensExplanationSheet : public QDialog {
    Q_OBJECT
public:
    LensExplanationSheet(const SpaceLensSnapshot& shown, bool expanded, QWidget* parent = nullptr);
    bool expanded() const { return m_expanded; }

private:
    bool m_expanded;
};

// The lines of the coverage details: what a scan could not read, by kind.
std::vector<std::string> lensCoverageLines(const SpaceLensSnapshot& shown);

} // namespace tarnel
