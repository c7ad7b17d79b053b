/*
 * Draws a tinted strip whose texts come from the list given to setCandidates and whose one button
 * raises the model's clean-up flag. The wording is worked out in projectTexts, so the banner holds
 * no rule of its own on what counts as a candidate. Both labels start blank, so setCandidates has
 * to run before the banner has anything to say.
 */
#include "app/AppModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/CleanupBanner.h"

#include "ui/kit/FilledButton.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/Palette.h"
#include "ui/projects/ProjectTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

CleanupBanner::CleanupBanner(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    line->addWidget(new IconBadge("sparkles", Palette::projects(), 30, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new KitLabel(QString(), 13, QFont::DemiBold);
    texts->addWidget(m_title);
    m_message = new KitLabel(QString(), 11.5, QFont::Normal, Palette::secondaryText());
    m_message->setWordWrap(true);
    texts->addWidget(m_message);
    // The texts take the spare width, so the badge and the button stay at the edges and a long
    // message wraps between them.
    line->addLayout(texts, 1);
    m_button = new FilledButton(QStringLiteral("Clean Up\u2026"), Palette::projects(), false, false, this);
    // Screen readers get the name without the ellipsis that the visible text carries.
    m_button->setAccessibleName(QStringLiteral("Clean Up"));
    line->addWidget(m_button);
    // Raising a flag that is up already changes nothing: one sheet stays open.
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_model.setShowCleanup(true); });
}

void CleanupBanner::setCandidates(const std::vector<Project>& candidates)
{
    m_title->setText(QString::fromStdString(projectTexts::bannerTitle(candidates, QLocale())));
    m_message->setText(QString::fromStdString(projectTexts::bannerMessage(candidates)));
}

QString CleanupBanner::title() const
{
    return m_title->fullText();
}

QString CleanupBanner::message() const
{
    return m_message->fullText();
}

void CleanupBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Resolved against this widget at each paint, so no resolved colour is kept that could go
    // stale.
    painter.setBrush(Palette::projects().withOpacity(0.12).resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

} // namespace tarnel
