/*
 * Shows a list of issues as a tinted banner, with the first as the headline and the others folded
 * behind a link. setIssues swaps the label texts in place when only the wording moved, and
 * otherwise rebuilds the children. A new text scale, a new palette and the fold link also lead to
 * a rebuild, because fonts, colours and pixmaps are fixed when the children are made. m_texts
 * holds the label pairs in issue order, which the in-place update needs. Clicks on the action
 * buttons leave as signals that carry the action.
 */
#include "ui/kit/StatusBanner.h"

#include "ui/kit/FilledButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// The spring of the fold-out (response 0.2 s) as a plain ease-out of the same length.
constexpr int FoldMilliseconds = 200;

const DynamicColor& levelTint(HealthStatus::Level level)
{
    switch (level) {
    case HealthStatus::Level::good:
        return Palette::good();
    case HealthStatus::Level::notice:
        return Palette::fair();
    case HealthStatus::Level::warning:
        return Palette::poor();
    }
    // Reached only by a value outside the enumerators, which is shown like a warning.
    return Palette::poor();
}

const DynamicColor& levelBackground(HealthStatus::Level level)
{
    switch (level) {
    case HealthStatus::Level::good:
        return Palette::goodBackground();
    case HealthStatus::Level::notice:
        return Palette::cautionBackground();
    case HealthStatus::Level::warning:
        return Palette::poorBackground();
    }
    return Palette::poorBackground();
}

QString fromUtf8(std::string_view text)
{
    // A string view need not end in a zero byte, so its length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* textLabel(const std::string& text, double size, QFont::Weight weight, const QColor& color, bool wrap)
{
    auto label = new QLabel;
    // Without this QLabel guesses the format, and a title that contains tags could be shown as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setFont(kitFont(textScaled(size), weight));
    QPalette palette = label->palette();
    // The colour comes in already resolved and does not follow a later palette change by itself;
    // changeEvent rebuilds the labels for that.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    return label;
}

QLabel* symbolLabel(const std::string& symbol, double size, const QColor& color, qreal ratio)
{
    auto label = new QLabel;
    label->setPixmap(Symbols::pixmap(symbol, color, size, ratio));
    // Rounded up so that a fractional size is not cut: 14.3 gives a box of 15 by 15.
    label->setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
    return label;
}

} // namespace

StatusBanner::StatusBanner(bool compact, QWidget* parent)
    : QWidget(parent), m_compact(compact), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With `this` as the context, the connection to the shared object ends with the banner.
    connect(&TextScale::shared(), &TextScale::changed, this, [this] { rebuild(); });
    // Stays hidden until setIssues brings a list worth showing.
    setVisible(false);
}

bool StatusBanner::isShown(const std::vector<HealthStatus>& issues)
{
    // Only the first issue decides: a list that starts with a good one stays hidden even if a
    // warning follows, so the order given by the caller matters.
    return !issues.empty() && issues.front().level != HealthStatus::Level::good;
}

std::string StatusBanner::levelSymbol(HealthStatus::Level level)
{
    switch (level) {
    case HealthStatus::Level::good:
        return "checkmark.circle.fill";
    case HealthStatus::Level::notice:
        return "exclamationmark.circle.fill";
    case HealthStatus::Level::warning:
        return "exclamationmark.triangle.fill";
    }
    return "exclamationmark.triangle.fill";
}

// A quit action for an app named Editor reads "Quit Editor…", while inspecting it reads "Show
// Editor". A kind outside the enumerators gives an empty label.
QString StatusBanner::actionLabel(const HealthStatus::Action& action)
{
    using Kind = HealthStatus::Action::Kind;
    switch (action.kind) {
    case Kind::quit:
        return QStringLiteral("Quit ") + QString::fromStdString(action.name) + QStringLiteral("\u2026");
    case Kind::inspect:
        return QStringLiteral("Show ") + QString::fromStdString(action.name);
    case Kind::show:
        return QStringLiteral("Show ") + fromUtf8(paneTitle(action.pane));
    case Kind::stopIdleServers:
        return QStringLiteral("Review\u2026");
    }
    return {};
}

