#pragma once

#include "cloud/CloudRecords.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// One page of a service's listing, read from its answer. A page that is not
// the expected shape throws CloudError (invalidResponse, with the service's
// listing named); an item without what an entry needs is left out.
struct CloudPage {
    std::vector<CloudEntry> entries;
    std::optional<std::string> next; // cursor, page token, next link or marker
    std::optional<std::string> rootID; // a Microsoft Graph page's root item
};

CloudPage parseDropboxPage(std::string_view body, const CloudEndpoints& endpoints);
CloudPage parseGooglePage(std::string_view body, const CloudEndpoints& endpoints);
CloudPage parseGraphPage(std::string_view body, const CloudEndpoints& endpoints);
CloudPage parseBoxPage(std::string_view body, const std::string& folderID, const CloudEndpoints& endpoints);

std::optional<CloudEntry> dropboxEntry(const nlohmann::json& item, const CloudEndpoints& endpoints);
std::optional<CloudEntry> googleEntry(const nlohmann::json& item, const CloudEndpoints& endpoints);
std::optional<CloudEntry> boxEntry(const nlohmann::json& item, const std::string& folderID,
    const CloudEndpoints& endpoints);

// Reads the account fields of one service's answers (one or two bodies).
CloudAccount parseCloudAccount(CloudService service, std::string_view first, std::string_view second = {});

} // namespace tarnel
