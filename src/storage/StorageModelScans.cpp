/*
 * Runs the application, file, cleanup and space lens scans and turns their results into the
 * model's published fields. Each scan method fills a Completion with the settings in force at the
 * start; startScan runs the scanner on a worker while pollProgress shows how far it is. The
 * outcome returns to the main thread through finishScan or failScan, and windDown then frees the
 * model for the next scan. m_scanID ties callbacks to their scan, so late ones from an earlier
 * scan are ignored. A cancel shows at once, but the scan winds down only when its worker reports
 * back.
 */
#include "storage/StorageModelParts.h"

#include "base/LocalizedCompare.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "storage/AdminLensScan.h"
#include "storage/InstalledApplications.h"
#include "storage/ItemSets.h"
#include "storage/LensTiming.h"
#include "storage/StorageItemCoding.h"
#include "storage/StoragePaths.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>


namespace tarnel {

using namespace storage_model;

// Starts a section's scan unless it already has a result, which its scan date shows. If the model
// is busy the section is remembered, and windDown or finishRemoval calls this again. Only one
// section can wait: a later request replaces an earlier one.
void StorageModel::scanIfNeeded(DiskSection section)
{
    // Cleared even when the call then does nothing. Callers pass the waiting section by value, so
    // clearing the field here doesn't disturb the argument.
    m_pendingAutomaticScan.reset();
    switch (section) {
    case DiskSection::activity: return;
    case DiskSection::applications:
        if (m_appScanDate.get())
            return;
        break;
    case DiskSection::files:
        if (m_fileScanDate.get())
            return;
        break;
    case DiskSection::cleanup:
        if (m_cleanupDate.get())
            return;
        break;
    case DiskSection::spaceLens:
        // The lens isn't scanned from here; startLensScan does that. At most the space figures are
        // refreshed, and not while the list of locations is showing.
        if (!m_lensShowingLocations.get())
            refreshLensSpaceIfStale(now());
        return;
    }
    // A scan of this section is already under way and will deliver the result, so it isn't queued
    // to run again after itself.
    if (m_scanning.get() == section)
        return;
    if (!isIdle()) {
        m_pendingAutomaticScan = section;
        return;
    }
    switch (section) {
    case DiskSection::applications: scanApplications(); break;
    case DiskSection::files: scanFiles(50'000'000); break;
    case DiskSection::cleanup: scanCleanup(); break;
    default: break;
    }
}

// The known applications and the exclusions are copied before the worker starts, so changes made
// during the scan don't reach it. finishScan later merges what was found into m_known.
void StorageModel::scanApplications()
{
    if (!isIdle())
        return;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::applications;
    completion->ignored = m_ignored.get();
    auto scanner = m_services.applicationsScanner;
    auto known = m_known;
    auto ignored = m_ignored.get();
    startScan(DiskSection::applications,
        [scanner, known, ignored](const Progress& progress, std::stop_token stop) {
            return scanner(known, ignored, progress, stop);
        },
        nullptr, completion);
}

// Root, minimum and project setting go both to the scanner and into the completion. finishScan
// publishes them from there, so the file list is labelled with the settings it was made with even
// if the user changed them meanwhile.
void StorageModel::scanFiles(uint64_t minimum)
{
    if (!isIdle())
        return;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::files;
    completion->ignored = m_ignored.get();
    completion->scannedRoot = m_fileRoot.get();
    completion->minimum = minimum;
    completion->includeProjects = m_includeProjects.get();
    auto scanner = m_services.filesScanner;
    startScan(DiskSection::files,
        [scanner, root = m_fileRoot.get(), minimum, projects = m_includeProjects.get(), ignored = m_ignored.get()](
            const Progress& progress, std::stop_token stop) {
            return scanner(root, minimum, projects, ignored, progress, stop);
        },
        nullptr, completion);
}

// Cleanup takes only the exclusions as input, so its completion holds no further settings.
void StorageModel::scanCleanup()
{
    if (!isIdle())
        return;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::cleanup;
    completion->ignored = m_ignored.get();
    auto scanner = m_services.cleanupScanner;
    startScan(DiskSection::cleanup,
        [scanner, ignored = m_ignored.get()](const Progress& progress, std::stop_token stop) {
            return scanner(ignored, progress, stop);
        },
        nullptr, completion);
}

// Scans m_lensRoot with a feed that carries previews and the expected item count from the worker
// to the screen. Unlike the other scans it reports the disk device early, so background scans can
// start beside it.
void StorageModel::startLensScan()
{
    if (!isIdle())
        return;
    setLensShowingLocations(false);
    const std::string root = m_lensRoot.get();
    const bool hidden = m_lensShowHidden.get();
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    auto feed = std::make_shared<LensScanFeed>();
    // Called on the scanning side when the walk ends. It posts a request to the main thread and
    // then waits up to 250 milliseconds for the answer before the scanner may go on.
    feed->setWalkEnded([post = m_post, this, completion] {
        // The result is built once the screen has let go of what it does not show of the
        // preview, or both would take their room at once; a main thread that does not come
        // to it soon holds up the result no longer.
        auto shown = std::make_shared<std::promise<void>>();
        // The promise is shared with the posted callback. If the main thread comes after the wait
        // has run out, set_value still has a live promise to act on and nobody is waiting any
        // more.
        auto done = shown->get_future();
        post([this, completion, shown] {
            // The signal is sent only if this scan is still the running one and a preview is
            // shown. The promise is fulfilled either way, so the worker doesn't sit out the full
            // wait for nothing.
            if (m_scanID == completion->id && m_scanning.get() && m_lensPreview.get())
                m_lensWalkEnded.send();
            shown->set_value();
        });
        done.wait_for(std::chrono::milliseconds(250));
    });
    auto scanner = m_services.lensScanner;
    auto lensDevice = m_services.lensDevice;
    auto expected = m_services.expectedItemCount;
    auto counts = m_lensItemCounts;
    std::weak_ptr<bool> alive = m_alive;
    startScan(DiskSection::spaceLens,
        [this, post = m_post, alive, root, hidden, ignored = completion->ignored, feed, scanner, lensDevice, expected, counts,
            completion](const Progress& progress, std::stop_token stop) {
            progress(0, "Reading " + root);
            // The device lookup reads the mount table: never on the main thread.
            const LensDevice device = lensDevice(root);
            // The id check keeps a device found by a cancelled or replaced scan from being taken
            // for the current one. Queued background scans are tried as soon as the device is
            // known, not just at the end in windDown.
            post([this, device, id = completion->id] {
                if (m_scanID == id && m_scanning.get()) {
                    m_foregroundLensDevice = device;
                    startQueuedBackgroundScans();
                }
            });
            // Set before the scanner starts, so pollProgress can show an expected total and
            // estimate the time left from early on.
            feed->setExpectedCount(expected(root, counts));
            StorageScanResult result = scanner(root, hidden, ignored, progress, feed, stop);
            // The scanner lets the feed's preview go when its walk ends; this covers a scanner that
            // does not say so. The shown preview stays with the model until the result replaces it.
            feed->releaseLatest();
            return result;
        },
        feed, completion);
}

// Shared start of the foreground scans. Callers check isIdle first, because this replaces the scan
// id and stop source without looking at what is running. The fields of the previous scan are reset
// before the worker starts, and exactly one of finishScan and failScan follows while the model
// lives.
void StorageModel::startScan(DiskSection section,
    std::function<StorageScanResult(const Progress&, std::stop_token)> scan, std::shared_ptr<LensScanFeed> feed,
    std::shared_ptr<Completion> completion)
{
    cancelSpaceRefresh();
    // The new id makes callbacks of earlier scans stale. The completion gets the same id, and the
    // later steps compare the two before they change anything.
    m_scanID = Uuid::random();
    completion->id = m_scanID;
    m_scanStop = completion->stop;
    m_scanning.set(section);
    m_visited.set(0);
    // Stays until the scanner reports its first name. pollProgress knows this text and already
    // estimates the time left while it is shown.
    m_scanningName.set(StartingText);
    m_scanWaitingForSystem.set(false);
    m_lensPreview.set(nullptr);
    m_scanExpected.set(std::nullopt);
    m_scanRemaining.set(std::nullopt);
    m_removalMessage.set(std::nullopt);
    if (m_promptFocus)
        m_promptFocus->stop();
    m_promptFocus.reset();
    if (m_services.raiseWindow)
        m_promptFocus = std::make_unique<PromptFocusKeeper>(
            PromptFocusKeeper::Window { m_services.windowVisible, m_services.raiseWindow });

    auto progress = std::make_shared<StorageScanProgress>();
    const std::stop_token stop = completion->stop.get_token();
    std::weak_ptr<bool> alive = m_alive;
    auto toMain = m_services.toMain;
    detach([this, post = m_post, alive, toMain, scan = std::move(scan), progress, stop, completion] {
        std::optional<StorageScanResult> result;
        std::string error;
        // A cancel can come before the worker gets going; the scanner is then not called at all.
        bool cancelled = stop.stop_requested();
        if (!cancelled) {
            try {
                result = scan([progress](int64_t count, const std::string& name) { progress->update(count, name); },
                    stop);
            } catch (const StorageCancelled&) {
                cancelled = true;
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        // A scanner may return a full result although a stop was asked for. The cancel wins, so a
        // result the user gave up isn't published.
        if (stop.stop_requested())
            cancelled = true;
        // The model may be gone by the time this runs, so m_alive is checked before any member is
        // touched.
        toMain([this, alive, completion, result = std::move(result), error, cancelled]() mutable {
            auto strong = alive.lock();
            if (!strong || !*strong)
                return;
            // Asked once more on the main thread, because a cancel can arrive after the worker
            // made its last check but before this callback runs.
            if (cancelled || completion->cancelled())
                failScan(completion, CancelledText, true);
            else if (result)
                finishScan(completion, std::move(*result));
            else
                failScan(completion, error, false);
        });
    });
    m_progressRunning = true;
    // Shared by the published callback and the polling, so a preview taken by one isn't taken
    // again by the other.
    auto lastRevision = std::make_shared<int64_t>(0);
    if (feed) {
        // A new preview is taken as soon as it is published, not at the next poll: until the
        // screen lets go of the one it shows, the scan holds both.
        feed->setPublished([post = m_post, this, alive, id = m_scanID, weak = std::weak_ptr(feed), lastRevision] {
            post([this, alive, id, weak, lastRevision] {
                auto strong = alive.lock();
                auto feed = weak.lock();
                if (strong && *strong && feed && m_scanID == id && m_scanning.get())
                    takeLensPreview(*feed, *lastRevision);
            });
        });
    }
    pollProgress(m_scanID, progress, std::move(feed), std::make_shared<ScanTimeEstimator>(), lastRevision);
}

// Shows the newest preview if it wasn't shown before. When revisions 1 to 3 are published before
// the main thread gets here, the first call takes the latest and sets lastRevision to 3, and the
// calls queued for the others return at once.
void StorageModel::takeLensPreview(LensScanFeed& feed, int64_t& lastRevision)
{
    if (feed.revision() <= lastRevision)
        return;
    if (auto latest = feed.latest()) {
        lastRevision = feed.revision();
        // The first preview of another root resets the view, since its paths and selection belong
        // to the old tree. A rescan of the same root leaves the user where they were.
        if (!m_lensPreview.get() && (!m_lens.get() || m_lens.get()->root != latest->root))
            resetLensView();
        m_lensPreview.set(latest);
    }
}

void StorageModel::pollProgress(Uuid id, std::shared_ptr<StorageScanProgress> progress,
    std::shared_ptr<LensScanFeed> feed, std::shared_ptr<ScanTimeEstimator> estimator,
    std::shared_ptr<int64_t> lastRevision)
{
    if (!m_progressRunning || m_scanID != id || !m_scanning.get())
        return;
    const auto value = progress->value();
    m_visited.set(value.count);
    m_scanningName.set(value.name);
    const bool reading = value.name.rfind("Reading ", 0) == 0;
    const Date current = now();
    // Five seconds without an update while reading counts as waiting for the system: a last update
    // at second 100 gives true from second 105 on. Other phases may be silent for longer without
    // being marked.
    m_scanWaitingForSystem.set(reading && current - value.updated >= std::chrono::seconds(5));
    if (feed) {
        // Tells the scan which folder the user has open.
        feed->setFocusPath(m_lensPath.get());
        takeLensPreview(*feed, *lastRevision);
        m_scanExpected.set(feed->expectedCount());
        std::optional<double> remaining;
        // The count says something about the time left only while items are being read. In later
        // phases remaining stays empty, which takes the old estimate off the screen.
        if (reading || value.name == StartingText)
            remaining = estimator->estimate(value.count, feed->expectedCount(), secondsSince1970(current));
        m_scanRemaining.set(remaining);
    }
    std::weak_ptr<bool> alive = m_alive;
    m_services.afterOnMain(0.2, [this, alive, id, progress, feed, estimator, lastRevision] {
        if (auto strong = alive.lock(); strong && *strong)
            pollProgress(id, progress, feed, estimator, lastRevision);
    });
}

// Replaces the shown preview with just the part that is visible for the open folders, so the rest
// of it can be freed. If no such part is returned the preview stays as it is, and outside a scan
// the call does nothing.
void StorageModel::keepShownPreviewPart(const std::vector<std::string>& open)
{
    const SharedLensSnapshot preview = m_lensPreview.get();
    if (!preview || !m_scanning.get())
        return;
    if (auto part = previewShownPart(*preview, open))
        m_lensPreview.set(std::make_shared<const SpaceLensSnapshot>(std::move(*part)));
}

// Asks the worker to stop and clears the display at once. m_scanID stays as it is, so the worker's
// last callback still matches and brings windDown about; until then m_scanFinishing is true.
void StorageModel::cancelScan()
{
    if (!m_scanning.get())
        return;
    if (m_scanStop)
        m_scanStop->request_stop();
    // A cancel also drops the section waiting its turn, or windDown would start another scan right
    // after the user stopped this one.
    m_pendingAutomaticScan.reset();
    clearScanFields(true);
    m_removalMessage.set(std::string(CancelledText));
}

// The fields a scan's end and its cancel reset alike.
void StorageModel::clearScanFields(bool finishing)
{
    // Stops the polling: the next pollProgress call sees this and doesn't schedule another.
    m_progressRunning = false;
    m_lensPreview.set(nullptr);
    m_scanExpected.set(std::nullopt);
    m_scanRemaining.set(std::nullopt);
    if (m_promptFocus)
        m_promptFocus->stop();
    m_promptFocus.reset();
    m_scanning.set(std::nullopt);
    m_scanFinishing.set(finishing);
    m_scanWaitingForSystem.set(false);
}

// Ends a scan that has no result to publish. The unnamed last parameter has no effect; whether the
// text is shown depends on m_scanFinishing.
void StorageModel::failScan(const std::shared_ptr<Completion>& completion, const std::string& message, bool)
{
    if (m_scanID != completion->id)
        return;
    // After cancelScan the message is already on screen, and whatever replaced it since then must
    // not be overwritten by the late report.
    if (!m_scanFinishing.get())
        m_removalMessage.set(message);
    windDown(completion->id);
}

// The common end of finished, failed and cancelled scans. It clears the running state first and
// only then starts queued work, since scanIfNeeded would otherwise find the model still scanning.
void StorageModel::windDown(const Uuid& id)
{
    if (m_scanID != id)
        return;
    // A handed folder whose scan failed or was cancelled marks nothing after it.
    m_handedScanPending = false;
    clearScanFields(false);
    m_scanStop.reset();
    m_foregroundLensDevice.reset();
    startQueuedBackgroundScans();
    if (m_pendingAutomaticScan)
        scanIfNeeded(*m_pendingAutomaticScan);
}

// Publishes a successful result by section. Lens results leave early through applyLensResult,
// which calls windDown itself because its folder branch has more work to do on a worker.
void StorageModel::finishScan(const std::shared_ptr<Completion>& completion, StorageScanResult result)
{
    if (m_scanID != completion->id)
        return;
    // A remembered scan was made under certain exclusions. If they no longer match the current
    // ones it could show items that are now excluded, so it is refused and the user is asked to
    // scan again.
    if (result.lensRestored && !(completion->remembered && completion->remembered->ignored == m_ignored.get())) {
        failScan(completion, "Exclusions changed while checking the remembered scan. Scan again.", false);
        return;
    }
    switch (completion->section) {
    case DiskSection::applications: {
        m_apps.set(result.apps);
        m_leftovers.set(result.leftovers);
        auto issues = result.issues;
        for (const auto& app : result.apps)
            issues.insert(issues.end(), app.issues.begin(), app.issues.end());
        // One note per application, however many of its items are incomplete.
        for (const auto& app : result.apps)
            if (std::any_of(app.items.begin(), app.items.end(), [](const StorageItem& i) { return !i.complete; }))
                issues.push_back("Some files in " + app.name + " couldn't be read; these items can't be removed.");
        m_appIssues.set(std::move(issues));
        m_appScanDate.set(now());
        // Saved at once so the next application scan, even after a restart, can be given the
        // applications seen so far.
        m_known = rememberedApps(m_known, result.apps);
        if (m_options.defaults)
            m_options.defaults->set(KnownAppsKey, encodeKnownApps(m_known));
        break;
    }
    case DiskSection::cleanup: {
        m_cleanupItems.set(result.files);
        auto issues = result.issues;
        for (const auto& item : result.files)
            if (!item.complete)
                issues.push_back("Couldn't fully read " + item.url);
        m_cleanupIssues.set(std::move(issues));
        m_cleanupDate.set(now());
        break;
    }
    case DiskSection::spaceLens:
        applyLensResult(completion, std::move(result));
        return;
    // Files land here. Root, minimum and project setting come from the completion, not from the
    // model's current values, which may have changed during the scan.
    default:
        m_files.set(result.files);
        m_fileIssues.set(result.issues);
        m_fileScanDate.set(now());
        m_scannedFileRoot.set(completion->scannedRoot);
        m_scannedMinimum.set(completion->minimum);
        m_scannedProjects.set(completion->includeProjects);
        break;
    }
    m_visited.set(result.visited);
    m_scanningName.set("Finished");
    windDown(completion->id);
}

// Handles two kinds of result. With a folderBase, rescanned folders are grafted into a copy of the
// shown scan; otherwise the result replaces the shown scan, and a restored one brings back its
// saved view.
void StorageModel::applyLensResult(const std::shared_ptr<Completion>& completion, StorageScanResult result)
{
    if (completion->folderBase) {
        const auto& [lensID, folders] = *completion->folderBase;
        const std::string named = folders.empty() ? std::string() : folders.front();
        const std::string changedText = StorageError::describe(StorageError::Kind::changed, named);
        std::vector<SpaceLensSnapshot> parts = result.lensParts;
        if (parts.empty() && result.lens)
            parts.push_back(*result.lens);
        // The parts fit only the scan they were made for. If another scan is shown by now, or
        // nothing came back, the folder counts as changed and the shown scan stays untouched.
        if (!m_lens.get() || m_lens.get()->id != lensID || parts.empty()) {
            failScan(completion, changedText, false);
            return;
        }
        auto toMain = m_services.toMain;
        std::weak_ptr<bool> alive = m_alive;
        detach([this, post = m_post, alive, toMain, shownLens = m_lens.get(), parts, completion, changedText,
                   result = std::move(result)]() mutable {
            // Copied here rather than on the main thread, which only ever replaces the shown scan.
            auto copy = std::make_shared<SpaceLensSnapshot>(*shownLens);
            shownLens.reset();
            bool grafted = false;
            // graft stands first on purpose: with the operands swapped, the first success would
            // short-circuit the rest and later parts would never be grafted.
            for (const auto& part : parts)
                grafted = copy->graft(part) || grafted;
            toMain([this, alive, copy, parts, completion, changedText, grafted, result = std::move(result)] {
                auto strong = alive.lock();
                if (!strong || !*strong || m_scanID != completion->id)
                    return;
                // A cancel during the graft drops it: the message already said "unchanged".
                if (completion->cancelled()) {
                    failScan(completion, CancelledText, true);
                    return;
                }
                const auto& [lensID, folders] = *completion->folderBase;
                // Checked a second time because the shown scan can be replaced while the worker
                // grafts. Publishing the copy then would bring back the old tree.
                if (!grafted || !m_lens.get() || m_lens.get()->id != lensID) {
                    failScan(completion, changedText, false);
                    return;
                }
                // One part read as administrator is enough to mark the whole tree that way; a part
                // without the mark doesn't clear it.
                for (const auto& part : parts)
                    if (part.scannedAsAdministrator)
                        copy->scannedAsAdministrator = true;
                setLens(*copy);
                for (const auto& folder : folders) {
                    clearLensChanges(folder);
                    auto selected = m_lensSelected.get();
                    for (auto it = selected.begin(); it != selected.end();) {
                        // The slash keeps the match to what lies inside the folder. For /a/b, the
                        // path /a/b/c matches, but /a/bc and /a/b itself don't.
                        if (it->size() > folder.size() + 1 && it->compare(0, folder.size() + 1, folder + "/") == 0) {
                            const auto item = m_lensCollectedItems.find(*it);
                            const SpaceLensNode* node = copy->node(*it);
                            const bool collected = item != m_lensCollectedItems.end();
                            // A selected path is dropped if just one of the collected item and the
                            // new node exists, or if both exist with different stamps, meaning it
                            // changed since it was picked. The order matters: item is dereferenced
                            // only once it is known to exist.
                            if (collected != (node != nullptr) || (node && !(item->second.stamp == node->stamp))) {
                                // Goes before the erase from selected, because the key is read
                                // through the iterator that the next line makes invalid.
                                m_lensCollectedItems.erase(*it);
                                it = selected.erase(it);
                                continue;
                            }
                        }
                        ++it;
                    }
                    m_lensSelected.set(selected);
                }
                if (!result.issues.empty()) {
                    std::string joined;
                    for (const auto& issue : result.issues)
                        joined += (joined.empty() ? "" : "\n") + issue;
                    m_removalMessage.set(joined);
                }
                if (m_lensFocused.get() && !copy->node(*m_lensFocused.get()))
                    m_lensFocused.set(std::nullopt);
                if (m_lensPath.get() && !copy->node(*m_lensPath.get()))
                    m_lensPath.set(std::nullopt);
                pruneLensHistory();
                m_visited.set(result.visited);
                m_scanningName.set("Finished");
                windDown(completion->id);
            });
        });
        return;
    }

    if (result.lens)
        markLens("scan result on main", result.lens->root);
    // The folder to keep showing: the current one when the new scan has it.
    std::optional<std::string> retained;
    // Worked out while result.lens still holds the tree, as it is moved away further down. A path
    // the new scan lacks isn't kept.
    if (m_lensPath.get() && result.lens && result.lens->node(*m_lensPath.get()))
        retained = m_lensPath.get();
    // Only a fresh, non-cloud scan that visited something updates the count for its root. These
    // counts are handed to the next lens scan to judge its expected size.
    if (!result.lensRestored && result.lens && !result.lens->cloud && result.visited >= 1) {
        const std::string root = result.lens->root;
        m_lensItemCounts[root] = result.visited;
        // Holds the table to 64 roots: when the new one makes 65, the first entry that isn't the
        // current root is erased.
        if (m_lensItemCounts.size() >= 65) {
            for (auto it = m_lensItemCounts.begin(); it != m_lensItemCounts.end(); ++it) {
                if (it->first != root) {
                    m_lensItemCounts.erase(it);
                    break;
                }
            }
        }
        scheduleLensItemCountsSave();
    }
    // Has to come before setLens, while the outgoing scan and the user's place in it are still the
    // shown ones.
    rememberShownLens();
    // Marked before it is set, so a view that shows it at once clears the mark; a rescan
    // of the same folder stays as seen or unseen as the scan it replaces.
    const bool handed = std::exchange(m_handedScanPending, false);
    const bool sameRoot = m_lens.get() && result.lens && m_lens.get()->root == result.lens->root;
    m_lensUnseen = handed ? result.lens.has_value() : sameRoot && m_lensUnseen;
    // The scan is published as it is (a copy of a large tree would hold the main
    // thread up), and the preview goes only once it is there.
    setLens(std::move(result.lens));
    m_lensPreview.set(nullptr);
    // The scan now shown needn't be held a second time among the remembered ones.
    if (m_lens.get())
        m_rememberedLens.erase(m_lens.get()->root);
    m_lensRestoredFromMemory.set(result.lensRestored);
    const auto& remembered = completion->remembered;
    // The saved view belongs to one particular snapshot, so it is put back only if that very scan
    // is now shown. Otherwise the view starts fresh.
    if (result.lensRestored && remembered && m_lens.get() && remembered->snapshot->id == m_lens.get()->id) {
        m_lensPath.set(remembered->path);
        m_lensFocused.set(remembered->focused);
        m_lensCollectedItems = remembered->items;
        m_lensSelected.set(remembered->selected);
        m_lensTrayExpanded.set(remembered->trayExpanded);
        m_lensSizeBasis.set(remembered->basis);
        m_lensScanIgnored = remembered->ignored;
    } else {
        resetLensView();
        // Set after the reset, so the folder the user had open is what remains of the old view.
        m_lensPath.set(retained);
        m_lensScanIgnored = completion->ignored;
    }
    applyRememberedLimit();
    // The preview, the scan's scratch tables and any remembered scan dropped above leave
    // free pages among the scan's data; they go back to the system.
    releaseFreedMemory();
    m_visited.set(result.visited);
    m_scanningName.set("Finished");
    windDown(completion->id);
}

// ---- Remembered scans ----

// The shown lens scan with where the user was in it, as a remembered scan keeps it.

} // namespace tarnel
