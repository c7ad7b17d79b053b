/*
 * Checks what the inspector shows once showItem has been called: the tests let the event loop
 * settle, then look through the visible labels for their texts and their geometry.
 */
#include "ui/lens/LensInspector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

namespace tarnel::test {
namespace {

// The labels of the inspector that a user can see.
QStringList shownTexts(const LensInspector& inspector)
{
    QStringList texts;
    for (const QLabel* label : inspector.findChildren<QLabel*>())
        if (label->isVisibleTo(&inspector))
            texts << label->text();
    return texts;
}

TEST(LensInspector, ANewItemReplacesEveryLineOfTheOldOne)
{
    LensInspector inspector;
    inspector.resize(300, 400);
    inspector.show();
    LensInspectorItem first;
    first.path = "/home/ada";
    first.title = "home";
    first.sizeText = "4 KB";
    first.isFolder = true;
    inspector.showItem(first);
    // Only the size differs. An inspector that skipped the update because path and title are
    // unchanged would still show "4 KB".
    LensInspectorItem second = first;
    second.sizeText = "63 MB";
    inspector.showItem(second);
    // A plain processEvents does not deliver deferred deletions here, so they are sent explicitly;
    // labels given to deleteLater would otherwise still be found as children.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(); // widgets added to a shown card appear on the next turn

    const QStringList texts = shownTexts(inspector);
    SCOPED_TRACE(texts.join(QStringLiteral(" | ")).toStdString());
    EXPECT_TRUE(texts.contains(QStringLiteral("63 MB")));
    EXPECT_FALSE(texts.contains(QStringLiteral("4 KB")));
    EXPECT_EQ(texts.count(QStringLiteral("home")), 1);
}

// A name with nowhere to wrap breaks at the inspector's edge: every letter stays in view.
TEST(LensInspector, ALongNameWithoutSpacesWrapsInsideTheInspector)
{
    LensInspector inspector;
    inspector.resize(300, 500);
    inspector.show();
    LensInspectorItem item;
    item.title.assign(160, 'L');
    item.title.append(".tar.gz");
    item.path = "/home/ada/" + item.title;
    item.sizeText = "4 KB";
    inspector.showItem(item);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();

    const QLabel* title = nullptr;
    // The label may hold zero-width spaces (U+200B) as places to break the line. They are taken
    // out before the text is compared with the title.
    for (const QLabel* label : inspector.findChildren<QLabel*>())
        if (label->isVisibleTo(&inspector) && QString(label->text()).remove(QChar(0x200B)) == QString::fromStdString(item.title))
            title = label;
    ASSERT_TRUE(title);
    // Maps the label's right edge into the inspector's coordinates, where it must not pass the
    // width of 300.
    EXPECT_LE(title->mapTo(&inspector, QPoint(title->width(), 0)).x(), inspector.width());
    EXPECT_GE(title->height(), 3 * title->fontMetrics().height()) << "the name takes the lines it needs";
}

} // namespace
} // namespace tarnel::test
