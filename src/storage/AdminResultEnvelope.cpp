/*
 * Turns scan results without their node trees into a binary property list and back, using
 * libplist. On the way out, encodeEnvelope builds a tree of plist nodes from the snapshots,
 * counts, visited total and issues and serialises it; on the way in, decodeEnvelope parses the
 * bytes, checks node types and copies the values into plain structs. The encode and decode helpers
 * mirror one another key by key, so a renamed key or changed type has to be changed on both sides.
 * A missing required key or a wrong type ends decoding with an EnvelopeError, so the caller gets a
 * complete Envelope or none.
 */
#include "storage/AdminResultEnvelope.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarnel::AdminLensScan {
namespace {

// Property-list dates count from 2001-01-01.
constexpr double ReferenceDate = 978307200.0;

// Lets unique_ptr own the root of a plist tree. plist_free releases a node together with its
// descendants, so just the root may be held this way; child nodes belong to their container.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Owned = std::unique_ptr<void, PlistFree>;

// Stores a string so that its exact bytes come back. plist_new_string takes a C string, so "a\0b"
// would be cut to "a", and file names on Linux need not be UTF-8; such values go in as data nodes
// instead, which readTextNode accepts under the same key.
plist_t text(std::string_view value)
{
    if (isValidUtf8(value) && value.find('\0') == std::string_view::npos)
        return plist_new_string(std::string(value).c_str());
    return plist_new_data(value.data(), value.size());
}

// Signed values travel as their 64-bit two's complement pattern, because the reader accepts just
// unsigned integer nodes. For example -1 is stored as 18446744073709551615, and the cast in
// readSigned turns it back into -1.
plist_t number(int64_t value) { return plist_new_uint(static_cast<uint64_t>(value)); }
plist_t unsignedNumber(uint64_t value) { return plist_new_uint(value); }

plist_t date(double seconds)
{
    // Moves Unix seconds to the property-list epoch: 978307260.5 becomes 60.5, stored as 60
    // seconds and 500000 microseconds.
    double since = seconds - ReferenceDate;
    // NaN or infinity would pass through the arithmetic and make the integer casts below
    // undefined, so such a date is stored as the reference date itself.
    if (!std::isfinite(since))
        since = 0;
    // The seconds argument is an int32_t, so the value is held to that range before the cast;
    // dates beyond it are stored as the nearest limit.
    since = std::clamp(since, -2147483648.0, 2147483647.0);
    // Rounding down, not toward zero, keeps the microsecond part between 0 and 999999 even before
    // 2001: -0.25 splits into -1 second and 750000 microseconds.
    const double whole = std::floor(since);
    return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>((since - whole) * 1e6));
}

plist_t textArray(const std::vector<std::string>& values)
{
    plist_t a = plist_new_array();
    for (const auto& v : values)
        plist_array_append_item(a, text(v));
    return a;
}

// The dictionary takes ownership of the value, so a node passed here must not be freed or put into
// a second container afterwards.
void set(plist_t dict, const char* key, plist_t value) { plist_dict_set_item(dict, key, value); }

plist_t encodeUsage(const LensDiskUsage& u)
{
    plist_t d = plist_new_dict();
    set(d, "total", unsignedNumber(u.total));
    set(d, "free", unsignedNumber(u.free));
    set(d, "available", unsignedNumber(u.available));
    // An absent optional is written by leaving its key out, not by storing zero, so the decoder
    // can tell "unknown" from a real 0.
    if (u.volumeUsed)
        set(d, "volumeUsed", unsignedNumber(*u.volumeUsed));
    set(d, "sharedPool", plist_new_bool(u.sharedPool));
    return d;
}

plist_t encodeIdentity(const LensDiskIdentity& i)
{
    plist_t d = plist_new_dict();
    set(d, "mount", text(i.mount));
    set(d, "source", text(i.source));
    set(d, "filesystemID0", number(i.filesystemID0));
    set(d, "filesystemID1", number(i.filesystemID1));
    set(d, "device", unsignedNumber(i.device));
    set(d, "inode", unsignedNumber(i.inode));
    return d;
}

// Writes the map of groups as one flat array that alternates kind and dictionary: two groups give
// four items, [kind, {paths}, kind, {paths}]. decodeCoverage relies on this pairing.
plist_t encodeCoverage(const LensScanCoverage& c)
{
    plist_t groups = plist_new_array();
    for (const auto& [kind, group] : c.groups) {
        plist_array_append_item(groups, plist_new_string(LensScanCoverage::rawValue(kind)));
        plist_t g = plist_new_dict();
        set(g, "paths", textArray(group.paths));
        plist_array_append_item(groups, g);
    }
    plist_t d = plist_new_dict();
    set(d, "groups", groups);
    return d;
}

