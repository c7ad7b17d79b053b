/*
 * Keeps a list of issue texts behind a toggle button in a card. setIssues stores the texts,
 * refills the list and hides the whole widget when there are none, while setExpanded alone decides
 * whether the list shows. The two are independent, so new issues leave the card as open or closed
 * as it was.
 */
#include "ui/storage/StorageIssues.h"

#include "ui/kit/Card.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QBoxLayout>
#include <QToolButton>

namespace tarnel {

namespace {
constexpr size_t ShownIssues = 20;
}

StorageIssues::StorageIssues(QWidget* parent)
    : QWidget(parent)
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_toggle = new QToolButton;
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setFont(kitFont(textScaled(12)));
    m_toggle->setCursor(Qt::PointingHandCursor);
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_list = new QWidget;
    auto list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(5);
    column->addWidget(m_list);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Card(14, std::nullopt, content));
    setIssues({});
}

void StorageIssues::setIssues(const std::vector<std::string>& issues)
{
    // An unchanged list keeps its labels, and with them any text selection. An empty list is let
    // through even when equal, because the constructor's first call compares empty with empty and
    // still has to hide the widget and set the label.
    if (issues == m_issues && !issues.empty())
        return;
    m_issues = issues;
    setVisible(!m_issues.empty());
    m_toggle->setText(label());
    auto list = static_cast<QVBoxLayout*>(m_list->layout());
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // With 25 issues this makes 20 labels, and the line after the loop says "And 5 more."; with
    // exactly 20 there is no such line.
    for (size_t i = 0; i < std::min(ShownIssues, m_issues.size()); ++i) {
        auto line = new KitLabel(storageShownPath(m_issues[i]), 11, QFont::Normal, Palette::secondaryText());
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        list->addWidget(line);
    }
    if (m_issues.size() > ShownIssues)
        list->addWidget(new KitLabel(QStringLiteral("And %1 more.").arg(m_issues.size() - ShownIssues), 11,
            QFont::Normal, Palette::secondaryText()));
    // Applies the current state again, which on the first call also gives the button its arrow.
    setExpanded(m_expanded);
}

void StorageIssues::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_list->setVisible(expanded);
}

QString StorageIssues::label() const
{
    return QString::fromStdString(storageIssuesLabel(m_issues.size()));
}

} // namespace tarnel
