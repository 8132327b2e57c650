// The libarchive functions the speech tool's unpacking calls, defined here and forwarded to
// libarchive, which is opened only when the first of them runs (platform/lazy_library.h), so
// starting the program does not load it and the libraries behind it. A call to a function missing
// here fails to link.
#include <archive.h>
#include <archive_entry.h>

#include "captions/archive_library.h"
#include "platform/lazy_library.h"

namespace {

// The library name every libarchive 3 release keeps.
constexpr const char* kArchive = "libarchive.so.13";

}  // namespace

// Each forwarder repeats the name, parameters and return type that the libarchive headers declare,
// so callers keep including those headers and link against these definitions. The signature here
// has to agree exactly with the header. The name given to the forwarding macro picks the real
// function, so a copied line needs its name changed in both places.
KD_ENTRY mode_t archive_entry_filetype(struct archive_entry *p0) { return KD_LAZY_FORWARD(kArchive, archive_entry_filetype)(p0); }
// Null for an entry that is not a hard link, which is how a caller tells the two apart; the
// symlink forwarder below follows the same rule.
KD_ENTRY const char *archive_entry_hardlink(struct archive_entry *p0) { return KD_LAZY_FORWARD(kArchive, archive_entry_hardlink)(p0); }
KD_ENTRY const char *archive_entry_pathname(struct archive_entry *p0) { return KD_LAZY_FORWARD(kArchive, archive_entry_pathname)(p0); }
KD_ENTRY mode_t archive_entry_perm(struct archive_entry *p0) { return KD_LAZY_FORWARD(kArchive, archive_entry_perm)(p0); }
// Returning a void expression from a void function is legal C++, so the setters can use the same
// body shape as the functions with a result.
KD_ENTRY void archive_entry_set_pathname(struct archive_entry *p0, const char *p1) { return KD_LAZY_FORWARD(kArchive, archive_entry_set_pathname)(p0, p1); }
KD_ENTRY void archive_entry_set_perm(struct archive_entry *p0, mode_t p1) { return KD_LAZY_FORWARD(kArchive, archive_entry_set_perm)(p0, p1); }
KD_ENTRY la_int64_t archive_entry_size(struct archive_entry *p0) { return KD_LAZY_FORWARD(kArchive, archive_entry_size)(p0); }
KD_ENTRY const char *archive_entry_symlink(struct archive_entry *p0) { return KD_LAZY_FORWARD(kArchive, archive_entry_symlink)(p0); }
// The block pointer handed back through buff refers to libarchive's own memory and holds only
// until the next read on the same archive. The offset matters as well, because a sparse entry can
// skip ranges between blocks.
KD_ENTRY int archive_read_data_block(struct archive *a, const void **buff, size_t *size, la_int64_t *offset) { return KD_LAZY_FORWARD(kArchive, archive_read_data_block)(a, buff, size, offset); }
KD_ENTRY int archive_read_free(struct archive *p0) { return KD_LAZY_FORWARD(kArchive, archive_read_free)(p0); }
KD_ENTRY struct archive *archive_read_new(void) { return KD_LAZY_FORWARD(kArchive, archive_read_new)(); }
// The entry stored through p1 belongs to the reader and is reused by the next header call, so it
// must not be freed or kept.
KD_ENTRY int archive_read_next_header(struct archive *p0, struct archive_entry **p1) { return KD_LAZY_FORWARD(kArchive, archive_read_next_header)(p0, p1); }
KD_ENTRY int archive_read_open_filename(struct archive *p0, const char *_filename, size_t _block_size) { return KD_LAZY_FORWARD(kArchive, archive_read_open_filename)(p0, _filename, _block_size); }
KD_ENTRY int archive_read_support_format_zip(struct archive *p0) { return KD_LAZY_FORWARD(kArchive, archive_read_support_format_zip)(p0); }
KD_ENTRY int archive_write_close(struct archive *p0) { return KD_LAZY_FORWARD(kArchive, archive_write_close)(p0); }
KD_ENTRY la_ssize_t archive_write_data_block(struct archive *p0, const void *p1, size_t p2, la_int64_t p3) { return KD_LAZY_FORWARD(kArchive, archive_write_data_block)(p0, p1, p2, p3); }
KD_ENTRY struct archive *archive_write_disk_new(void) { return KD_LAZY_FORWARD(kArchive, archive_write_disk_new)(); }
KD_ENTRY int archive_write_disk_set_options(struct archive *p0, int flags) { return KD_LAZY_FORWARD(kArchive, archive_write_disk_set_options)(p0, flags); }
KD_ENTRY int archive_write_finish_entry(struct archive *p0) { return KD_LAZY_FORWARD(kArchive, archive_write_finish_entry)(p0); }
KD_ENTRY int archive_write_free(struct archive *p0) { return KD_LAZY_FORWARD(kArchive, archive_write_free)(p0); }
KD_ENTRY int archive_write_header(struct archive *p0, struct archive_entry *p1) { return KD_LAZY_FORWARD(kArchive, archive_write_header)(p0, p1); }

// Checks the same kArchive name that the forwarders open, so the answer cannot be about a
// different library than the one they use.
std::string missingArchiveLibrary() { return platform::firstMissingLibrary({kArchive}); }