plist_t encodeVolume(const LensSnapshotVolume& v)
{
    plist_t d = plist_new_dict();
    set(d, "url", text(v.url));
    set(d, "title", text(v.title));
    // The variant becomes a dictionary with exactly one key, whose name tells the alternative. The
    // two alternatives without data still get an empty dictionary as their value, because
    // decodeVolume checks its type.
    plist_t status = plist_new_dict();
    if (const auto* a = std::get_if<LensSnapshotVolume::Available>(&v.status)) {
        plist_t entries = plist_new_array();
        for (const auto& e : a->entries) {
            plist_t ed = plist_new_dict();
            set(ed, "id", text(e.id));
            set(ed, "name", text(e.name));
            if (e.purgeable)
                set(ed, "purgeable", plist_new_bool(*e.purgeable));
            plist_array_append_item(entries, ed);
        }
        // The entries sit one level deeper, under "_0", so the shape is {"available": {"_0":
        // [...]}}.
        plist_t inner = plist_new_dict();
        set(inner, "_0", entries);
        set(status, "available", inner);
    } else if (std::holds_alternative<LensSnapshotVolume::Unavailable>(v.status)) {
        set(status, "unavailable", plist_new_dict());
    } else {
        set(status, "notAPFS", plist_new_dict());
    }
    set(d, "status", status);
    return d;
}

// Writes the snapshot's own fields but not its tree: "nodes", "children" and "orderedPaths" are
// put in as empty containers whatever the snapshot holds, since nodes are carried as separate
// binary records. The keys still have to be present, because decodeSnapshot requires them.
plist_t encodeSnapshot(const SpaceLensSnapshot& s)
{
    plist_t d = plist_new_dict();
    set(d, "id", text(s.id));
    set(d, "treeRevision", number(s.treeRevision));
    set(d, "capacityRevision", number(s.capacityRevision));
    set(d, "root", text(s.root));
    set(d, "nodes", plist_new_dict());
    set(d, "children", plist_new_dict());
    set(d, "orderedPaths", plist_new_array());
    set(d, "rootInsidePackage", plist_new_bool(s.rootInsidePackage));
    set(d, "trashedBytes", unsignedNumber(s.trashedBytes));
    if (s.scannedUse)
        set(d, "scannedUse", unsignedNumber(*s.scannedUse));
    set(d, "scannedAsAdministrator", plist_new_bool(s.scannedAsAdministrator));
    set(d, "isPreview", plist_new_bool(s.isPreview));
    if (s.cloud) {
        plist_t c = plist_new_dict();
        set(c, "service", text(s.cloud->service));
        set(c, "accountID", text(s.cloud->accountID));
        set(c, "accountName", text(s.cloud->accountName));
        set(d, "cloud", c);
    }
    set(d, "issues", textArray(s.issues));
    set(d, "date", date(s.date));
    set(d, "includesHidden", plist_new_bool(s.includesHidden));
    if (s.diskUsage)
        set(d, "diskUsage", encodeUsage(*s.diskUsage));
    if (s.diskIdentity)
        set(d, "diskIdentity", encodeIdentity(*s.diskIdentity));
    if (s.diskCheckedAt)
        set(d, "diskCheckedAt", date(*s.diskCheckedAt));
    set(d, "diskUsageNeedsRefresh", plist_new_bool(s.diskUsageNeedsRefresh));
    set(d, "reportedUseChanged", plist_new_bool(s.reportedUseChanged));
    set(d, "accountingStale", plist_new_bool(s.accountingStale));
    set(d, "coverage", encodeCoverage(s.coverage));
    plist_t volumes = plist_new_array();
    for (const auto& v : s.snapshotVolumes)
        plist_array_append_item(volumes, encodeVolume(v));
    set(d, "snapshotVolumes", volumes);
    set(d, "unreadableCount", number(s.unreadableCount));
    set(d, "hasExclusions", plist_new_bool(s.hasExclusions));
    set(d, "sharedFileCount", number(s.sharedFileCount));
    set(d, "allocationFallbackCount", number(s.allocationFallbackCount));
    return d;
}

// Decoding: every accessor throws EnvelopeError naming the key.
[[noreturn]] void fail(const std::string& what) { throw EnvelopeError("The result envelope is damaged: " + what + "."); }

