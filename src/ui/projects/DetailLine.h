#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tarnel {

class LineText;

// A labelled line of facts: a fixed-width label column, then any content, which
// starts at the same x on every line. The column width scales with the text.
class DetailLine : public QWidget {
    Q_OBJECT

public:
    struct Style {
        double labelWidth = 78;    // points, times the text scale
        double labelPoints = 10.5; // label font size, times the text scale
        QFont::Weight labelWeight = QFont::Medium;
        double spacing = 8;                      // between label and content
        std::optional<double> contentPoints;     // default font size handed to the content
        bool operator==(const Style&) const = default;
    };
    // The project pane's detail lines: 78-point medium labels, 8 points to the content.
    static Style detailStyle() { return {}; }
    // The server page's fact lines: 72-point regular labels, content in 11-point text.
    static Style infoStyle() { return { 72, 10.5, QFont::Normal, 0, 11 }; }

    DetailLine(const QString& label, QWidget* content, Style style = detailStyle(), QWidget* parent = nullptr);

    // The tooltip of the whole line; none shows no tooltip.
    void setHelp(const std::optional<QString>& help);
    QString label() const;
    QWidget* content() const { return m_content; }
    // The label column's width in pixels at the current text scale.
    int labelColumnWidth() const;

private:
    Style m_style;
    LineText* m_label;
    QWidget* m_content;
};

// The server page's name for the same line.
using InfoLine = DetailLine;

} // namespace tarnel
