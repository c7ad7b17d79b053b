/*
 * Words the removal sheet from a request and from whether the deletion is permanent. Each text is
 * built anew from its arguments and nothing is kept, so a text that depends on the permanent
 * choice has to be fetched again when that choice changes. The synced items and their services
 * decide between plain and cloud wording, and between singular and plural.
 */
#include "ui/storage/RemovalSheetTexts.h"

#include "model/Format.h"

#include <algorithm>

namespace tarnel {
namespace {

// Changes only the letters a to z. The bytes of other UTF-8 letters pass through untouched, so the
// text stays valid.
std::string upperCased(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

uint64_t summedBytes(const std::vector<StorageItem>& items)
{
    uint64_t sum = 0;
    for (const auto& item : items)
        sum += item.bytes;
    return sum;
}

} // namespace

std::string RemovalSheetTexts::confirmTitle(const StorageRemovalRequest& request, bool permanently)
{
    if (request.syncedItems().empty())
        return permanently ? "Delete Permanently" : "Move to Trash";
    // A service is named only when it is the sole one, which is also what makes front() valid. Two
    // services give "Delete Everywhere", or "Delete Everywhere Now" when permanent.
    const auto services = request.syncServices();
    std::string title = services.size() == 1 ? "Delete from " + services.front() + " Everywhere" : "Delete Everywhere";
    return permanently ? title + " Now" : title;
}

std::string RemovalSheetTexts::title(const StorageRemovalRequest& request, bool permanently)
{
    constexpr std::string_view Move = "Move ", ToTrash = " to Trash";
    const std::string& given = request.title;
    // "Move selected files to Trash" becomes "Delete selected files permanently"; a title of
    // another shape comes back as given. More than 5 + 9 = 14 characters are required, so that
    // prefix and suffix can't overlap, some text is left between them and the subtractions can't
    // wrap.
    if (!permanently || given.size() <= Move.size() + ToTrash.size() || given.rfind(Move, 0) != 0
        || given.compare(given.size() - ToTrash.size(), ToTrash.size(), ToTrash) != 0)
        return given;
    return "Delete " + given.substr(Move.size(), given.size() - Move.size() - ToTrash.size()) + " permanently";
}

std::string RemovalSheetTexts::summary(const StorageRemovalRequest& request)
{
    const size_t n = request.items.size();
    return std::to_string(n) + (n == 1 ? " item" : " items") + " \u00b7 "
        + bytesText(double(summedBytes(request.items)), true);
}

bool RemovalSheetTexts::cloudOnly(const StorageRemovalRequest& request)
{
    // all_of() is true for an empty list, so without the first test a request with no items would
    // count as cloud only.
    return !request.items.empty()
        && std::all_of(request.items.begin(), request.items.end(), [](const StorageItem& i) { return i.cloudRemote.has_value(); });
}

std::string RemovalSheetTexts::explanation(const StorageRemovalRequest& request, bool permanently)
{
    const std::string names = joinedServiceNames(request.syncServices());
    // Asked before the permanent choice, so items that are all in the cloud get this sentence
    // either way.
    if (cloudOnly(request))
        return "These items will move to " + names + "'s trash, where they can be restored for a while.";
    // With the box ticked nothing goes to the Trash, so the sentence must not promise it.
    if (permanently)
        return "These items will be deleted now and can't be restored. Review the paths below; nothing goes to Trash.";
    return "These items will move to Trash. Review the paths below; space is reclaimed when you empty Trash in Files.";
}

std::string RemovalSheetTexts::cloudHeadline(const StorageRemovalRequest& request)
{
    return "THIS DELETES FROM " + upperCased(joinedServiceNames(request.syncServices())) + " ON EVERY DEVICE";
}

// Counts the synced items, not the whole request: with 1 synced item among 5 the text opens "1
// selected item is synced with" and goes on with "it".
std::string RemovalSheetTexts::cloudMessage(const StorageRemovalRequest& request, bool permanently)
{
    const size_t synced = request.syncedItems().size();
    const bool one = synced == 1;
    const std::string opening = one ? "1 selected item is" : std::to_string(synced) + " selected items are";
    const std::string pronoun = one ? "it" : "them";
    const std::string names = joinedServiceNames(request.syncServices());
    const std::string act = permanently ? ". Deleting " + pronoun + " now removes " : ". Moving " + pronoun + " to Trash here removes ";
    return opening + " synced with " + names + act + pronoun
        + " from your other devices and the web as soon as it syncs. This is not just a change on this computer.";
}

std::vector<std::string> RemovalSheetTexts::cloudBullets(const StorageRemovalRequest& request, bool permanently)
{
    std::vector<std::string> bullets { "\u2022 Shared files and folders can disappear for the people you share them with." };
    bullets.push_back(permanently ? "\u2022 Nothing goes to Trash here: the removal is permanent on this computer at once."
                                  : "\u2022 Emptying Trash here makes the removal permanent on this computer.");
    const auto others = request.syncServices();
    // Without a service the sentence would have no subject, so the bullet is left out. One service
    // "keeps" files by "its" own trash, several "keep" them by "their" own.
    if (!others.empty()) {
        const bool single = others.size() == 1;
        bullets.push_back("\u2022 " + joinedServiceNames(others) + " keep" + (single ? "s" : "")
            + " deleted files only for as long as " + (single ? "its" : "their")
            + " own trash or version history allows. Recovery is not guaranteed.");
    }
    return bullets;
}

// Singular or plural follows the synced items, as in cloudMessage(), so the two texts agree.
std::string RemovalSheetTexts::cloudAcknowledgement(const StorageRemovalRequest& request)
{
    const bool one = request.syncedItems().size() == 1;
    return std::string("I understand this removes ") + (one ? "this item" : "these items") + " from "
        + joinedServiceNames(request.syncServices()) + " on all my devices";
}

std::string RemovalSheetTexts::countdownText(int secondsLeft)
{
    return "Deleting permanently in " + std::to_string(secondsLeft) + "\u2026";
}

std::string RemovalSheetTexts::workingText(bool permanently)
{
    return permanently ? "Checking and deleting files\u2026" : "Checking and moving files\u2026";
}

std::string RemovalSheetTexts::runningNotice(const std::string& appName)
{
    return "Quit " + appName + " and its helpers first. Tarnel will check again before moving files.";
}

// Names the services of this one item, whereas cloudHeadline() joins those of the whole request.
std::string RemovalSheetTexts::syncWarning(const StorageItem& item)
{
    return "In " + joinedServiceNames(item.syncServices) + " \u00b7 deleted on all your devices";
}

std::string RemovalSheetTexts::wholeFolderLine(const StorageItem& item)
{
    return "Whole folder \u00b7 " + std::to_string(item.descendants.size()) + " items inside \u00b7 includes hidden files";
}

} // namespace tarnel
