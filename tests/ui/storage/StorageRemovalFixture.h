/*
 * Gives the storage UI tests a model that records removals, a countdown driven by hand and short
 * builders for items and requests. The model hands its finished work to the Qt event loop, so a
 * test starts a removal and then calls spinUntil to let the result arrive. The fake ticker shares
 * its state with the test, which can go on firing ticks after the ticker has been stopped or
 * destroyed.
 */
#pragma once

#include "storage/StorageModel.h"
#include "support/TempDir.h"
#include "ui/storage/RemovalCountdown.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnel::test {

// The condition is tested before the first turn of the loop, so one that already holds returns
// true without processing events. The result is false once the time limit has passed.
inline bool spinUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A countdown ticker the test fires by hand: a fake second.
struct FakeTicks {
    // Empty while no countdown runs, which makes fire do nothing.
    std::function<void()> tick;
    int starts = 0;
    bool active() const { return bool(tick); }
    void fire()
    {
        if (tick) {
            // The callback may stop or destroy the ticker, which clears this member. The copy
            // keeps the running function alive until it returns.
            auto copy = tick;
            copy();
        }
    }
};

class FakeTicker : public CountdownTicker {
public:
    explicit FakeTicker(std::shared_ptr<FakeTicks> ticks) : m_ticks(std::move(ticks)) { }
    ~FakeTicker() override { m_ticks->tick = nullptr; }
    void start(std::function<void()> onTick) override
    {
        ++m_ticks->starts;
        m_ticks->tick = std::move(onTick);
    }
    void stop() override { m_ticks->tick = nullptr; }

private:
    std::shared_ptr<FakeTicks> m_ticks;
};

// A storage model whose removals only record what they were asked to do.
struct RecordingStorage {
    TempDir dir;
    std::vector<std::string> trashed;
    std::vector<std::string> deleted;
    std::string trashFolder; // where trashed items leave a file of their own; none when empty
    // Declared last so it is destroyed first, while the lists its callbacks write to still exist.
    std::unique_ptr<StorageModel> storage;

    // With false, the trash, delete and check services stay unset, and removals act on real files.
    explicit RecordingStorage(bool recordOnly = true)
    {
        StorageModel::Options options;
        options.home = (dir.path() / "home").string();
        StorageModel::Services services;
        if (recordOnly) {
            // This callback and deleteItem hold a pointer to this object, so it has to stay where
            // it was built.
            services.trashItem = [this](const std::string& path, const std::string&, const StorageStamp&) {
                trashed.push_back(path);
                if (trashFolder.empty())
                    return path + ".trashed";
                // Keeps the last part of the path: "/home/me/a b.iso" becomes "a b.iso" inside the
                // trash folder.
                const std::string there = trashFolder + "/" + path.substr(path.rfind('/') + 1);
                FILE* file = std::fopen(there.c_str(), "w");
                if (file)
                    std::fclose(file);
                return there;
            };
            services.deleteItem
                = [this](const std::string& path, const std::string&, const StorageStamp&) { deleted.push_back(path); };
            services.checkItem = [](const StorageItem&) { };
            services.checkRequest = [](const StorageRemovalRequest&, const std::set<std::string>&) { };
        }
        services.runningApplicationName = [](const std::set<std::string>&) -> std::optional<std::string> { return {}; };
        services.toMain = [](std::function<void()> work) {
            // Queued delivery means the work waits until the test processes events, even when it
            // is posted from the main thread.
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        };
        storage = std::make_unique<StorageModel>(options, services);
    }
};

inline StorageItem fileItem(const std::string& path, uint64_t bytes, std::vector<std::string> services = {})
{
    StorageItem item;
    item.url = path;
    item.bytes = bytes;
    item.complete = true;
    // The mode of a regular file, readable by everyone and writable by its owner.
    item.stamp.mode = 0100644;
    item.syncServices = std::move(services);
    return item;
}

inline StorageRemovalRequest requestOf(std::vector<StorageItem> items, std::string title = "Review selected files")
{
    StorageRemovalRequest request;
    request.title = std::move(title);
    request.items = std::move(items);
    return request;
}

} // namespace tarnel::test
