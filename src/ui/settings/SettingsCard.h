#pragma once

#include "ui/kit/DynamicColor.h"

#include <QWidget>

#include <string>

class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class IconBadge;
class KitLabel;

// A settings card: a rounded fill with a header (a tinted symbol badge, the title on one
// line, an accessory at the right end) over its content. A card made without a title has
// no header (the compact cards draw their own first row).
class SettingsCard : public QWidget {
    Q_OBJECT

public:
    SettingsCard(const QString& title, std::string symbol, DynamicColor color, QWidget* parent = nullptr);
    // A frame without a header.
    explicit SettingsCard(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setBadge(std::string symbol, DynamicColor color);
    // Replaces the accessory (null: none); the card takes ownership.
    void setAccessory(QWidget* accessory);
    QWidget* accessory() const { return m_accessory; }
    // Where the card's content goes, 12 points below the header.
    QVBoxLayout* content() const { return m_content; }

    static constexpr double CornerRadius = 14;
    static constexpr int Padding = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconBadge* m_badge = nullptr;
    KitLabel* m_title = nullptr;
    QHBoxLayout* m_header = nullptr;
    QWidget* m_accessory = nullptr;
    QVBoxLayout* m_content = nullptr;
};

// The card background (rounded, on the card colour) for compact cards that draw their own frame.
void paintSettingsCardBackground(QWidget& card);

// Cards side by side at equal width, each stretched to the tallest one's height.
QWidget* settingsEqualRow(std::initializer_list<QWidget*> cards, int spacing = 12);

} // namespace tarnel
