/*
 * Animates views when motion is allowed and otherwise jumps them to their end state. `Motion::run`
 * makes that choice for one animation and reports the same end either way. `LayoutGlide` works in
 * a pair of calls: `capture` stores child positions by key, the caller changes the layout, and
 * `glide` slides each moved child from its stored position to its new one. `Unfolding` scales its
 * reported height by an openness between 0 and 1, so the surrounding layout follows the animation
 * frame by frame.
 */
#include "ui/kit/Motion.h"

#include "platform/desktop/ReduceMotion.h"

#include <QEvent>
#include <QLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace tarnel {

bool Motion::reduced() { return ReduceMotion::shared().reduceMotion(); }

// A view off screen never asks the desktop: the reader connects to the session bus on first use.
bool Motion::allowed(const QWidget* widget) { return widget && widget->isVisible() && !reduced(); }

void Motion::run(QVariantAnimation* animation, const QWidget* widget)
{
    // Qt ignores `start` on a running animation, so it is stopped first to begin again from its
    // start value.
    animation->stop();
    if (allowed(widget) && animation->duration() > 0) {
        animation->start();
        return;
    }
    // Jump: the last frame's value, then the end, as a finished run would report them.
    animation->setCurrentTime(animation->duration());
    // Moving the time of a stopped animation does not emit `finished`, so it is emitted by hand
    // for handlers that wait on it, such as the one in `Unfolding::close`.
    emit animation->finished();
}

LayoutGlide::LayoutGlide(QWidget* container, int milliseconds, Identity identity)
    : m_container(container)
    , m_milliseconds(milliseconds)
    , m_identity(std::move(identity))
{
}

QString LayoutGlide::keyOf(const QWidget* child) const
{
    // An identity may return an empty key: `capture` then skips the child and it never slides.
    if (m_identity)
        return m_identity(child);
    return QString::number(reinterpret_cast<quintptr>(child), 16);
}

void LayoutGlide::capture()
{
    // Cleared even when motion is off, so `glide` then finds nothing stored and only activates the
    // layout.
    m_before.clear();
    if (!m_container || !Motion::allowed(m_container))
        return;
    // Two children with the same key leave one entry, the position of the later one.
    for (QObject* object : m_container->children())
        if (auto* child = qobject_cast<QWidget*>(object); child && child->isVisible() && !child->isWindow())
            if (const QString key = keyOf(child); !key.isEmpty())
                m_before.insert(key, child->pos());
}

void LayoutGlide::glide()
{
    if (!m_container)
        return;
    // Placed now, moving or not: a caller reads the new places at once.
    if (QLayout* layout = m_container->layout())
        layout->activate();
    if (m_before.isEmpty())
        return;
    // Taking the positions out makes each capture serve one glide.
    const auto before = std::exchange(m_before, {});
    // Shared by this glide's moves: with three of them it counts 2, 1, 0 as they finish, and only
    // the last goes on to settle.
    auto remaining = std::make_shared<int>(0);
    for (QObject* object : m_container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || !child->isVisible() || child->isWindow())
            continue;
        const auto from = before.constFind(keyOf(child));
        if (from == before.cend())
            continue;
        // A move still on its way heads for a place that is no longer this child's: this one
        // starts where that one had come to.
        for (const auto& earlier : m_running)
            if (earlier && earlier->parent() == child)
                earlier->stop();
        const QPoint to = child->pos();
        if (to == *from)
            continue;
        auto* animation = new QVariantAnimation(child);
        animation->setDuration(m_milliseconds);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(*from);
        animation->setEndValue(to);
        QObject::connect(animation, &QVariantAnimation::valueChanged, child,
            [child](const QVariant& value) { child->move(value.toPoint()); });
        // A child that another refresh placed elsewhere meanwhile goes where its list says,
        // once the last of this glide's moves has ended.
        ++*remaining;
        // The callback and the guarded container pointer are copied in, not `this`, so the moves
        // can outlive the `LayoutGlide`.
        QObject::connect(animation, &QVariantAnimation::finished, child,
            [remaining, settled = m_settled, container = m_container] {
                if (--*remaining > 0 || !container)
                    return;
                if (container->layout())
                    container->layout()->invalidate();
                if (settled)
                    settled();
            });
        m_running.removeAll(nullptr);
        m_running.append(animation);
        // The layout has already put the child at its new place; moving it back before control
        // returns to the event loop keeps it from being painted there first.
        child->move(*from);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

bool LayoutGlide::moving() const
{
    // A stopped animation is deleted later, not at once, so a non-null pointer alone does not mean
    // a move is running.
    for (const auto& animation : m_running)
        if (animation && animation->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

} // namespace tarnel

namespace tarnel {

Unfolding::Unfolding(QWidget* content, QWidget* parent, int milliseconds)
    : QWidget(parent)
    , m_content(content)
    , m_animation(new QVariantAnimation(this))
{
    content->setParent(this);
    content->move(0, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height depends on the width, as wrapped content does; without this flag a layout would
    // not ask `heightForWidth`.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_animation->setDuration(milliseconds);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setOpenness(value.toDouble()); });
}

void Unfolding::open(const QWidget* host)
{
    m_animation->setStartValue(Motion::allowed(host) ? 0.0 : m_openness);
    m_animation->setEndValue(1.0);
    // Applied before the run, so the first layout pass already uses the starting height and not
    // the full one.
    setOpenness(m_animation->startValue().toDouble());
    Motion::run(m_animation, host);
}

void Unfolding::close(const QWidget* host)
{
    m_animation->stop();
    m_animation->setStartValue(m_openness);
    m_animation->setEndValue(0.0);
    // Connected only on closing, so a finished opening deletes nothing, and before `run`, which
    // emits `finished` at once when it jumps.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    Motion::run(m_animation, host);
}

void Unfolding::setOpenness(double openness)
{
    m_openness = openness;
    updateGeometry();
}

int Unfolding::contentHeight(int width) const
{
    // -1 marks content without a height for its width, which falls back to its size hint. The
    // minimum height is a floor: 180 for the width with a minimum of 200 gives 200.
    const int forWidth = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return std::max(forWidth >= 0 ? forWidth : m_content->sizeHint().height(), m_content->minimumHeight());
}

QSize Unfolding::sizeHint() const
{
    const QSize content = m_content->sizeHint();
    // Content 200 high at openness 0.25 reports 50.
    return { content.width(), int(std::lround(contentHeight(width() > 0 ? width() : content.width()) * m_openness)) };
}

// The minimum height equals the hinted one, so a tight layout does not squeeze the holder below
// its current step.
QSize Unfolding::minimumSizeHint() const { return { m_content->minimumSizeHint().width(), sizeHint().height() }; }

int Unfolding::heightForWidth(int width) const { return int(std::lround(contentHeight(width) * m_openness)); }

bool Unfolding::event(QEvent* event)
{
    // The view inside grew or shrank (more rows shown): follow it.
    if (event->type() == QEvent::LayoutRequest) {
        // The holder has no layout of its own, so it must resize the content itself.
        m_content->resize(width(), contentHeight(width()));
        updateGeometry();
    }
    return QWidget::event(event);
}

void Unfolding::resizeEvent(QResizeEvent*) { m_content->setGeometry(0, 0, width(), contentHeight(width())); }

} // namespace tarnel
