#pragma once

#include "model/Glossary.h"
#include "ui/kit/Card.h"
#include "ui/kit/DynamicColor.h"

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace tarnel {

class IconBadge;
class ToneLabel;

// What one statistic card shows: a badge and title, one figure, an optional line of context, an
// optional glossary term behind an info button, and a footer drawn across the card's width.
struct StatCardContent {
    std::string symbol;
    DynamicColor color { 0, 0 };
    QString title;
    QString value;
    std::optional<QString> note;
    std::optional<Glossary::Term> info;
    // Makes the footer; none for a card without one.
    std::function<QWidget*()> footer;
};

// The small card of one statistic of a metric. Its figure shrinks to 60 % before it is cut and
// cross-fades when its text changes; cards of one grid row stretch to the tallest.
class StatCard : public Card {
    Q_OBJECT
public:
    // The property of a footer made of other widgets that says what it shows besides its gauges
    // and strips: a card keeps a footer whose key the new one shares (see adoptFooter).
    static constexpr const char* FooterKey = "tarnelFooterKey";

    explicit StatCard(StatCardContent content, QWidget* parent = nullptr);
    void setContent(StatCardContent content);
    // Brings `shown` up to date with `fresh`, a footer made for the same card, when both are of
    // one kind (a gauge, a meter, a core strip, or a keyed footer of them); false otherwise.
    static bool adoptFooter(QWidget* shown, const QWidget* fresh);

    const QString& title() const { return m_title; }
    const QString& value() const { return m_value; }
    const std::optional<QString>& note() const { return m_note; }
    bool hasInfo() const { return m_info.has_value(); }
    QWidget* footer() const { return m_footer; }
    ToneLabel* figure() const { return m_figure; }

private:
    // Cross-fades the figure from the text it showed before.
    void fadeIn(const QString& previous);

    QVBoxLayout* m_layout;
    QWidget* m_header;
    IconBadge* m_badge;
    ToneLabel* m_titleLabel;
    QWidget* m_infoButton = nullptr;
    ToneLabel* m_figure;
    ToneLabel* m_noteLabel;
    QWidget* m_footer = nullptr;
    QString m_title;
    QString m_value;
    std::optional<QString> m_note;
    std::optional<Glossary::Term> m_info;
};

// One entry of a chart legend: a short line (or two dashes) in the series colour and its name.
class LegendSwatch : public QWidget {
    Q_OBJECT
public:
    LegendSwatch(DynamicColor color, QString label, bool dashed, QWidget* parent = nullptr);
    // Where the line or dashes lie and where the label starts, in widget coordinates.
    std::vector<QRectF> dashRects() const;
    double labelStart() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor m_color;
    QString m_label;
    bool m_dashed;
};

} // namespace tarnel
