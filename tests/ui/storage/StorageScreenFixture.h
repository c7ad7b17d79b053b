/*
 * Builds storage items by hand and wraps a StorageModel whose two scanners return a prepared
 * result instead of reading the disk. A test fills the result, starts a scan and then runs the
 * event loop until the model has taken the result in; the finish helpers do all three steps.
 * Results reach the main thread as queued calls, so a QCoreApplication must exist and its events
 * must be processed.
 */
#pragma once

#include "storage/StorageModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <sys/stat.h>

#include <memory>
#include <string>

// A storage model whose scans hand back what the test gives them, for the storage
// screens' tests and gallery sheets.
namespace tarnel::test {

inline StorageItem storageFile(const std::string& path, uint64_t bytes, int64_t modified = 1'700'000'000,
    StorageKind kind = StorageKind::file)
{
    StorageItem item;
    item.url = path;
    item.kind = kind;
    item.bytes = bytes;
    item.modified = modified;
    item.complete = true;
    item.stamp.mode = S_IFREG | 0644;
    item.stamp.size = int64_t(bytes);
    // The allowed root is the parent folder: /h/.cache/app gives /h/.cache.
    item.allowedRoot = path.substr(0, path.rfind('/'));
    return item;
}

// A measured folder; entries ending in "/" are folders, "@" marks a link.
inline StorageItem storageFolder(const std::string& path, StorageKind kind,
    const std::vector<std::pair<std::string, uint64_t>>& entries = {})
{
    StorageItem item = storageFile(path, 0, 1'700'000'000, kind);
    item.stamp.mode = S_IFDIR | 0755;
    item.stamp.changed = 1'700'000'000;
    // The name is a copy, so stripping its marker leaves the caller's list alone.
    for (auto [name, bytes] : entries) {
        StorageStamp stamp;
        if (!name.empty() && name.back() == '/') {
            name.pop_back();
            stamp.mode = S_IFDIR | 0755;
        } else if (!name.empty() && name.back() == '@') {
            name.pop_back();
            stamp.mode = S_IFLNK | 0777;
        } else {
            stamp.mode = S_IFREG | 0644;
            // Plain files alone add to the folder's total; a size given for a folder or a link is
            // ignored.
            stamp.size = int64_t(bytes);
            item.bytes += bytes;
        }
        // Parents aren't filled in: "sub/x" needs its own "sub/" entry to have a folder above it.
        item.descendants[path + "/" + name] = stamp;
    }
    return item;
}

// The scanners capture this object's address, so it must stay where it was built.
struct StorageScreenModel {
    // Declared before the model so that it is destroyed after it. Set it before the scan starts.
    StorageScanResult next;
    std::unique_ptr<StorageModel> storage;

    explicit StorageScreenModel(const std::string& home = "/home/ada")
    {
        StorageModel::Options options;
        options.home = home;
        StorageModel::Services services;
        // The arguments are ignored: the minimum filters nothing here, and a stop request doesn't
        // change what is returned.
        services.filesScanner = [this](const std::string&, uint64_t, bool, const std::set<std::string>&,
                                    const StorageModel::Progress&, std::stop_token) { return next; };
        services.cleanupScanner = [this](const std::set<std::string>&, const StorageModel::Progress&,
                                      std::stop_token) { return next; };
        services.toMain = [](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        };
        storage = std::make_unique<StorageModel>(options, services);
    }

    // Runs the events until the scan that was started has finished (or ten seconds passed).
    bool settle()
    {
        QElapsedTimer timer;
        timer.start();
        while ((storage->scanning() || storage->scanFinishing()) && timer.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Events posted while the scan was ending still get a few passes to reach the views.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return !storage->scanning() && !storage->scanFinishing();
    }

    bool finishFiles(std::vector<StorageItem> files, uint64_t minimum = 50'000'000,
        std::vector<std::string> issues = {})
    {
        // Starts from an empty result so that nothing from an earlier scan is carried over.
        next = {};
        next.files = std::move(files);
        next.issues = std::move(issues);
        storage->scanFiles(minimum);
        return settle();
    }

    bool finishCleanup(std::vector<StorageItem> items, std::vector<std::string> issues = {})
    {
        next = {};
        next.files = std::move(items);
        next.issues = std::move(issues);
        storage->scanCleanup();
        return settle();
    }
};

} // namespace tarnel::test
