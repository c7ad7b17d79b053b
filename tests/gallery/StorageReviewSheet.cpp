/*
 * Registers gallery pictures of the removal review, the removal history, the ignored items and the
 * preview window. Each dialog is built on a model that a holder widget already owns, and is then
 * turned into a plain child of that holder. The history is not written by hand: removals run
 * through the model with services that touch no files, and the records they leave are what the
 * dialog shows. The preview windows need no model and get their content directly.
 */
#include "GallerySheet.h"

#include "storage/StorageModel.h"
#include "ui/storage/StorageHistorySheet.h"
#include "ui/storage/StoragePreviewWindow.h"
#include "ui/storage/StorageRemovalSheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QPainter>

#include <memory>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// A ticker that never fires: the sheet shows the count where the sheet left it.
class StillTicker : public CountdownTicker {
public:
    // Keeps the callback without starting a timer, so time passes only through fire().
    void start(std::function<void()> onTick) override { m_tick = std::move(onTick); }
    void stop() override { m_tick = nullptr; }
    // Delivers one tick by hand. It does nothing before start() or after stop(), when there is no
    // callback to run.
    void fire()
    {
        if (m_tick)
            m_tick();
    }

private:
    std::function<void()> m_tick;
};

// The running argument is the answer to every question about running apps, whatever paths are
// asked about. The default means that no app is running.
std::unique_ptr<StorageModel> galleryStorage(std::optional<std::string> running = std::nullopt)
{
    StorageModel::Options options;
    options.home = "/home/ada";
    StorageModel::Services services;
    services.runningApplicationName = [running](const std::set<std::string>&) { return running; };
    services.toMain = [](std::function<void()> work) { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); };
    services.runDetached = [](std::function<void()> work) { work(); };
    return std::make_unique<StorageModel>(options, services);
}

StorageItem galleryItem(std::string path, uint64_t bytes, bool folder = false, std::vector<std::string> services = {})
{
    StorageItem item;
    item.url = std::move(path);
    item.bytes = bytes;
    item.complete = true;
    // A folder is stamped as a directory (040755) and anything else as a regular, non-executable
    // file (0100644).
    item.stamp.mode = folder ? 040755 : 0100644;
    item.syncServices = std::move(services);
    return item;
}

// Holds the model and shows a dialog as a plain child, so the sheet can be grabbed.
class DialogHolder : public QWidget {
public:
    explicit DialogHolder(std::unique_ptr<StorageModel> model) : storage(std::move(model)) { }
    // The sheet follows the model to its end: it goes first.
    ~DialogHolder() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }
    // Call this once per holder, since a widget can have only one layout. The dialog must already
    // have its final size, because the holder copies it.
    void hold(QDialog* dialog)
    {
        dialog->setParent(this);
        // Plain widget flags make the dialog part of the holder's surface. As a window of its own
        // it would be missing when the holder is grabbed.
        dialog->setWindowFlags(Qt::Widget);
        auto layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dialog);
        setFixedSize(dialog->size());
    }
    std::unique_ptr<StorageModel> storage;
};

