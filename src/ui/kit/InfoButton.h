#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>



namespace tarnel {

// Where a popover of `size` opens for a button at `button` (global coordinates): below it and
// centred on it, moved sideways to stay within `area` (the screen's available part), and
// above the button where below has no room.
QPoint infoPopoverPosition(const QRect& button, const QSize& size, const QRect& area);

// The small "i" beside a label: a click opens a popover with a heading and a paragraph, and
// hovering shows the paragraph as a tooltip.
class InfoButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int PopoverWidth = 280;

    InfoButton(QString title, QString text, QWidget* parent = nullptr);

    bool shown() const;
    QFrame* popover() const { return m_popover; }
    static double frameSize();
    static double symbolSize();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void toggle();
    void openPopover();
    // The popover is built with the colours and text scale of its time: drop it when they change.
    void dropPopover();

    QString m_title;
    QString m_text;
    QPointer<QFrame> m_popover;
};

} // namespace tarnel
