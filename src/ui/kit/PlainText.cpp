#include "ui/kit/PlainText.h"

#include "base/Utf8.h"

#include <algorithm>

#include <QLabel>
#include <QTextBoundaryFinder>

namespace tarnel {

QString outsideText(const QString& text)
{
    // The controls are all in U+061C and U+200E to U+2069: most texts pass untouched.
    bool any = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x061C || (u >= 0x200E && u <= 0x2069)) {
            any = true;
            break;
        }
    }
    if (!any)
        return text;
    return QString::fromStdString(withoutBidiControls(text.toStdString()));
}

QString breakableWords(const QString& text)
{
    // Longer than any word a line holds at the sizes labels use.
    constexpr qsizetype LongWord = 24;
    const auto isSpace = [](QChar c) { return c.isSpace(); };
    qsizetype run = 0;
    bool anyLong = false;
    for (const QChar c : text) {
        run = isSpace(c) ? 0 : run + 1;
        if (run > LongWord) {
            anyLong = true;
            break;
        }
    }
    if (!anyLong)
        return text;
    // Breaks go between characters as a reader sees them, never inside one.
    QString out;
    out.reserve(text.size() * 2);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype wordStart = 0;
    qsizetype wordEnd = 0;
    qsizetype from = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at != -1; at = graphemes.toNextBoundary()) {
        const QString piece = text.mid(from, at - from);
        if (!std::all_of(piece.begin(), piece.end(), isSpace)) {
            if (from >= wordEnd) {
                wordStart = from;
                wordEnd = from;
                while (wordEnd < text.size() && !isSpace(text.at(wordEnd)))
                    ++wordEnd;
            } else if (wordEnd - wordStart > LongWord) {
                out.append(QChar(0x200B));
            }
        }
        out.append(piece);
        from = at;
    }
    return out;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(outsideText(text));
    return label;
}

} // namespace tarnel