// Looks up a key and returns a node still owned by the dictionary, so it must not be freed and is
// valid only while the root lives. With required set to false, a missing key gives null instead of
// an exception, which callers use to test for optional fields.
plist_t item(plist_t dict, const char* key, bool required = true)
{
    plist_t v = plist_dict_get_item(dict, key);
    if (!v && required)
        fail(std::string("missing \"") + key + "\"");
    return v;
}

// Has to run before a value is read, since libplist's getters leave their output untouched on a
// node of another type, and the preset 0 would then pass for real data. A null node fails as well,
// so results of array lookups can be passed in directly.
void expect(plist_t node, plist_type type, const char* key)
{
    if (!node || plist_get_node_type(node) != type)
        fail(std::string("\"") + key + "\" has the wrong type");
}

uint64_t readUnsigned(plist_t dict, const char* key)
{
    plist_t v = item(dict, key);
    expect(v, PLIST_UINT, key);
    uint64_t out = 0;
    plist_get_uint_val(v, &out);
    return out;
}

// Undoes the cast made by number, so negative values survive the unsigned node.
int64_t readSigned(plist_t dict, const char* key) { return static_cast<int64_t>(readUnsigned(dict, key)); }

bool readBool(plist_t dict, const char* key)
{
    plist_t v = item(dict, key);
    expect(v, PLIST_BOOLEAN, key);
    uint8_t b = 0;
    plist_get_bool_val(v, &b);
    return b != 0;
}

// Accepts both forms that text can produce, string and data. The pointers from libplist point into
// the node, so the bytes are copied with their explicit length, which keeps embedded zero bytes
// and lets the result outlive the tree.
std::string readTextNode(plist_t v, const char* key)
{
    if (v && plist_get_node_type(v) == PLIST_STRING) {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(v, &length);
        return std::string(p ? p : "", p ? length : 0);
    }
    if (v && plist_get_node_type(v) == PLIST_DATA) {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(v, &length);
        return std::string(p ? p : "", p ? length : 0);
    }
    fail(std::string("\"") + key + "\" is not a text");
}

std::string readText(plist_t dict, const char* key) { return readTextNode(item(dict, key), key); }

double readDate(plist_t dict, const char* key, bool required = true)
{
    plist_t v = item(dict, key, required);
    if (!v)
        return 0;
    expect(v, PLIST_DATE, key);
    int32_t sec = 0, usec = 0;
    plist_get_date_val(v, &sec, &usec);
    // Reverses the shift in date: 60 seconds and 500000 microseconds give 978307260.5.
    return ReferenceDate + double(sec) + double(usec) / 1e6;
}

std::vector<std::string> readTextArray(plist_t dict, const char* key)
{
    plist_t v = item(dict, key);
    // The check comes before the size is asked for, because libplist reports size 0 for a node
    // that is no array and the damage would look like an empty list.
    expect(v, PLIST_ARRAY, key);
    std::vector<std::string> out;
    const uint32_t n = plist_array_get_size(v);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(readTextNode(plist_array_get_item(v, i), key));
    return out;
}

LensDiskUsage decodeUsage(plist_t d)
{
    expect(d, PLIST_DICT, "diskUsage");
    LensDiskUsage u;
    u.total = readUnsigned(d, "total");
    u.free = readUnsigned(d, "free");
    u.available = readUnsigned(d, "available");
    if (item(d, "volumeUsed", false))
        u.volumeUsed = readUnsigned(d, "volumeUsed");
    u.sharedPool = readBool(d, "sharedPool");
    return u;
}

LensDiskIdentity decodeIdentity(plist_t d)
{
    expect(d, PLIST_DICT, "diskIdentity");
    LensDiskIdentity i;
    i.mount = readText(d, "mount");
    i.source = readText(d, "source");
    // The value was widened to 64 bits for writing, with its sign extended, so narrowing gives the
    // original back: -5 is stored as 2^64 - 5, read as -5 and stays -5.
    i.filesystemID0 = static_cast<int32_t>(readSigned(d, "filesystemID0"));
    i.filesystemID1 = static_cast<int32_t>(readSigned(d, "filesystemID1"));
    i.device = readUnsigned(d, "device");
    i.inode = readUnsigned(d, "inode");
    return i;
}

