#pragma once

#include "storage/SpaceLensSnapshot.h"

#include <string>
#include <vector>

// The binary property-list envelope of the privileged scan's result file: every
// snapshot field but the node tree, with the snapshot record's keys. Texts that
// are not UTF-8 (raw path bytes) travel as data values and read back unchanged.
namespace tarnel::AdminLensScan {

struct Envelope {
    std::vector<SpaceLensSnapshot> snapshots; // trees empty
    std::vector<int64_t> counts;
    int64_t visited = 0;
    std::vector<std::string> issues;
};

// Encodes the snapshot fields without their trees; counts are taken as given.
std::string encodeEnvelope(const std::vector<const SpaceLensSnapshot*>& snapshots, const std::vector<int64_t>& counts,
    int64_t visited, const std::vector<std::string>& issues);
// Throws EnvelopeError naming the first problem.
Envelope decodeEnvelope(const char* data, size_t size);

class EnvelopeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool isValidUtf8(std::string_view text);

} // namespace tarnel::AdminLensScan