// A request with awkward content: a very long folder name, an app file and a name that isn't valid
// UTF-8. The sizes add up to 2,612,004,096 bytes.
StorageRemovalRequest localRequest()
{
    StorageRemovalRequest request;
    request.title = "Review selected app files";
    StorageItem folder = galleryItem("/home/ada/.var/app/org.example.PhotoEditor/cache/thumbnails-and-previews-of-very-long-named-albums", 2'430'000'000, true);
    folder.explorerFolder = true;
    // Gives the folder 1,280 entries, from t0 to t1279, so that the sheet has a large count to
    // show. The entries carry default values because only their paths are filled in.
    for (int i = 0; i < 1280; ++i)
        folder.descendants[folder.url + "/t" + std::to_string(i)] = {};
    // In the last name \xc3\xa9 is a valid two-byte character, while the lone \xff can't occur in
    // UTF-8. The path must therefore stay a byte string until it is displayed.
    request.items = { folder, galleryItem("/home/ada/Applications/PhotoEditor-3.2.1-x86_64.AppImage", 182'000'000),
        galleryItem("/home/ada/.config/photoeditor/r\xc3\xa9glages \xff.json", 4'096) };
    // The same path as the second item, which marks that item as an application.
    request.applicationPaths = { "/home/ada/Applications/PhotoEditor-3.2.1-x86_64.AppImage" };
    return request;
}

QWidget* reviewSheet(bool counting)
{
    auto holder = new DialogHolder(galleryStorage(std::string("Photo Editor")));
    auto ticker = std::make_unique<StillTicker>();
    // The sheet takes ownership of the ticker below, so the raw pointer is kept first. It can be
    // used only while the sheet lives.
    StillTicker* ticks = ticker.get();
    auto sheet = new StorageRemovalSheet(localRequest(), *holder->storage, {}, nullptr, std::move(ticker));
    if (counting) {
        // The permanent choice has to be made before confirm(). Each fire() then passes on a
        // single tick, and the count stays there because nothing else drives it.
        sheet->setPermanently(true);
        sheet->confirm();
        ticks->fire();
        ticks->fire();
    }
    holder->hold(sheet);
    return holder;
}

GallerySheetRegistration trash({ "storage-review-trash", [](Appearance) { return reviewSheet(false); } });
GallerySheetRegistration counting({ "storage-review-countdown", [](Appearance) { return reviewSheet(true); } });

GallerySheetRegistration cloud({ "storage-review-cloud", [](Appearance) {
    auto holder = new DialogHolder(galleryStorage());
    StorageRemovalRequest request;
    request.title = "Move selected files to Trash";
    // Two items name a sync service and the third names none, so synced and purely local files
    // appear in one request. Together they are 3,200,400,000 bytes.
    request.items = { galleryItem("/home/ada/Dropbox/Shared with team/Quarterly report final v7.pdf", 12'400'000, false, { "Dropbox" }),
        galleryItem("/home/ada/Google Drive/Photos 2024", 3'100'000'000, true, { "Google Drive" }),
        galleryItem("/home/ada/Downloads/installer.deb", 88'000'000) };
    auto sheet = new StorageRemovalSheet(request, *holder->storage);
    holder->hold(sheet);
    return holder;
} });

// Used by both the history and the ignored-items pictures, so it fills the two lists in one go.
std::unique_ptr<StorageModel> historyStorage()
{
    StorageModel::Options options;
    options.home = "/home/ada";
    StorageModel::Services services;
    services.runningApplicationName = [](const std::set<std::string>&) { return std::optional<std::string>(); };
    services.toMain = [](std::function<void()> work) { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); };
    services.runDetached = [](std::function<void()> work) { work(); };
    // Nothing is touched: the removals only make records.
    services.checkRequest = [](const StorageRemovalRequest&, const std::set<std::string>&) { };
    services.checkItem = [](const StorageItem&) { };
    // Reports where the item would have landed, built from the last part of its path:
    // /home/ada/.cache/thumbnails gives /home/ada/.local/share/Trash/files/thumbnails. A path
    // without a slash would be used whole, since npos + 1 wraps to 0.
    services.trashItem = [](const std::string& path, const std::string&, const StorageStamp&) {
        return "/home/ada/.local/share/Trash/files/" + path.substr(path.rfind('/') + 1);
    };
    services.deleteItem = [](const std::string&, const std::string&, const StorageStamp&) { };
    services.trashCloudItem = [](const CloudRemoteRef&) { };
    auto storage = std::make_unique<StorageModel>(options, services);
    // The last of the three ignored paths holds a byte that isn't valid UTF-8, to show how such a
    // name is displayed.
    storage->ignorePath("/home/ada/Projects/render-farm/output");
    storage->ignorePath("/home/ada/.cache/ms-playwright");
    storage->ignorePath("/home/ada/Videos/\xff raw capture");
    // Runs one removal to its end before the next begins, which keeps the records in call order.
    // The callback writes to a local variable, so this must not return until the callback has run.
    auto run = [&](std::vector<StorageItem> items, bool permanently) {
        StorageRemovalRequest request;
        request.items = std::move(items);
        bool done = false;
        storage->remove(request, true, permanently, [&] { done = true; });
        while (!done)
            QCoreApplication::processEvents();
    };
    StorageItem cloudItem = galleryItem("/.tarnel-cloud/dropbox/ada@example.com/Camera Uploads/2023", 8'200'000'000, true);
    // The remote reference is what sets this item apart from the local ones.
    cloudItem.cloudRemote = CloudRemoteRef { "dropbox", "ada@example.com", "id:42", true };
    run({ cloudItem }, false);
    // The only permanent removal of the three.
    run({ galleryItem("/home/ada/Downloads/old-build-artifacts.tar.zst", 1'900'000'000) }, true);
    // Two items go in a single request, so the history also has a removal with more than one item.
    run({ galleryItem("/home/ada/Downloads/ubuntu-24.04-desktop-amd64.iso", 6'100'000'000),
            galleryItem("/home/ada/.cache/thumbnails", 310'000'000, true) },
        false);
    return storage;
}

GallerySheetRegistration history({ "storage-removal-history", [](Appearance) {
    auto holder = new DialogHolder(historyStorage());
    // The last argument is all that separates this picture from the ignored-items one, which
    // passes true on the same data.
    holder->hold(new StorageHistorySheet(*holder->storage, false));
    return holder;
} });

GallerySheetRegistration ignored({ "storage-ignored-items", [](Appearance) {
    auto holder = new DialogHolder(historyStorage());
    holder->hold(new StorageHistorySheet(*holder->storage, true));
    return holder;
} });

GallerySheetRegistration emptyHistory({ "storage-removal-history-empty", [](Appearance) {
    // This model has had no removals, so the dialog shows its empty state.
    auto holder = new DialogHolder(galleryStorage());
    holder->hold(new StorageHistorySheet(*holder->storage, false));
    return holder;
} });

GallerySheetRegistration preview({ "storage-preview", [](Appearance) {
    auto window = new StoragePreviewWindow;
    StoragePreviewContent content;
    content.kind = StoragePreviewContent::Kind::image;
    content.path = "/home/ada/Pictures/Screenshot from 2026-03-14 09-41-27.png";
    // The picture is painted in memory and the path above is only text to display. A new QImage
    // starts with undefined pixels, so it is filled before anything is drawn on it.
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.fillRect(40, 40, 260, 160, QColor(240, 180, 60));
    painter.fillRect(340, 120, 240, 200, QColor(90, 200, 140));
    // Painting has to end before the image is copied into the content.
    painter.end();
    content.image = image;
    content.imageSize = image.size();
    window->showContent(content);
    window->setFixedSize(720, 480);
    return static_cast<QWidget*>(window);
} });

GallerySheetRegistration previewFacts({ "storage-preview-facts", [](Appearance) {
    auto window = new StoragePreviewWindow;
    StoragePreviewContent content;
    content.path = "/home/ada/Downloads/tarnel-setup.run";
    content.canOpen = true;
    // No image and no kind are set here, so the window has just these facts and the open option to
    // show.
    content.facts = { { "Name", "tarnel-setup.run" }, { "Kind", "executable" }, { "Size", "48 MB" },
        { "Modified", "Saturday, 14 March 2026 09:41:27" }, { "Where", "/home/ada/Downloads" } };
    window->showContent(content);
    window->setFixedSize(720, 360);
    return static_cast<QWidget*>(window);
} });

} // namespace