// Returns a copy of the first app whose id matches. There is none when the action is of another
// kind or the app is not in the list.
std::optional<AppUsage> StatusBanner::quitCandidate(const HealthStatus::Action& action,
    const std::vector<AppUsage>& apps)
{
    if (action.kind != HealthStatus::Action::Kind::quit)
        return std::nullopt;
    for (const auto& app : apps) {
        if (app.id() == action.appID)
            return app;
    }
    return std::nullopt;
}

// `others` leaves out the headline: three issues give "+2 more".
QString StatusBanner::moreText(std::size_t others, bool unfolded)
{
    if (unfolded)
        return QStringLiteral("Show less");
    return QStringLiteral("+%1 more").arg(others);
}

QString StatusBanner::moreAccessibleName(std::size_t others, bool unfolded)
{
    if (unfolded)
        return QStringLiteral("Show fewer problems");
    if (others == 1)
        return QStringLiteral("1 more problem");
    return QStringLiteral("%1 more problems").arg(others);
}

void StatusBanner::setIssues(std::vector<HealthStatus> issues)
{
    if (issues == m_issues)
        return;
    // Has to run while m_issues still holds the old list, since it compares the new issues with
    // that one. When it succeeds the widgets stay, and so does a fade in progress.
    if (retitle(issues)) {
        m_issues = std::move(issues);
        return;
    }
    m_issues = std::move(issues);
    setVisible(isShown(m_issues));
    // Also needed when the banner has just been hidden, to clear away the children of the old
    // issues.
    rebuild();
}

// Tells whether the new wording could be put in place. All checks come before the first setText,
// so on false no label has been touched and the caller can rebuild.
bool StatusBanner::retitle(const std::vector<HealthStatus>& issues)
{
    // The same problems, levels and actions, in the same order, only worded anew (a figure in
    // the detail moved): the labels shown take the new texts, the rest stays.
    if (issues.size() != m_issues.size() || !isShown(issues) || m_texts.empty())
        return false;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const HealthStatus& now = issues[i];
        const HealthStatus& shown = m_issues[i];
        if (now.level != shown.level || now.key != shown.key || now.action != shown.action)
            return false;
    }
    for (const auto& [title, detail] : m_texts)
        if (!title || !detail)
            return false;
    // Runs over m_texts, not over the issues, because a banner built folded holds only the
    // headline's pair: with three issues just the first is written. The headline is built first,
    // so index i means the same issue in both lists.
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        m_texts[i].first->setText(QString::fromStdString(issues[i].title));
        m_texts[i].second->setText(QString::fromStdString(issues[i].detail));
    }
    return true;
}

