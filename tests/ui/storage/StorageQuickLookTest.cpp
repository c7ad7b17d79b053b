/*
 * Checks the preview of a storage item in the application's own window, used here because the
 * session bus address is unset. One shared object serves successive previews of an image, a long
 * text and a binary file, and the test waits for loading to end before reading the content after
 * each. The second test calls the reader directly on a link, a missing path and a folder.
 */
#include "ui/storage/StorageQuickLook.h"

#include "ui/storage/StoragePreviewWindow.h"
#include "ui/storage/StorageRemovalFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>

using namespace tarnel;
using namespace tarnel::test;

TEST(StorageQuickLook, WithoutAPreviewerTheOwnWindowShowsImagesAndText)
{
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    TempDir dir;
    const std::string png = (dir / "shot \xff.png").string();
    // The image is twice as wide as high, so scaling it to a width of 1024 must give a height of
    // 512.
    QImage image(3000, 1500, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((dir / "plain.png").string()), "PNG"));
    // QString would replace the lone 0xFF byte, so the image is saved under a plain name and then
    // renamed through byte paths.
    std::filesystem::rename(dir / "plain.png", png); // a name that is not UTF-8
    // 70 * 1024 is 71680 characters, above the 65536 the window keeps. The replacement swaps six
    // characters for six, so the length stays the same.
    std::string text(70 * 1024, 'a');
    text.replace(0, 6, "hello\n");
    const auto notes = dir.write("notes.txt", text);
    // The length 12 is passed because the constructor would otherwise stop at the first NUL. The
    // literal is split after \x7f so that the E is not read as a hex digit.
    std::string elf("\x7f" "ELF\x02\x01\x01\0\0\0\0\0", 12);
    elf.append(200, '\0');
    const auto binary = dir.write("blob.bin", elf);

    auto& look = StorageQuickLook::shared();
    look.preview(png);
    EXPECT_EQ(look.lastRoute(), StorageQuickLook::Route::window);
    EXPECT_EQ(look.url(), png);
    StoragePreviewWindow* window = look.window();
    // Content is loaded after preview returns, so it is not read until loading ends.
    ASSERT_TRUE(spinUntil([&] { return !window->loading(); }));
    ASSERT_TRUE(window->content());
    EXPECT_EQ(window->content()->kind, StoragePreviewContent::Kind::image);
    EXPECT_EQ(window->content()->imageSize, QSize(3000, 1500));
    EXPECT_EQ(window->content()->image.size(), QSize(1024, 512)); // capped
    EXPECT_TRUE(window->isVisible());

    // A second preview replaces the first in the same window.
    look.preview(notes.string());
    ASSERT_TRUE(spinUntil([&] { return !window->loading(); }));
    EXPECT_EQ(look.window(), window);
    EXPECT_EQ(window->content()->kind, StoragePreviewContent::Kind::text);
    EXPECT_EQ(window->content()->text.size(), 64 * 1024);
    EXPECT_TRUE(window->content()->text.startsWith(QStringLiteral("hello\n")));
    EXPECT_TRUE(window->content()->textCut);
    // Escape closes the window from its text page, and the next preview opens it again.
    if (QWidget* page = window->findChild<QPlainTextEdit*>()) {
        // The key goes to the text widget and not to the window, since that widget has the focus
        // when a user presses Escape there.
        page->setFocus();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(page, &escape);
    }
    EXPECT_FALSE(window->isVisible());
    look.preview(notes.string());
    ASSERT_TRUE(spinUntil([&] { return !window->loading(); }));
    EXPECT_TRUE(window->isVisible());

    // Anything else shows its facts; "Open" runs the desktop's handler only when pressed.
    std::vector<std::string> opened;
    window->setOpener([&](const std::string& path) { opened.push_back(path); });
    look.preview(binary.string());
    ASSERT_TRUE(spinUntil([&] { return !window->loading(); }));
    EXPECT_EQ(window->content()->kind, StoragePreviewContent::Kind::facts);
    EXPECT_TRUE(opened.empty());
    window->openButton()->click();
    EXPECT_EQ(opened, std::vector<std::string> { binary.string() });
    // The window belongs to the shared object and outlives this test, so it is closed here.
    window->close();
    if (!oldBus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
}

TEST(StorageQuickLook, ALinkOrAMissingItemIsDescribedNotFollowed)
{
    TempDir dir;
    const auto target = dir.write("secret.txt", "inside");
    // The link points to readable text. Had the reader followed it, the kind would be text and not
    // facts.
    std::filesystem::create_symlink(target, dir / "link.txt");
    const auto link = StoragePreviewContent::read((dir / "link.txt").string());
    EXPECT_EQ(link.kind, StoragePreviewContent::Kind::facts);
    EXPECT_FALSE(link.canOpen);
    const auto missing = StoragePreviewContent::read((dir / "gone").string());
    EXPECT_EQ(missing.kind, StoragePreviewContent::Kind::facts);
    EXPECT_FALSE(missing.canOpen);
    // A folder also shows facts but can be opened, so the kind alone does not decide whether
    // opening is allowed.
    const auto folder = StoragePreviewContent::read(dir.path().string());
    EXPECT_EQ(folder.kind, StoragePreviewContent::Kind::facts);
    EXPECT_TRUE(folder.canOpen);
}
