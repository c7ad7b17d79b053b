#include "ui/kit/KitLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnel::test {
namespace {

QImage picture(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A label in a laid-out window of its own.
KitLabel* placed(QWidget& holder, const QString& text)
{
    auto* layout = new QVBoxLayout(&holder);
    auto* label = new KitLabel(text, 13.5, QFont::DemiBold);
    layout->addWidget(label);
    holder.resize(320, 60);
    holder.show();
    layout->activate();
    return label;
}

// A label that took a new text must look exactly like one made with it, whether the new text kept the
// old size (drawn in place) or not (laid out again), and must report its size for the new text.
TEST(KitLabelTest, KeepsItsColourInsideAButton)
{
    // A button's children take its background role, and with it the button's text colour.
    QPushButton button;
    auto* layout = new QVBoxLayout(&button);
    auto* label = new KitLabel(QStringLiteral("Scan Disk"), 30, QFont::Bold, Palette::poor());
    layout->addWidget(label);
    button.resize(300, 80);
    layout->activate();
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor wanted = Palette::poor().resolve(label);
    bool found = false;
    for (int y = 0; y < image.height() && !found; ++y)
        for (int x = 0; x < image.width() && !found; ++x)
            found = QColor(image.pixel(x, y)) == wanted;
    EXPECT_TRUE(found) << "the label drew in another colour";
}

// A colour taken away gives the label the text colour it inherits, as if it never had one: a
// settings tile that lost its selection kept its accent title, a project whose leak ended its tint.
TEST(KitLabelTest, AColourTakenAwayLeavesTheInheritedColour)
{
    const std::vector<std::optional<DynamicColor>> tints = { Palette::accent(), Palette::fair() };
    for (std::size_t count = 1; count <= tints.size(); ++count) {
        SCOPED_TRACE(std::to_string(count) + " colour(s) before");
        QWidget holder;
        KitLabel* label = placed(holder, QStringLiteral("Fahrenheit"));
        for (std::size_t i = 0; i < count; ++i)
            label->setColor(tints[i]);
        label->setColor(std::nullopt);

        QWidget freshHolder;
        KitLabel* fresh = placed(freshHolder, QStringLiteral("Fahrenheit"));

        EXPECT_EQ(label->palette().color(QPalette::WindowText), holder.palette().color(QPalette::WindowText));
        EXPECT_EQ(picture(*label), picture(*fresh));

        // And it follows the window's text colour from then on.
        QPalette dark = holder.palette();
        dark.setColor(QPalette::WindowText, QColor(250, 250, 250));
        holder.setPalette(dark);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(250, 250, 250));
    }
}

TEST(KitLabelTest, ANewTextLooksAsIfTheLabelWasMadeWithIt)
{
    struct Case {
        QString first;
        QString second;
    };
    const Case cases[] = {
        { QStringLiteral("12%"), QStringLiteral("34%") },
        { QStringLiteral("8.1 GB"), QStringLiteral("8.4 GB") },
        { QStringLiteral("7%"), QStringLiteral("100%") },
        { QStringLiteral("100%"), QStringLiteral("7%") },
        { QStringLiteral("1 GB"), QStringLiteral("1 GB") },
        { QStringLiteral("Linux"), QStringLiteral("A much longer application name") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.toStdString() + " -> " + c.second.toStdString());
        QWidget holder;
        KitLabel* label = placed(holder, c.first);
        label->setText(c.second);
        holder.layout()->activate();

        QWidget freshHolder;
        KitLabel* fresh = placed(freshHolder, c.second);

        EXPECT_EQ(label->fullText(), c.second);
        EXPECT_EQ(label->sizeHint(), fresh->sizeHint());
        EXPECT_EQ(label->geometry(), fresh->geometry());
        EXPECT_EQ(picture(*label), picture(*fresh));

        // Going back to the first text shows it again, not the drawn one.
        label->setText(c.first);
        KitLabel first(c.first, 13.5, QFont::DemiBold);
        first.resize(label->size());
        EXPECT_EQ(picture(*label), picture(first));
    }
}

// A card's plain colour under its labels, and the paint events it gets.
class Plate : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Palette::cardBackground().resolve(this));
    }
};

// A label told the colour it sits on looks as it does without, and a new text repaints the label
// alone, not the card beneath it.
TEST(KitLabelTest, ALabelOnItsBackdropLooksTheSameAndRepaintsAlone)
{
    const QString texts[] = { QStringLiteral("12%"), QStringLiteral("34%"), QStringLiteral("100%"),
        QStringLiteral("A much longer application name") };
    Plate plain;
    Plate backed;
    KitLabel* plainLabel = placed(plain, texts[0]);
    KitLabel* backedLabel = placed(backed, texts[0]);
    backedLabel->setBackdrop(Palette::cardBackground());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backed));
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        backed.paints = 0;
        plainLabel->setText(text);
        backedLabel->setText(text);
        plain.layout()->activate();
        backed.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        if (backedLabel->geometry() == plainLabel->geometry() && text != texts[3]) {
            EXPECT_EQ(backed.paints, 0);
        }
        EXPECT_EQ(picture(backed), picture(plain));
    }
}

// A cut label shows its whole text on hover, as written even where it looks like markup.
TEST(KitLabelTest, ACutLabelShowsItsWholeTextOnHover)
{
    const QString text = QStringLiteral("<b>device</b> with a name far too long for the room it gets");
    KitLabel label(text, 13.5);
    label.setElided(true);
    label.show();
    label.resize(80, label.height());
    EXPECT_NE(label.text(), text);
    EXPECT_EQ(label.toolTip(), plainToolTip(text));
    label.resize(900, label.height());
    EXPECT_EQ(label.text(), text);
    EXPECT_TRUE(label.toolTip().isEmpty());
}

} // namespace
} // namespace tarnel::test
