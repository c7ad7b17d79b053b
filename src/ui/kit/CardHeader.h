#pragma once

#include "ui/kit/DynamicColor.h"

#include <QString>
#include <QWidget>

#include <string>

namespace tarnel {

// The title row at the top of a card: badge, title in the card's colour, optional chevron.
class CardHeader : public QWidget {
    Q_OBJECT

public:
    CardHeader(QString title, std::string symbol, DynamicColor color, bool showsChevron, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    bool showsChevron() const { return m_showsChevron; }
    static constexpr double BadgeSize = 20;
    static double titleSize();
    static double chevronSize();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::string m_symbol;
    DynamicColor m_color;
    bool m_showsChevron;
};

} // namespace tarnel
