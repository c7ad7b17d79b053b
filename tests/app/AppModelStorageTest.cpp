/*
 * Opens a real temporary folder through the app model and checks that the disk pane comes up with
 * the first of the given folders scanned in the space lens, and that the storage model keeps its
 * settings in the same defaults the preferences use.
 */
#include "AppModelFixture.h"

#include "support/TempDir.h"
#include "platform/UserDefaults.h"

namespace tarnel::test {
namespace {

using StorageTest = AppModelFixture;

TEST_F(StorageTest, FoldersOpenedWithTheAppAreScannedInTheSpaceLens)
{
    TempDir folder;
    folder.write("inside/file", std::string(5000, 'x'));
    StorageModel& storage = model->storage();
    EXPECT_EQ(storage.section(), DiskSection::activity);
    EXPECT_TRUE(storage.isIdle());

    model->openFolders({ folder.path().string(), "/elsewhere" });
    EXPECT_EQ(model->selectedTab(), Pane::disk);
    EXPECT_EQ(storage.section(), DiskSection::spaceLens);
    // The scan ends while the run loop turns. Both conditions matter: the lines below dereference
    // the lens.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return storage.lens() != nullptr && storage.isIdle(); },
        std::chrono::seconds(30)));
    EXPECT_EQ(storage.lens()->root, folder.path().string());
    EXPECT_TRUE(storage.lens()->node((folder.path() / "inside/file").string()));
    EXPECT_FALSE(storage.lensShowingLocations());

    // The storage settings live in the program's own defaults.
    storage.ignorePath("/srv/skip");
    EXPECT_EQ(prefs->defaults().stringArray("storageIgnoredPaths"), std::vector<std::string> { "/srv/skip" });
}

} // namespace
} // namespace tarnel::test
