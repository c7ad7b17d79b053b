/*
 * Holds the conversions and state changes behind the storage model's records: section names, scan
 * progress, removal history, remembered lens scans and display texts. History is written by
 * encodeRemovalRecords and read by decodeRemovalRecords, so the two must agree on keys, number
 * types and the date offset. Progress passes from worker to poller through one mutex-guarded
 * value. ScanTimeEstimator has no lock and keeps state between calls; it returns seconds in the
 * form scanRemainingText takes.
 */
#include "storage/StorageModelTypes.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr double ReferenceDateOffset = 978307200.0;

} // namespace

// diskSectionFromRaw compares against these strings, so changing one also changes what can be read
// back. The last return is reached only by a value outside the enum.
const char* rawValue(DiskSection section)
{
    switch (section) {
    case DiskSection::activity: return "activity";
    case DiskSection::applications: return "applications";
    case DiskSection::files: return "files";
    case DiskSection::cleanup: return "cleanup";
    case DiskSection::spaceLens: return "spaceLens";
    }
    return "activity";
}

std::optional<DiskSection> diskSectionFromRaw(std::string_view raw)
{
    for (const auto section : AllDiskSections)
        if (raw == rawValue(section))
            return section;
    return std::nullopt;
}

std::string title(DiskSection section)
{
    // Handled apart because raising the first letter of its raw value would give "SpaceLens".
    if (section == DiskSection::spaceLens)
        return "Storage Explorer";
    std::string text = rawValue(section);
    text[0] = char(text[0] - 'a' + 'A');
    return text;
}

void StorageScanProgress::update(int64_t count, std::string name)
{
    // Built before locking, so the clock is read and the value put together without making a
    // reader wait.
    Value value { count, std::move(name), currentDate() };
    std::lock_guard lock(m_lock);
    m_value = std::move(value);
}

StorageScanProgress::Value StorageScanProgress::value() const
{
    std::lock_guard lock(m_lock);
    return m_value;
}

std::vector<StorageItem> StorageRemovalRequest::syncedItems() const
{
    std::vector<StorageItem> synced;
    for (const auto& item : items)
        if (!item.syncServices.empty())
            synced.push_back(item);
    return synced;
}

std::vector<std::string> StorageRemovalRequest::syncServices() const
{
    // The set removes repeats and sorts: items with {Dropbox} and {Box, Dropbox} give Box,
    // Dropbox.
    std::set<std::string> names;
    for (const auto& item : items)
        names.insert(item.syncServices.begin(), item.syncServices.end());
    return { names.begin(), names.end() };
}

void RememberedLensScan::removePaths(const std::set<std::string>& paths, bool movedToTrash)
{
    // Needs a non-null snapshot. The tree is copied, pruned and then swapped in, so other holders
    // of the old snapshot see no change.
    auto pruned = std::make_shared<SpaceLensSnapshot>(*snapshot);
    pruned->removeNodes(paths, movedToTrash);
    snapshot = std::move(pruned);
    // Looks in the member snapshot, so it has to be used after the swap. Testing for presence
    // rather than for membership in paths also drops entries whose nodes vanished along with a
    // removed parent.
    const auto present = [this](const std::string& path) { return snapshot->node(path) != nullptr; };
    for (auto it = items.begin(); it != items.end();)
        it = present(it->first) ? std::next(it) : items.erase(it);
    for (auto it = selected.begin(); it != selected.end();)
        it = present(*it) ? std::next(it) : selected.erase(it);
    if (path && !present(*path))
        path.reset();
    if (focused && !present(*focused))
        focused.reset();
}

nlohmann::json encodeRemovalRecords(const std::vector<StorageRemovalRecord>& records)
{
    auto array = nlohmann::json::array();
    for (const auto& record : records) {
        array.push_back({
            { "id", record.id.text() },
            { "date", secondsSince1970(record.date) - ReferenceDateOffset },
            { "originalPath", record.originalPath },
            { "trashPath", record.trashPath },
            { "bytes", record.bytes },
        });
    }
    return array;
}

