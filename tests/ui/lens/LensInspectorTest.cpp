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
    LensInspectorItem second = first;
    second.sizeText = "63 MB";
    inspector.showItem(second);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(); // widgets added to a shown card appear on the next turn

    const QStringList texts = shownTexts(inspector);
    SCOPED_TRACE(texts.join(QStringLiteral(" | ")).toStdString());
    EXPECT_TRUE(texts.contains(QStringLiteral("63 MB")));
    EXPECT_FALSE(texts.contains(QStringLiteral("4 KB")));
    EXPECT_EQ(texts.count(QStringLiteral("home")), 1);
}

} // namespace
} // namespace tarnel::test
