#pragma once

#include <string_view>

// Phrases that tie the insight engine's texts to the history store: at every
// opening the store removes stored insights of older wordings by looking for
// these exact phrases (apostrophes included), so the engine writes its texts
// from the same constants and a test holds the two together.
namespace tarnel::insightwording {

// Disk and network insights are kept only when their detail holds this phrase.
inline constexpr std::string_view NotInUse = "weren't using it";

// The clause of the processor insight's detail after its duration.
inline constexpr std::string_view CPUBackgroundClause = " while you weren't using it";
// The detail of the disk-writes insight.
inline constexpr std::string_view DiskDetail =
    "In the background, while you weren't using it: usually a sync, an import or a cache. "
    "If it's not something you started, take a look.";
// The detail of the network-traffic insight.
inline constexpr std::string_view NetworkDetail =
    "Sent and received in the background, while you weren't using it. "
    "Check it's something you expect, like a backup or a sync.";
// Follows the app's name in the title of the memory-growth insight.
inline constexpr std::string_view MemoryTitleSuffix = " keeps growing while you're not using it";

// Older wordings: processor insights whose detail holds this phrase and memory
// insights whose title ends with the other are removed.
inline constexpr std::string_view OldCPUDetail = "quitting it frees that up";
inline constexpr std::string_view OldMemoryTitleEnding = "keeps growing in memory";

} // namespace tarnel::insightwording