std::vector<StorageRemovalRecord> decodeRemovalRecords(const nlohmann::json& json,
    std::vector<nlohmann::json>* undecodable)
{
    std::vector<StorageRemovalRecord> records;
    if (!json.is_array())
        return records;
    for (const auto& element : json) {
        const auto decoded = [&]() -> std::optional<StorageRemovalRecord> {
            if (!element.is_object())
                return std::nullopt;
            const auto id = element.find("id");
            const auto date = element.find("date");
            const auto original = element.find("originalPath");
            const auto trash = element.find("trashPath");
            const auto bytes = element.find("bytes");
            // Each find result is compared with end before it is read, and the types are checked
            // because get would throw on a wrong one. bytes must be an unsigned integer, so -1 and
            // 5.0 are both refused; date may be any kind of number.
            if (id == element.end() || !id->is_string() || date == element.end() || !date->is_number()
                || original == element.end() || !original->is_string() || trash == element.end()
                || !trash->is_string() || bytes == element.end() || !bytes->is_number_unsigned())
                return std::nullopt;
            const auto uuid = Uuid::parse(id->get<std::string>());
            const double seconds = date->get<double>();
            if (!uuid || !std::isfinite(seconds))
                return std::nullopt;
            StorageRemovalRecord record;
            record.id = *uuid;
            record.date = dateFromSecondsSince1970(seconds + ReferenceDateOffset);
            record.originalPath = original->get<std::string>();
            record.trashPath = trash->get<std::string>();
            record.bytes = bytes->get<uint64_t>();
            return record;
        }();
        if (decoded)
            records.push_back(std::move(*decoded));
        else if (undecodable)
            undecodable->push_back(element);
    }
    return records;
}

std::string joinedServiceNames(const std::vector<std::string>& names)
{
    if (names.empty())
        return "the cloud";
    if (names.size() == 1)
        return names.front();
    std::string text;
    for (size_t i = 0; i + 1 < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    return text + " and " + names.back();
}

std::string cloudServiceName(const std::string& raw)
{
    if (raw == "dropbox")
        return "Dropbox";
    if (raw == "googleDrive")
        return "Google Drive";
    if (raw == "oneDrive")
        return "OneDrive";
    if (raw == "box")
        return "Box";
    return raw;
}

std::string scanRemainingText(std::optional<double> secondsLeft, bool finishing)
{
    if (finishing)
        return "Finishing up\u2026";
    if (!secondsLeft || !std::isfinite(*secondsLeft))
        return "Estimating time\u2026";
    if (*secondsLeft < 50)
        return "Less than a minute left";
    // Rounds to the nearest minute: 50 s is 0.83 and gives 1, 90 s is 1.5 and gives 2.
    const long long minutes = std::llround(*secondsLeft / 60.0);
    // Tested after rounding, so 3570 s becomes 60 and reads "About 1 hr left" instead of "About 60
    // minutes left".
    if (minutes > 59) {
        const long long hours = minutes / 60;
        const long long rest = minutes % 60;
        if (rest == 0)
            return "About " + std::to_string(hours) + " hr left";
        return "About " + std::to_string(hours) + " hr " + std::to_string(rest) + " min left";
    }
    if (minutes == 1)
        return "About a minute left";
    return "About " + std::to_string(minutes) + " minutes left";
}

// Expects now in seconds, not falling from call to call. Nothing clears the samples or the rate,
// so each scan needs an estimator of its own.
std::optional<double> ScanTimeEstimator::estimate(int64_t count, std::optional<int64_t> expected, double now)
{
    m_samples.emplace_back(now, count);
    std::erase_if(m_samples, [now](const auto& sample) { return now - sample.first > 20.0; });
    if (!expected || count >= *expected)
        return std::nullopt;
    // The list can't be empty here: the sample just added has age 0 and survives the erase above.
    const auto& oldest = m_samples.front();
    const double elapsed = now - oldest.first;
    if (elapsed < 3.0)
        return std::nullopt;
    const double instant = double(count - oldest.second) / elapsed;
    // Samples of 0 at 0 s and 1000 at 10 s with 5000 expected give 100 per second and 40 s left.
    // If 4000 follows at 20 s, instant is 200 and the smoothed rate 0.2 * 200 + 0.8 * 100 = 120,
    // so about 8 s are left.
    const double rate = m_rate ? 0.2 * instant + 0.8 * *m_rate : instant;
    m_rate = rate;
    // A scan that has not advanced since its oldest sample can have a rate of 0, which must not
    // reach the division.
    if (!(rate > 0))
        return std::nullopt;
    return double(*expected - count) / rate;
}

} // namespace tarnel
