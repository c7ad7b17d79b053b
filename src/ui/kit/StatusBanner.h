#pragma once

#include "model/AppUsage.h"
#include "sampling/HealthStatus.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace tarnel {

// The coloured banner of the current health problems: the first issue as a headline with its
// remedy, the others folded behind a "+N more" link. It asks for actions; the caller carries
// them out (the compact form lives in the panel, the full one in the main window).
class StatusBanner : public QWidget {
    Q_OBJECT

public:
    explicit StatusBanner(bool compact, QWidget* parent = nullptr);

    // Shows the list (the model's order); the banner hides itself unless the first issue is a
    // notice or a warning.
    void setIssues(std::vector<HealthStatus> issues);
    const std::vector<HealthStatus>& issues() const { return m_issues; }
    bool compact() const { return m_compact; }
    bool showsMore() const { return m_showsMore; }
    // Unfolds or folds the other issues; a banner made again in the state it had (the panel
    // builds its page anew with every sample) takes it without the fade.
    void setShowsMore(bool showsMore, bool animated = true);

    static bool isShown(const std::vector<HealthStatus>& issues);
    static QString actionLabel(const HealthStatus::Action& action);
    static QString moreText(std::size_t others, bool unfolded);
    static QString moreAccessibleName(std::size_t others, bool unfolded);
    static std::string levelSymbol(HealthStatus::Level level);
    // What a quit action asks to quit: the app of that identifier among the current snapshot's
    // apps, or none when it is gone (the click then does nothing).
    static std::optional<AppUsage> quitCandidate(
        const HealthStatus::Action& action, const std::vector<AppUsage>& apps);

    QSize sizeHint() const override;

signals:
    void actionRequested(const tarnel::HealthStatus::Action& action);
    // The "+N more" link unfolded or folded the other issues.
    void showsMoreToggled(bool showsMore);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    bool retitle(const std::vector<HealthStatus>& issues);
    QWidget* makeHeadline();
    QWidget* makeOthers();
    QWidget* makeActionButton(const HealthStatus& issue, bool small);
    QWidget* makeMoreLink();

    bool m_compact;
    bool m_showsMore = false;
    bool m_fadeIn = false; // the next rebuild fades the unfolded issues in
    std::vector<HealthStatus> m_issues;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_others; // the unfolded issues while shown
    // The title and detail labels of each issue shown, in order: the headline's, then the
    // unfolded ones'. A new sample that only rewords them changes their texts in place.
    std::vector<std::pair<QPointer<QLabel>, QPointer<QLabel>>> m_texts;
};

} // namespace tarnel
