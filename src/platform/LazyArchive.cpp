// libarchive's functions that the program calls, opened on first use: only an
// update that is being installed unpacks an archive.
#include "platform/LazyLibrary.h"

#include <archive.h>
#include <archive_entry.h>

namespace tarnel {
namespace {

// One handle serves all the forwarders below. As a function-local static it is built on the first
// call, once even when threads race for it.
LazyLibrary& archiveLibrary()
{
    // The 13 is the library's ABI number, which has to agree with the archive.h this is compiled
    // against.
    static LazyLibrary library("libarchive.so.13");
    return library;
}

} // namespace
} // namespace tarnel

// Each forwarder looks its function up once; without the library it answers as a
// failed call does (no archive, ARCHIVE_FATAL), which the unpacker reports.
#define TARNEL_ARCHIVE(failed, name, ...) TARNEL_FORWARD(tarnel::archiveLibrary(), failed, name, __VA_ARGS__)

extern "C" {

// These definitions take libarchive's own names with C linkage, so callers written against
// archive.h link to them unchanged.
struct archive* archive_read_new() { TARNEL_ARCHIVE(nullptr, archive_read_new); }
// A reader recognises only the compressions and formats registered on it, so these calls belong
// between archive_read_new and the open.
int archive_read_support_filter_bzip2(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_support_filter_bzip2, a); }
int archive_read_support_filter_gzip(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_support_filter_gzip, a); }
int archive_read_support_filter_xz(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_support_filter_xz, a); }
int archive_read_support_filter_zstd(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_support_filter_zstd, a); }
int archive_read_support_format_gnutar(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_support_format_gnutar, a); }
int archive_read_support_format_tar(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_support_format_tar, a); }
int archive_read_support_format_zip(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_support_format_zip, a); }
int archive_read_open_filename(struct archive* a, const char* name, size_t blockSize)
{
    TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_open_filename, a, name, blockSize);
}
// ARCHIVE_EOF is 1 and ARCHIVE_FATAL is -30, so a library that did not load is not mistaken for
// the end of the archive.
int archive_read_next_header(struct archive* a, struct archive_entry** entry)
{
    TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_next_header, a, entry);
}
// The block belongs to the reader and holds only until the next read from it. The offset places it
// in the file, since sparse entries leave gaps.
int archive_read_data_block(struct archive* a, const void** block, size_t* size, la_int64_t* offset)
{
    TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_data_block, a, block, size, offset);
}
int archive_read_free(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_read_free, a); }
// The fallback is a literal that needs no archive, so it can be shown even after archive_read_new
// returned null.
const char* archive_error_string(struct archive* a) { TARNEL_ARCHIVE("the archive library could not be loaded", archive_error_string, a); }

struct archive* archive_write_disk_new() { TARNEL_ARCHIVE(nullptr, archive_write_disk_new); }
int archive_write_disk_set_options(struct archive* a, int flags) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_write_disk_set_options, a, flags); }
int archive_write_header(struct archive* a, struct archive_entry* entry) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_write_header, a, entry); }
// The result type is signed, so the fallback stays below zero and cannot pass for a byte count.
la_ssize_t archive_write_data_block(struct archive* a, const void* data, size_t size, la_int64_t offset)
{
    TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_write_data_block, a, data, size, offset);
}
int archive_write_finish_entry(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_write_finish_entry, a); }
// The disk writer puts off some directory permissions and times until here, so that files can
// still be written inside those directories.
int archive_write_close(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_write_close, a); }
int archive_write_free(struct archive* a) { TARNEL_ARCHIVE(ARCHIVE_FATAL, archive_write_free, a); }

// An entry exists only once the library made it, so it is loaded by then.
__LA_MODE_T archive_entry_filetype(struct archive_entry* e) { TARNEL_ARCHIVE(0, archive_entry_filetype, e); }
__LA_MODE_T archive_entry_mode(struct archive_entry* e) { TARNEL_ARCHIVE(0, archive_entry_mode, e); }
const char* archive_entry_pathname(struct archive_entry* e) { TARNEL_ARCHIVE(nullptr, archive_entry_pathname, e); }
// Null is also the normal answer for an entry that is not a hard link.
const char* archive_entry_hardlink(struct archive_entry* e) { TARNEL_ARCHIVE(nullptr, archive_entry_hardlink, e); }
const char* archive_entry_symlink(struct archive_entry* e) { TARNEL_ARCHIVE(nullptr, archive_entry_symlink, e); }
la_int64_t archive_entry_size(struct archive_entry* e) { TARNEL_ARCHIVE(0, archive_entry_size, e); }
// An unset size reads as 0 too, so this is what tells an empty file from one of unknown size.
int archive_entry_size_is_set(struct archive_entry* e) { TARNEL_ARCHIVE(0, archive_entry_size_is_set, e); }
void archive_entry_set_pathname(struct archive_entry* e, const char* path)
{
    // Taking the type from the header's declaration keeps the pointer's signature in step with
    // archive_entry.h.
    static auto* const real = tarnel::archiveLibrary().function<decltype(archive_entry_set_pathname)>("archive_entry_set_pathname");
    // With nothing to return, a failed lookup leaves the entry's path as it was.
    if (real)
        real(e, path);
}

} // extern "C"
