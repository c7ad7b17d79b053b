#pragma once

#include "model/Date.h"
#include "model/Project.h"

#include <QWidget>

#include <optional>

namespace tarnel {

// The one line under a project's name: what the project is, its git branch and how
// long its server has been up ("Vite · branch main · up 2h 5m"). The uptime changes
// only when the line is set again.
class ProjectSubtitle : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        QString lead;
        std::optional<QString> branch; // "branch <name>"
        std::optional<QString> uptime; // "up 14m"
        bool operator==(const Parts&) const = default;
    };

    explicit ProjectSubtitle(QWidget* parent = nullptr);
    ProjectSubtitle(const Project& project, QWidget* parent = nullptr);

    void setProject(const Project& project, Date now = currentDate());
    const Parts& parts() const { return m_parts; }

    static Parts partsOf(const Project& project, Date now);
    // The framework, else the kind, else the process count; for a project without a
    // port that has process roles, their summary.
    static QString leadText(const Project& project);
    // The texts as drawn in `width` points: the branch gives way first (cut in its
    // middle), then the lead (cut at its end); the uptime never does.
    struct Drawn {
        QString lead;
        QString branch;
        QString uptime;
    };
    Drawn drawnIn(double width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Parts m_parts;
};

} // namespace tarnel