void StatusBanner::setShowsMore(bool showsMore, bool animated)
{
    if (showsMore == m_showsMore)
        return;
    m_showsMore = showsMore;
    // Read by the next rebuild that shows issues, which then clears it.
    m_fadeIn = animated && showsMore;
    if (!showsMore && m_others && animated) {
        // The unfolded issues fade out before the banner closes up.
        auto fade = new QGraphicsOpacityEffect(m_others);
        // The label passes the effect to `m_others`, which owns it from here and drops an earlier
        // one.
        m_others->setGraphicsEffect(fade);
        auto animation = new QPropertyAnimation(fade, "opacity", m_others);
        animation->setDuration(FoldMilliseconds);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        connect(animation, &QPropertyAnimation::finished, this, [this] {
            // Unfolding again during the fade has already rebuilt the banner, so the end of the
            // old fade must not do it once more.
            if (!m_showsMore)
                rebuild();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        // The rebuild waits for the end of the fade; done now, it would remove the widget that is
        // fading.
        return;
    }
    rebuild();
}

QSize StatusBanner::sizeHint() const
{
    return m_layout->sizeHint();
}

void StatusBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Labels, link and symbols carry resolved colours, so a new palette needs new children.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

void StatusBanner::rebuild()
{
    // Old children go later: the link that asked for this rebuild is still in its click handler.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once, because the deletion waits for the event loop and the old child
            // would stay visible beside the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from its widget and has to be
        // deleted here.
        delete item;
    }
    // The old widgets live on for a moment. Forgetting them now keeps setShowsMore from fading
    // them and retitle from writing into them.
    m_others.clear();
    m_texts.clear();
    if (!isShown(m_issues)) {
        update();
        return;
    }
    QWidget* headline = makeHeadline();
    m_layout->addWidget(headline);
    // Children added to a banner already on screen are shown explicitly.
    headline->show();
    // The unfolded state can outlast the issues behind it: with a single issue left there is
    // nothing to add.
    if (m_showsMore && m_issues.size() > 1) {
        QWidget* others = makeOthers();
        m_layout->addWidget(others);
        others->show();
        m_others = others;
        if (m_fadeIn) {
            // Effect and animation are children of `others`, so a rebuild during the fade takes
            // them away along with it.
            auto fade = new QGraphicsOpacityEffect(others);
            fade->setOpacity(0);
            others->setGraphicsEffect(fade);
            auto animation = new QPropertyAnimation(fade, "opacity", others);
            animation->setDuration(FoldMilliseconds);
            animation->setEasingCurve(QEasingCurve::OutCubic);
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            // Faded in, the issues are drawn as they are: an effect left in place paints from
            // its own picture, which a scroll of the page around it can leave blank.
            connect(animation, &QPropertyAnimation::finished, others, [others] { others->setGraphicsEffect(nullptr); });
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    // Used up, so a later rebuild for a palette or text scale change shows the issues without
    // fading them in again.
    m_fadeIn = false;
    updateGeometry();
    update();
}

QWidget* StatusBanner::makeActionButton(const HealthStatus& issue, bool small)
{
    // Callers test for null and leave the button out of their layout.
    if (!issue.action)
        return nullptr;
    auto button = new FilledButton(actionLabel(*issue.action), levelTint(issue.level), small, true);
    // Copied into the handler, since `issue` refers to an element of m_issues, which setIssues can
    // replace while the button still exists.
    HealthStatus::Action action = *issue.action;
    connect(button, &QAbstractButton::clicked, this, [this, action] { emit actionRequested(action); });
    return button;
}

QWidget* StatusBanner::makeMoreLink()
{
    // Needs at least one issue, or the unsigned subtraction would wrap around; makeHeadline calls
    // this only with two or more.
    std::size_t others = m_issues.size() - 1;
    auto link = new QPushButton(moreText(others, m_showsMore));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(kitFont(textScaled(11.5), QFont::Medium));
    link->setAccessibleName(moreAccessibleName(others, m_showsMore));
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPalette palette = link->palette();
    palette.setColor(QPalette::ButtonText, Palette::accent().resolve(this));
    link->setPalette(palette);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
    connect(link, &QPushButton::clicked, this, [this] {
        // Changes m_showsMore first, so the signal after it carries the new state.
        setShowsMore(!m_showsMore);
        emit showsMoreToggled(m_showsMore);
    });
    return link;
}

// Needs a list that is not empty, which rebuild has checked through isShown. It must run before
// makeOthers, so that the headline's labels become the first pair in m_texts.
QWidget* StatusBanner::makeHeadline()
{
    const HealthStatus& headline = m_issues.front();
    QColor tint = levelTint(headline.level).resolve(this);
    QColor primary = Palette::primaryText(this);
    QColor secondary = Palette::secondaryText().resolve(this);
    qreal ratio = devicePixelRatioF();
    bool hasOthers = m_issues.size() > 1;
    auto box = new QWidget;

    // The wide form puts symbol, texts, link and button in one row; the compact form below moves
    // link and button to a second row.
    if (!m_compact) {
        auto row = new QHBoxLayout(box);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(symbolLabel(levelSymbol(headline.level), textScaled(20), tint, ratio), 0, Qt::AlignVCenter);
        auto texts = new QVBoxLayout;
        texts->setSpacing(1);
        m_texts.emplace_back(textLabel(headline.title, 14, QFont::DemiBold, primary, true),
            textLabel(headline.detail, 12, QFont::Normal, secondary, true));
        texts->addWidget(m_texts.back().first);
        texts->addWidget(m_texts.back().second);
        // The stretch gives spare width to the texts, so link and button keep their own size at
        // the right.
        row->addLayout(texts, 1);
        row->addSpacing(8);
        if (hasOthers)
            row->addWidget(makeMoreLink(), 0, Qt::AlignVCenter);
        if (QWidget* button = makeActionButton(headline, false))
            row->addWidget(button, 0, Qt::AlignVCenter);
        return box;
    }

    auto column = new QVBoxLayout(box);
    column->setContentsMargins(10, 9, 10, 9);
    column->setSpacing(6);
    auto top = new QHBoxLayout;
    top->setSpacing(7);
    top->addWidget(symbolLabel(levelSymbol(headline.level), textScaled(13), tint, ratio), 0, Qt::AlignTop);
    auto texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_texts.emplace_back(textLabel(headline.title, 12.5, QFont::DemiBold, primary, true),
        textLabel(headline.detail, 11, QFont::Normal, secondary, true));
    texts->addWidget(m_texts.back().first);
    texts->addWidget(m_texts.back().second);
    top->addLayout(texts, 1);
    column->addLayout(top);
    QWidget* button = makeActionButton(headline, true);
    // Without a button or link the second row is left out, as an empty one would still add
    // spacing.
    if (button || hasOthers) {
        auto second = new QHBoxLayout;
        second->setSpacing(10);
        // Unscaled, 20 is the symbol's 13 plus the spacing of 7, so the second row starts under
        // the texts.
        second->addSpacing(static_cast<int>(std::lround(textScaled(20))));
        if (button)
            second->addWidget(button);
        if (hasOthers)
            second->addWidget(makeMoreLink());
        // Takes up the rest of the row, which keeps button and link at the left.
        second->addStretch(1);
        column->addLayout(second);
    }
    return box;
}

// Builds one row for each issue after the headline and adds its labels to m_texts behind the
// headline's pair.
QWidget* StatusBanner::makeOthers()
{
    QColor primary = Palette::primaryText(this);
    QColor secondary = Palette::secondaryText().resolve(this);
    qreal ratio = devicePixelRatioF();
    auto box = new QWidget;
    auto column = new QVBoxLayout(box);
    int inset = m_compact ? 10 : 16;
    // No top margin, because the headline's bottom margin already separates the two: 9 in the
    // compact form, 12 in the wide one.
    column->setContentsMargins(inset, 0, inset, m_compact ? 9 : 12);
    column->setSpacing(8);
    // Starts at 1, since issue 0 is the headline.
    for (std::size_t i = 1; i < m_issues.size(); ++i) {
        const HealthStatus& issue = m_issues[i];
        auto row = new QHBoxLayout;
        row->setSpacing(7);
        QColor tint = levelTint(issue.level).resolve(this);
        row->addWidget(symbolLabel(levelSymbol(issue.level), textScaled(11), tint, ratio), 0, Qt::AlignTop);
        auto texts = new QVBoxLayout;
        texts->setSpacing(1);
        m_texts.emplace_back(textLabel(issue.title, m_compact ? 11.5 : 12.5, QFont::DemiBold, primary, true),
            textLabel(issue.detail, m_compact ? 10.5 : 11.5, QFont::Normal, secondary, true));
        texts->addWidget(m_texts.back().first);
        texts->addWidget(m_texts.back().second);
        row->addLayout(texts, 1);
        if (QWidget* button = makeActionButton(issue, true))
            row->addWidget(button, 0, Qt::AlignTop);
        column->addLayout(row);
    }
    return box;
}

void StatusBanner::paintEvent(QPaintEvent*)
{
    if (!isShown(m_issues))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One colour, taken from the headline's level, lies behind the unfolded issues as well; their
    // own levels show in their symbols and buttons.
    painter.setBrush(levelBackground(m_issues.front().level).resolve(this));
    double radius = m_compact ? 10 : 14;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace tarnel