LensScanCoverage decodeCoverage(plist_t d)
{
    expect(d, PLIST_DICT, "coverage");
    plist_t groups = item(d, "groups");
    expect(groups, PLIST_ARRAY, "groups");
    const uint32_t n = plist_array_get_size(groups);
    // The loop below takes items in pairs, so an even length guarantees that i + 1 exists; a
    // length of 3 would leave a kind without its paths.
    if (n % 2 != 0)
        fail("\"groups\" has an odd length");
    LensScanCoverage c;
    for (uint32_t i = 0; i < n; i += 2) {
        LensScanCoverage::Kind kind;
        // The kind must be one that fromRawValue knows; an unknown name rejects the whole envelope
        // instead of dropping the group, so a coverage gap can't vanish unnoticed.
        if (!LensScanCoverage::fromRawValue(readTextNode(plist_array_get_item(groups, i), "groups"), kind))
            fail("unknown coverage kind");
        plist_t g = plist_array_get_item(groups, i + 1);
        expect(g, PLIST_DICT, "groups");
        // A kind that occurs twice is merged, not overwritten: groups with paths [x] and then [y]
        // under the same kind end up as [x, y].
        auto& paths = c.groups[kind].paths;
        auto more = readTextArray(g, "paths");
        paths.insert(paths.end(), more.begin(), more.end());
    }
    return c;
}

LensSnapshotVolume decodeVolume(plist_t d)
{
    expect(d, PLIST_DICT, "snapshotVolumes");
    LensSnapshotVolume v;
    v.url = readText(d, "url");
    v.title = readText(d, "title");
    plist_t status = item(d, "status");
    expect(status, PLIST_DICT, "status");
    plist_t available = plist_dict_get_item(status, "available");
    plist_t unavailable = plist_dict_get_item(status, "unavailable");
    plist_t notAPFS = plist_dict_get_item(status, "notAPFS");
    // Exactly one known key must be present. None would leave the status undecided, and two would
    // make the result depend on the order of the tests below. Keys with other names aren't
    // counted.
    if ((available ? 1 : 0) + (unavailable ? 1 : 0) + (notAPFS ? 1 : 0) != 1)
        throw EnvelopeError("Invalid number of keys found, expected one.");
    if (available) {
        expect(available, PLIST_DICT, "available");
        plist_t entries = item(available, "_0");
        expect(entries, PLIST_ARRAY, "_0");
        LensSnapshotVolume::Available a;
        for (uint32_t i = 0; i < plist_array_get_size(entries); ++i) {
            plist_t e = plist_array_get_item(entries, i);
            expect(e, PLIST_DICT, "_0");
            LensSnapshotVolume::Entry entry;
            entry.id = readText(e, "id");
            entry.name = readText(e, "name");
            // Presence is tested first, so a missing key leaves the optional empty, which differs
            // from a stored false.
            if (item(e, "purgeable", false))
                entry.purgeable = readBool(e, "purgeable");
            a.entries.push_back(std::move(entry));
        }
        v.status = std::move(a);
    } else if (unavailable) {
        expect(unavailable, PLIST_DICT, "unavailable");
        v.status = LensSnapshotVolume::Unavailable {};
    } else {
        expect(notAPFS, PLIST_DICT, "notAPFS");
        v.status = LensSnapshotVolume::NotAPFS {};
    }
    return v;
}

// Rebuilds a snapshot from its envelope part; the returned nodes, children and ordered paths are
// still empty and must be filled from the node records by whoever joins the two.
SpaceLensSnapshot decodeSnapshot(plist_t d)
{
    expect(d, PLIST_DICT, "snapshots");
    SpaceLensSnapshot s;
    s.id = readText(d, "id");
    s.treeRevision = readSigned(d, "treeRevision");
    s.capacityRevision = readSigned(d, "capacityRevision");
    s.root = readText(d, "root");
    // The three containers are checked for presence and type, but their contents are not read.
    expect(item(d, "nodes"), PLIST_DICT, "nodes");
    expect(item(d, "children"), PLIST_DICT, "children");
    expect(item(d, "orderedPaths"), PLIST_ARRAY, "orderedPaths");
    s.rootInsidePackage = readBool(d, "rootInsidePackage");
    s.trashedBytes = readUnsigned(d, "trashedBytes");
    if (item(d, "scannedUse", false))
        s.scannedUse = readUnsigned(d, "scannedUse");
    s.scannedAsAdministrator = readBool(d, "scannedAsAdministrator");
    s.isPreview = readBool(d, "isPreview");
    if (plist_t c = item(d, "cloud", false)) {
        expect(c, PLIST_DICT, "cloud");
        s.cloud = CloudSource { readText(c, "service"), readText(c, "accountID"), readText(c, "accountName") };
    }
    s.issues = readTextArray(d, "issues");
    s.date = readDate(d, "date");
    s.includesHidden = readBool(d, "includesHidden");
    if (plist_t u = item(d, "diskUsage", false))
        s.diskUsage = decodeUsage(u);
    if (plist_t i = item(d, "diskIdentity", false))
        s.diskIdentity = decodeIdentity(i);
    if (item(d, "diskCheckedAt", false))
        s.diskCheckedAt = readDate(d, "diskCheckedAt");
    s.diskUsageNeedsRefresh = readBool(d, "diskUsageNeedsRefresh");
    s.reportedUseChanged = readBool(d, "reportedUseChanged");
    s.accountingStale = readBool(d, "accountingStale");
    s.coverage = decodeCoverage(item(d, "coverage"));
    plist_t volumes = item(d, "snapshotVolumes");
    expect(volumes, PLIST_ARRAY, "snapshotVolumes");
    for (uint32_t i = 0; i < plist_array_get_size(volumes); ++i)
        s.snapshotVolumes.push_back(decodeVolume(plist_array_get_item(volumes, i)));
    s.unreadableCount = static_cast<int>(readSigned(d, "unreadableCount"));
    s.hasExclusions = readBool(d, "hasExclusions");
    s.sharedFileCount = static_cast<int>(readSigned(d, "sharedFileCount"));
    s.allocationFallbackCount = static_cast<int>(readSigned(d, "allocationFallbackCount"));
    return s;
}

} // namespace

