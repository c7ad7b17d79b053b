/*
 * Checks the data a dragged storage item carries and which drops are turned back into a path.
 * storageItemMimeData packs a path, either under the private type or also as a file URL, and
 * storageItemPath reads it back or returns nothing.
 */
#include "ui/storage/StorageItemDrag.h"

#include <gtest/gtest.h>

#include <QMimeData>

using namespace tarnel;

TEST(StorageItemDrag, InsideTheAppOnlyThePrivatePathTravels)
{
    // The literal is split before "e" because e is a hex digit and would otherwise be taken into
    // the \x9f escape.
    const std::string path = "/home/me/Fotos/Gr\xc3\xbc\xc3\x9f" "e/\xff\xfe raw.jpg";
    auto data = storageItemMimeData(path, false);
    EXPECT_EQ(data->formats(), QStringList { StorageItemMimeType });
    EXPECT_FALSE(data->hasUrls());
    const QByteArray raw = data->data(StorageItemMimeType);
    EXPECT_EQ(std::string(raw.constData(), size_t(raw.size())), path); // the bytes, nothing around them
    EXPECT_EQ(storageItemPath(*data), path);
}

TEST(StorageItemDrag, ExportedDragsCarryAFileUrlThatKeepsEveryByte)
{
    const std::string path = "/home/me/caf\xc3\xa9 50%/\xff.bin";
    auto data = storageItemMimeData(path, true);
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
    // Bytes outside plain ASCII, the space and the percent sign are escaped one by one: "50%"
    // becomes "50%25" and 0xFF becomes "%FF".
    EXPECT_EQ(data->data("text/uri-list"), QByteArray("file:///home/me/caf%C3%A9%2050%25/%FF.bin\r\n"));
    // A fresh object holding just the URL list proves that the path is decoded from the URL and
    // not taken from the private format.
    QMimeData fromOutside;
    fromOutside.setData("text/uri-list", data->data("text/uri-list"));
    EXPECT_EQ(storageItemPath(fromOutside), path);
}

TEST(StorageItemDrag, ADropIsOnlyARequestForANormalAbsolutePath)
{
    const char* refused[] = { "relative/x", "/home/me/../../etc/passwd", "/home//me", "/home/me/", "" };
    for (const char* p : refused) {
        QMimeData data;
        data.setData(StorageItemMimeType, QByteArray(p));
        EXPECT_EQ(storageItemPath(data), std::nullopt) << p;
    }
    QMimeData remote;
    remote.setData("text/uri-list", "https://example.invalid/x\r\n");
    EXPECT_EQ(storageItemPath(remote), std::nullopt);
    // A host part in a file URL names a share on another machine, which has no local absolute
    // path.
    QMimeData otherHost;
    otherHost.setData("text/uri-list", "file://server/share/x\r\n");
    EXPECT_EQ(storageItemPath(otherHost), std::nullopt);
    QMimeData text;
    text.setText("/home/me/x");
    EXPECT_EQ(storageItemPath(text), std::nullopt);
}
