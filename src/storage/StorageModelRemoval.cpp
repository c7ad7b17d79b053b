/*
 * Takes a chosen set of items from request to trash or deletion, then brings the model's lists,
 * lens scans and history into line with what went. requestRemoval publishes a request; remove
 * checks it and hands a shared RemovalRun to a worker, where removeNext goes through the items.
 * Control returns through endRemoval, which runs applyRemoval, waits for the history save,
 * publishes the summary and calls finishRemoval. Slow work runs on workers, and the model's fields
 * change in the callbacks they post back. m_removalBusy is set once remove accepts a request and
 * stays set until finishRemoval, so a second removal can't start in between.
 */
#include "storage/StorageModelParts.h"

#include "base/LocalizedCompare.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "storage/AdminLensScan.h"
#include "storage/CategoryScans.h"
#include "storage/ItemSets.h"
#include "storage/StorageItemCoding.h"
#include "storage/StoragePaths.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>


namespace tarnel {

using namespace storage_model;

// Builds the request from the outermost items, so a file inside a chosen folder isn't removed a
// second time by itself. Nothing is removed here: the request is only published, and remove does
// the work when it is called with it. During a scan or another removal, or with no items left, the
// call does nothing.
void StorageModel::requestRemoval(const std::vector<StorageItem>& items, const std::string& title,
    const std::set<std::string>& applicationPaths)
{
    if (m_scanning.get() || m_removalBusy.get())
        return;
    auto outermost = outermostStorageItems(items);
    if (outermost.empty())
        return;
    StorageRemovalRequest request;
    request.title = title;
    request.applicationPaths = applicationPaths;
    // An item can belong to an application the caller didn't list. Its owner joins the paths here,
    // so the running checks in remove and removeNext cover that application too.
    for (const auto& item : outermost)
        if (item.ownerAppPath)
            request.applicationPaths.insert(*item.ownerAppPath);
    request.items = std::move(outermost);
    m_removalRequest.set(std::move(request));
}

// With no paths the answer comes at once, before this returns; otherwise it is posted back from a
// worker. Callers must cope with both orders.
void StorageModel::findRunningApplication(const std::set<std::string>& applicationPaths,
    std::function<void(std::optional<std::string>)> answer)
{
    if (applicationPaths.empty()) {
        answer(std::nullopt);
        return;
    }
    auto running = m_services.runningApplicationName;
    detach([post = m_post, running, applicationPaths, answer = std::move(answer)] {
        std::optional<std::string> name;
        // A lookup that throws leaves the name empty, so the answer is then the same as when no
        // application is running.
        try {
            name = running(applicationPaths);
        } catch (const std::exception&) {
        }
        post([answer, name] { answer(name); });
    });
}

// Refuses while busy and stops at an unacknowledged cloud warning; otherwise it starts the run and
// returns before anything has gone. done, if given, is called on the early exits too, so a caller
// waiting for it isn't left hanging.
void StorageModel::remove(const StorageRemovalRequest& request, bool acknowledgedCloud, bool permanently,
    std::function<void()> done)
{
    auto finish = [&] {
        if (done)
            done();
    };
    if (m_removalBusy.get() || m_scanning.get())
        return finish();
    // Synced items need their own consent, because removing them here removes them on other
    // devices. One such item is enough to hold back the whole request, local items included.
    const auto synced = request.syncedItems();
    if (!acknowledgedCloud && !synced.empty()) {
        const std::string services = joinedServiceNames(request.syncServices());
        const bool one = synced.size() == 1;
        m_removalMessage.set("Nothing was moved. " + (one ? std::string("One item syncs") : std::to_string(synced.size()) + " items sync")
            + " with " + services + ", so removing " + (one ? "it deletes it" : "them deletes them")
            + " on all your devices. Confirm the cloud warning to continue.");
        return finish();
    }
    cancelSpaceRefresh();
    m_removalBusy.set(true);
    m_removalMessage.set(std::nullopt);
    auto run = std::make_shared<RemovalRun>();
    run->request = request;
    run->permanently = permanently;
    run->excluded = m_ignored.get();
    // From here on the callback belongs to the run. finish would find done moved away, so later
    // exits must go through endRemoval.
    run->done = std::move(done);
    // Related files before the application bundles they belong to.
    run->order = request.items;
    // Applications go to the back and the order is otherwise kept: app A, cache B, app C, log D
    // becomes B, D, A, C. removeNext relies on this, since it must know which related files failed
    // before it reaches their application.
    std::stable_partition(run->order.begin(), run->order.end(),
        [](const StorageItem& item) { return item.kind != StorageKind::application; });

    auto running = m_services.runningApplicationName;
    auto check = m_services.checkRequest;
    // Both checks run on a worker before the first item is touched. A running application or a
    // failed check stops the whole run, unlike a failure later on, which costs only the item
    // concerned.
    detach([this, post = m_post, run, running, check] {
        std::optional<std::string> failure;
        try {
            if (auto name = running(run->request.applicationPaths))
                failure = StorageError::describe(StorageError::Kind::running, *name);
            else
                check(run->request, run->excluded);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        post([this, run, failure] {
            if (failure) {
                run->failures.push_back(*failure);
                // Marks the run as used up, with no records and one failure. endRemoval still
                // takes its usual path, so the busy state is cleared and done is called as after a
                // real removal.
                run->next = run->order.size();
                endRemoval(run);
                return;
            }
            removeNext(run);
        });
    });
}

void StorageModel::removeNext(std::shared_ptr<RemovalRun> run)
{
    // The items go one after another on one worker: a hop to the window and back for each
    // cost more than the move itself on a busy machine. The worker has the run to itself
    // until it hands it back at the end; each record reaches the window, and the saved
    // history, as soon as its item went.
    auto services = m_services;
    // The model can be destroyed while the worker runs, so it holds its own copy of the services
    // and only a weak reference to m_alive, which it tests before each item.
    detach([this, post = m_post, alive = std::weak_ptr<bool>(m_alive), run, services] {
        while (run->next < run->order.size()) {
            if (alive.expired()) // the model is gone: what is left stays where it is
                return;
            // The index moves on before the work starts, so an item that throws is recorded as a
            // failure and not tried again.
            const StorageItem& item = run->order[run->next++];
            // An application stays when one of its related files failed, so those files aren't
            // left behind without it. The application's own url is compared with the ownerAppPath
            // noted in the catch block below.
            if (item.kind == StorageKind::application && run->failedApplications.count(item.url)) {
                run->failures.push_back(
                    "Kept " + lastComponent(item.url) + " because one of its related files couldn't be moved.");
                continue;
            }
            try {
                // Asked again for each item, because an application can be started while earlier
                // items are being moved. The throw lands in the catch below, so it counts as this
                // item's failure and the loop goes on.
                if (auto name = services.runningApplicationName(run->request.applicationPaths))
                    throw StorageError(StorageError::Kind::running, *name);
                StorageRemovalRecord made;
                // A cloud item goes to its service's trash even when permanently is set, and
                // without checkItem, which is called for local items only.
                if (item.cloudRemote) {
                    services.trashCloudItem(*item.cloudRemote);
                } else {
                    services.checkItem(item);
                    if (run->permanently)
                        services.deleteItem(item.url, item.allowedRoot, item.stamp);
                    else
                        made.trashPath = services.trashItem(item.url, item.allowedRoot, item.stamp);
                }
                made.id = Uuid::random();
                made.date = services.now();
                made.originalPath = item.url;
                made.bytes = item.bytes;
                // The run keeps its own list of records besides the posted history. applyRemoval
                // and the summary need exactly what this run removed, while the history also holds
                // earlier removals and is cut at HistoryLimit.
                run->records.push_back(made);
                post([this, made] { addRemovalRecord(made); });
            } catch (const std::exception& e) {
                run->failures.push_back(e.what());
                if (item.ownerAppPath)
                    run->failedApplications.insert(*item.ownerAppPath);
            }
        }
        post([this, run] { endRemoval(run); });
    });
}

// The newest record goes in front, so cutting the list to HistoryLimit drops the oldest ones.
void StorageModel::addRemovalRecord(StorageRemovalRecord record)
{
    auto records = m_removalRecords.get();
    records.insert(records.begin(), std::move(record));
    if (records.size() > HistoryLimit)
        records.resize(HistoryLimit);
    m_removalRecords.set(std::move(records));
    saveRemovalHistory();
}

// At most one save is under way. A call during a save only marks it stale, and the finished save
// then starts one more with the records of that moment. Five records arriving during one save
// therefore cost one further save, not five.
void StorageModel::saveRemovalHistory()
{
    if (!m_options.defaults)
        return;
    if (m_historySaving) {
        m_historyStale = true;
        return;
    }
    m_historySaving = true;
    m_historyStale = false;
    // The settings file is read, rewritten and synced on each save: on a worker, so the
    // window stays free, and while it runs the removal goes on.
    detach([this, post = m_post, defaults = m_options.defaults, records = m_removalRecords.get(),
               kept = m_undecodableRecords] {
        auto stored = encodeRemovalRecords(records);
        // Entries this version could not read are kept for a version that can.
        for (const auto& entry : kept)
            stored.push_back(entry);
        defaults->set(HistoryKey, stored);
        post([this] {
            m_historySaving = false;
            // The waiting callbacks stay queued through the repeated save, because the one just
            // finished lacks the newest records.
            if (m_historyStale)
                return saveRemovalHistory();
            // The list is taken out before the calls, since a callback may start another save and
            // queue itself again while this loop runs.
            auto waiting = std::move(m_afterHistorySaved);
            m_afterHistorySaved.clear();
            for (auto& next : waiting)
                next();
        });
    });
}

// Calls next at once when no save is running; otherwise next waits until a save ends with nothing
// newer to write.
void StorageModel::afterHistorySaved(std::function<void()> next)
{
    if (!m_historySaving)
        return next();
    m_afterHistorySaved.push_back(std::move(next));
}

// The steps are chained because each one finishes in a later callback. The summary appears and the
// busy state ends only after the lists are updated and the history is saved; done comes last, when
// the model can take new work.
void StorageModel::endRemoval(std::shared_ptr<RemovalRun> run)
{
    // The removal ends once its history holds every item it removed.
    applyRemoval(run, [this, run] {
        afterHistorySaved([this, run] {
            m_removalMessage.set(removalSummary(run->request, run->records, run->failures, run->permanently));
            finishRemoval(run->lensTouched);
            if (run->done)
                run->done();
        });
    });
}

// Builds the headline from what was really removed, then adds one line per failure. With two local
// items trashed, one cloud item and one failure, it gives "2 items moved to Trash.", the cloud
// sentence on the same line, and the failure below.
std::string StorageModel::removalSummary(const StorageRemovalRequest& request,
    const std::vector<StorageRemovalRecord>& records, const std::vector<std::string>& failures, bool permanently)
{
    std::string headline;
    if (records.empty()) {
        headline = "Nothing was moved.";
    } else {
        // Each destination is counted and named on its own.
        std::map<std::string, size_t> cloud; // service → removed items
        size_t local = 0;
        // Records don't say whether an item was in the cloud, so each is matched by path to its
        // item in the request. The pointers refer into request.items, which outlives this map.
        std::map<std::string, const StorageItem*> byPath;
        for (const auto& item : request.items)
            byPath[item.url] = &item;
        for (const auto& record : records) {
            const auto it = byPath.find(record.originalPath);
            if (it != byPath.end() && it->second->cloudRemote)
                ++cloud[it->second->cloudRemote->service];
            else
                ++local;
        }
        auto count = [](size_t n) { return n == 1 ? std::string("1 item") : std::to_string(n) + " items"; };
        std::vector<std::string> parts;
        if (local > 0) {
            if (permanently)
                parts.push_back(count(local)
                    + " deleted permanently. Its space is free now, unless a file system snapshot still holds it.");
            else
                parts.push_back(count(local) + " moved to Trash. Space is reclaimed when Trash is emptied.");
        }
        for (const auto& [service, n] : cloud)
            parts.push_back(
                count(n) + " moved to " + cloudServiceName(service) + "'s trash, where it can be restored for a while.");
        for (const auto& part : parts)
            headline += (headline.empty() ? "" : " ") + part;
    }
    for (const auto& failure : failures)
        headline += "\n" + failure;
    return headline;
}

// Measures the Trash entries of the cleanup list again after local items were moved there. Cloud
// removals and permanent deletions have no trashPath, so a run made up of those ends here without
// a worker.
void StorageModel::refreshTrash(const std::vector<StorageRemovalRecord>& records)
{
    std::set<std::string> trashed;
    for (const auto& record : records) {
        if (!record.trashPath.empty())
            trashed.insert(record.trashPath);
    }
    if (trashed.empty())
        return;
    // What went to the Trash now counts there. A large Trash takes a while to measure,
    // so the removal does not wait for it; a cleanup scan since then has measured it too.
    // Only the Trash items go to the worker: the other items carry the stamps of all they hold.
    std::vector<StorageItem> trashItems;
    for (const auto& item : m_cleanupItems.get()) {
        if (isTrashCleanupItem(item))
            trashItems.push_back(item);
    }
    if (trashItems.empty())
        return;
    // The scan date serves as a version mark for the list. If it has changed by the time the
    // measurement arrives, the measured entries belong to an older list and are dropped.
    auto scanned = m_cleanupDate.get();
    detach([this, post = m_post, trashItems = std::move(trashItems), scanned, trashed = std::move(trashed),
               measure = m_services.measureItem] {
        auto trash = refreshTrashAfterRemoval(trashItems, trashed, measure);
        if (trash.empty())
            return;
        post([this, trash = std::move(trash), scanned] {
            if (m_cleanupDate.get() != scanned)
                return;
            auto items = m_cleanupItems.get();
            for (auto& item : items) {
                for (const auto& fresh : trash) {
                    if (fresh.url == item.url)
                        item = fresh;
                }
            }
            m_cleanupItems.set(std::move(items));
        });
    });
}

// Takes the removed paths out of the lists first, then updates the lens scans and the applications
// on workers. Each route ends in finishApps, which calls next once. With nothing removed the lens
// part is skipped, but next still comes through the worker.
void StorageModel::applyRemoval(const std::shared_ptr<RemovalRun>& run, std::function<void()> next)
{
    std::set<std::string> removed;
    for (const auto& record : run->records)
        removed.insert(record.originalPath);
    m_files.set(without<StorageItem>(m_files.get(), [&](const StorageItem& i) { return removed.count(i.url) > 0; }));
    // Cleanup entries also go when they lie inside a removed folder: removing /a/b drops an entry
    // for /a/b/c. The files and leftovers lists drop exact matches only.
    m_cleanupItems.set(
        without<StorageItem>(m_cleanupItems.get(), [&](const StorageItem& i) { return atOrInsideAny(i.url, removed); }));
    m_leftovers.set(
        without<StorageItem>(m_leftovers.get(), [&](const StorageItem& i) { return removed.count(i.url) > 0; }));

    auto finishApps = [this, removed, next = std::move(next)] {
        auto apps = m_apps.get();
        detach([this, post = m_post, apps = std::move(apps), removed, next, measure = m_services.measureItem]() mutable {
            // What a removed application kept counts as its leftovers at once, not only after
            // the next scan.
            auto leftovers = leftoversAfterRemoval(apps, removed, measure);
            auto refreshed = refreshApplicationsAfterRemoval(std::move(apps), removed, measure);
            post([this, refreshed = std::move(refreshed), leftovers = std::move(leftovers), next] {
                m_apps.set(refreshed);
                if (!leftovers.empty()) {
                    auto all = m_leftovers.get();
                    // A path already listed as a leftover keeps its present entry, so the same
                    // path isn't shown twice.
                    for (auto& item : leftovers)
                        if (std::none_of(all.begin(), all.end(), [&](const StorageItem& i) { return i.url == item.url; }))
                            all.push_back(std::move(item));
                    m_leftovers.set(std::move(all));
                }
                next();
            });
        });
    };
    refreshTrash(run->records);
    if (removed.empty()) {
        finishApps();
        return;
    }
    // Set even when no lens scan is shown, because the removal changed the disk. finishRemoval
    // uses it to bring the free space figures up to date.
    run->lensTouched = true;
    const auto& lens = m_lens.get();
    // When the scanned root itself went, there is nothing left to prune in the shown scan. It is
    // dropped, and control goes on to the branch that prunes the remembered ones.
    if (lens && atOrInsideAny(lens->root, removed)) {
        setLens(std::nullopt);
    } else if (lens) {
        // The shown scan is copied on the worker: a tree of millions of nodes would hold the
        // window up. Nothing changes the shown one meanwhile; it is only ever replaced.
        auto remembered = m_rememberedLens;
        const bool permanently = run->permanently;
        detach([this, post = m_post, shownLens = lens, removed, permanently, remembered = std::move(remembered),
                   finishApps]() mutable {
            auto copy = std::make_shared<SpaceLensSnapshot>(*shownLens);
            shownLens.reset();
            // The second argument tells whether the items went to the Trash or were deleted for
            // good; pruneRemembered gets the same value, so the shown and the remembered scans are
            // treated alike.
            copy->removeNodes(removed, !permanently);
            pruneRemembered(remembered, removed, !permanently);
            post([this, copy, removed, remembered = std::move(remembered), finishApps]() mutable {
                const auto& shown = m_lens.get();
                // Another scan may have been shown while the copy was pruned. The ids then differ,
                // and the copy is dropped so that it can't replace the newer scan.
                if (shown && shown->id == copy->id)
                    setLens(SharedLensSnapshot(std::move(copy)));
                m_rememberedLens = std::move(remembered);
                finishAfterLens(removed);
                finishApps();
            });
        });
        return;
    }
    // No lens: only the remembered scans need pruning.
    auto remembered = m_rememberedLens;
    detach([this, post = m_post, removed, remembered = std::move(remembered), finishApps,
               permanently = run->permanently]() mutable {
        pruneRemembered(remembered, removed, !permanently);
        post([this, removed, remembered = std::move(remembered), finishApps]() mutable {
            m_rememberedLens = std::move(remembered);
            finishAfterLens(removed);
            finishApps();
        });
    });
}

// Must run after the pruned scan is in place, because selection, focus and open path are checked
// against the nodes it still has. With no lens shown, all three are cleared.
void StorageModel::finishAfterLens(const std::set<std::string>& removed)
{
    const auto& lens = m_lens.get();
    auto selected = m_lensSelected.get();
    std::erase_if(selected, [&](const std::string& p) { return !lens || !lens->node(p); });
    setLensSelectedAndItems(std::move(selected));
    if (m_lensFocused.get() && (!lens || !lens->node(*m_lensFocused.get())))
        m_lensFocused.set(std::nullopt);
    if (m_lensPath.get() && (!lens || !lens->node(*m_lensPath.get())))
        m_lensPath.set(std::nullopt);
    pruneLensHistory();
    // The change monitor saw these go before the scan lost them: they left by this
    // removal, not behind the scan's back.
    auto missing = m_lensMissing.get();
    std::erase_if(missing, [&](const std::string& path) {
        return std::any_of(removed.begin(), removed.end(), [&](const std::string& gone) { return atOrInside(path, gone); });
    });
    m_lensMissing.set(std::move(missing));
    // Something inside a listed cleanup folder went: the cleanup list is stale as a whole.
    const auto& cleanup = m_cleanupItems.get();
    const bool stale = std::any_of(removed.begin(), removed.end(), [&](const std::string& path) {
        return std::any_of(cleanup.begin(), cleanup.end(), [&](const StorageItem& item) { return atOrInside(path, item.url); });
    });
    // Clearing the date along with the items makes scanIfNeeded scan again when the cleanup
    // section is next asked for. It also makes refreshTrash drop a measurement still on its way.
    if (stale) {
        m_cleanupDate.set(std::nullopt);
        m_cleanupItems.set({});
    }
    syncRememberedDates();
}

void StorageModel::finishRemoval(bool lensTouched)
{
    // The busy state ends before the waiting scan is tried, since scanIfNeeded puts a scan back in
    // the queue when the model isn't idle.
    m_removalBusy.set(false);
    if (m_pendingAutomaticScan)
        scanIfNeeded(*m_pendingAutomaticScan);
    if (lensTouched) {
        // A space worker already under way may have measured before the removal, so another
        // refresh is noted for later instead of starting a second worker beside it.
        if (!m_spaceWorkerID)
            refreshLensSpace();
        else
            m_spaceRefreshPending = true;
    }
}

} // namespace tarnel