// Strict check that decides in text between a string and a data node. It decodes one character at
// a time from the lead byte, n being the number of continuation bytes: C3 A9 gives n = 1, cp = 3,
// then 3 << 6 | 0x29 = 0xE9. An empty text is valid.
bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence is at i + n, so that index must lie inside the text; a
        // sequence cut off at the end is rejected before any read past it.
        if (i + n >= text.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects values written with more bytes than they need (C0 80 decodes to 0), values above
        // 0x10FFFF, and the surrogates 0xD800 to 0xDFFF (ED A0 80 decodes to 0xD800), none of
        // which are valid UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// The snapshot pointers are borrowed and must not be null. Counts are written in the order given
// and are not compared with the number of snapshots, here or in decodeEnvelope, so matching the
// two is up to the callers.
std::string encodeEnvelope(const std::vector<const SpaceLensSnapshot*>& snapshots, const std::vector<int64_t>& counts,
    int64_t visited, const std::vector<std::string>& issues)
{
    Owned root(plist_new_dict());
    plist_t list = plist_new_array();
    for (const auto* s : snapshots)
        plist_array_append_item(list, encodeSnapshot(*s));
    set(root.get(), "snapshots", list);
    plist_t countList = plist_new_array();
    for (int64_t c : counts)
        plist_array_append_item(countList, number(c));
    set(root.get(), "counts", countList);
    set(root.get(), "visited", number(visited));
    set(root.get(), "issues", textArray(issues));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    // The buffer stays null when serialising fails; throwing here keeps an empty envelope from
    // being returned as if it were a result.
    if (!bin)
        throw EnvelopeError("The result envelope could not be encoded.");
    // The bytes are copied by length, since binary data contains zeros, and libplist's buffer is
    // then given back through its own free function.
    std::string out(bin, length);
    plist_to_bin_free(bin);
    return out;
}

Envelope decodeEnvelope(const char* data, size_t size)
{
    // plist_from_bin takes a 32-bit length, so a larger size would be silently cut by the cast; it
    // is refused up front, as is empty input.
    if (size == 0 || size > UINT32_MAX)
        throw EnvelopeError("The result envelope is not a property list.");
    plist_t parsed = nullptr;
    plist_from_bin(data, static_cast<uint32_t>(size), &parsed);
    if (!parsed)
        throw EnvelopeError("The result envelope is not a property list.");
    // Taking ownership before the first check means the tree is freed on whichever exception the
    // decoders throw. Nothing in the returned Envelope points into it.
    Owned root(parsed);
    expect(root.get(), PLIST_DICT, "envelope");
    Envelope e;
    plist_t snapshots = item(root.get(), "snapshots");
    expect(snapshots, PLIST_ARRAY, "snapshots");
    for (uint32_t i = 0; i < plist_array_get_size(snapshots); ++i)
        e.snapshots.push_back(decodeSnapshot(plist_array_get_item(snapshots, i)));
    plist_t counts = item(root.get(), "counts");
    expect(counts, PLIST_ARRAY, "counts");
    for (uint32_t i = 0; i < plist_array_get_size(counts); ++i) {
        plist_t c = plist_array_get_item(counts, i);
        expect(c, PLIST_UINT, "counts");
        uint64_t v = 0;
        plist_get_uint_val(c, &v);
        e.counts.push_back(static_cast<int64_t>(v));
    }
    e.visited = readSigned(root.get(), "visited");
    e.issues = readTextArray(root.get(), "issues");
    return e;
}

} // namespace tarnel::AdminLensScan
