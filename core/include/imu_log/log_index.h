// A log's index: where the reader's scan stands every so many accepted frames, and the time
// stamps there, so that a range of frames or of time stamps is read from the blocks that hold it
// instead of from the log's start.
//
// build_log_index scans a log once as a reader reads it (with room for the frames its size can
// hold, as survey_log does) and, every `block_frames` accepted frames, starts a block: the frame
// number of its first frame (counting accepted frames from 0), the log offset where that frame
// starts, and the unwrapped time stamp there (time_stamps.h); each block also keeps the smallest
// and largest unwrapped stamp of its frames. An accepted frame's start is a candidate boundary
// (frame_scanner.h): a scan started there with a fresh scanner accepts exactly the frames the
// whole scan accepts from there on, which is what makes a block a place to start reading.
// Blocks carry their own first frame number, so that indexes of adjacent stretches of a log,
// built apart, join by appending (append_log_index) without re-blocking.
//
// An index describes one log at one size and one layout; it is saved to, and loaded from, a
// small file the caller names (a fixed header and 40 bytes a block, little-endian whatever the
// host; index_file.cpp holds the layout). Loading checks the header and every count against the
// file's size, never trusting it. The index's memory is its blocks; release_log_index frees them.
//
// An index is input from wherever the caller got it, and most of what it says cannot be checked
// without reading the blocks it lets a read skip: a block left out because its stamp bounds miss
// a range, or the frames past a lowered count, would change an answer unseen. So a built index is
// sealed: its checksum is a hash of every other field and block and of the log's identity (its
// size and its first and last INDEX_MARK_BYTES bytes). Every read through an index holds the
// seal to the index and to the log (index_seal_holds) and refuses an index whose seal does not
// hold, whatever was edited and however plausible the edit; an unsealed index (a checksum of 0)
// never holds.
//
// Every face shows an index as the same eleven fields (INDEX_FIELDS: a MATLAB struct's fields, a
// Python dict's keys and LogIndex's attributes) and its blocks as a B x 5 int64 matrix
// (INDEX_BLOCK_COLUMNS); a face converts field by field from the table, by kind, so that a field
// is named once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_scanner.h"

namespace imu_log {

// Frames per block by default: a read of a range starts at most this many frames before it,
// and a 4 GB log of short frames still has an index of a few megabytes.
constexpr int64_t INDEX_BLOCK_FRAMES = 4096;
constexpr size_t INDEX_READER_NAME = 32;  // room for a reader's name, NUL included

struct IndexBlock {
    int64_t first_frame;  // frame number of the block's first frame
    int64_t offset;       // log offset where that frame starts
    int64_t first_stamp;  // its unwrapped time stamp (0 for a format without stamps)
    int64_t smallest;     // the smallest and largest unwrapped stamps of the block's frames
    int64_t largest;
};

struct LogIndex {
    char reader[INDEX_READER_NAME];  // the reader and IMU count the index was built for
    int imu_count;                   // -1 for a reader that takes none
    int64_t frame_length;
    int64_t log_size;  // the log's size when it was indexed
    int64_t frames;    // frames a whole read accepts
    int64_t marks;     // rejected candidates of a whole read
    int64_t tail_bytes;
    bool has_stamps;
    int64_t block_frames;
    IndexBlock *blocks;  // block_count blocks in file order
    int64_t block_count;
    int64_t block_capacity;
    uint64_t checksum;  // the seal (seal_log_index); 0 for an index not sealed
};

// Bytes at either end of a log that its identity in a seal is made of: a foreign log of the same
// size is told by its first frames and its last, at the cost of two small reads a call.
constexpr int64_t INDEX_MARK_BYTES = 4096;

struct IndexOutcome {
    bool opened;  // false: the path names no readable file
    int error;    // 0, or the errno of a failed read or allocation
};

// Builds the index of `path` for frames of `frame_length` bytes into `index` (which it resets;
// release it afterwards whatever the outcome). `has_stamps`: frame bytes 4 to 7 are a time
// stamp. `reader` and `imu_count` are recorded to be checked against later calls.
//
// On up to `threads` threads (0: every usable CPU), in chunks of `chunk_bytes` (0:
// chunk_bytes_for's choice), the index is built in two passes over the chunks: one that finds
// where the whole scan enters each chunk, with the frame number and the stamp count there, and
// one that blocks each chunk from that entry. The index is the one scan's, every block field
// alike. One thread or a log too short for two chunks: the one scan. The index comes sealed.
IndexOutcome build_log_index(const char *path, size_t frame_length, bool has_stamps,
                             int64_t block_frames, const char *reader, int imu_count,
                             LogIndex &index, unsigned threads = 1, int64_t chunk_bytes = 0);

void release_log_index(LogIndex &index);

// `later`, the index of the stretch right after `earlier`'s, its frame numbers counted from its
// own start and its stamps unwrapped from its own first one, appended to `earlier`: frame
// numbers move on by earlier's frames, and stamps by `stamp_shift` (the whole count at later's
// first frame less later's own); offsets are taken as they are, as a chunk's scan counts them
// from the log's start. False when memory runs out; earlier is then as it was. The joined index
// is not sealed: seal it for the log it now describes before reading through it.
bool append_log_index(LogIndex &earlier, const LogIndex &later, int64_t stamp_shift);

// The block that holds frame `frame` (0 <= frame < frames); -1 outside.
int64_t block_of_frame(const LogIndex &index, int64_t frame);

// Frames in block `b`.
int64_t block_frame_count(const LogIndex &index, int64_t b);

// Whether `index` was built for this reader, IMU count and log size.
bool index_fits(const LogIndex &index, const char *reader, int imu_count, int64_t log_size);

// Whether the counts and blocks hold together as build_log_index makes them (block frame
// numbers from 0 and rising, offsets inside the log, stamps within each block's bounds), so
// that an index from elsewhere (a file, a host's struct) is never trusted further.
bool index_is_consistent(const LogIndex &index);

// Seals `index` for the log `path` names (its checksum, from its fields, its blocks and the log's
// identity). 0, or the errno of a log that cannot be opened or read.
int seal_log_index(LogIndex &index, const char *path);

// Whether `index`'s seal holds: it is the one seal_log_index gives the index as it is now for the
// log `path` names as it is now. False for an unsealed index, an edited one, another log's, and a
// log that cannot be read.
bool index_seal_holds(const LogIndex &index, const char *path);

// The index's fields, in the order every face shows them. The saved form holds the whole-number
// ones (IMU_COUNT, COUNT, FLAG) in the same order, then the block count.
enum class IndexFieldKind {
    READER,     // text: the reader's name
    IMU_COUNT,  // a whole number 0 to 255, or none: -1 here, [] in MATLAB, None in Python
    COUNT,      // a whole number (int64_t)
    FLAG,       // true or false: 1 or 0 here
    BLOCKS,     // block_count x INDEX_BLOCK_COLUMNS int64_t, a row a block
    CHECKSUM,   // text: the seal as INDEX_CHECKSUM_DIGITS hexadecimal digits (a host's numbers
                // need not hold 64 bits)
};

struct IndexField {
    const char *name;
    IndexFieldKind kind;
};

constexpr int INDEX_FIELD_COUNT = 11;
constexpr size_t INDEX_CHECKSUM_DIGITS = 16;
extern const IndexField INDEX_FIELDS[INDEX_FIELD_COUNT];

// The columns of the blocks' matrix: IndexBlock's fields, in its order.
constexpr int INDEX_BLOCK_COLUMNS = 5;
extern const char *const INDEX_BLOCK_COLUMN_NAMES[INDEX_BLOCK_COLUMNS];

// The value of field `field` (a position in INDEX_FIELDS) of kind IMU_COUNT, COUNT or FLAG; 0
// for the other kinds and for a position outside the table.
int64_t index_field_value(const LogIndex &index, int field);

// Sets field `field` of kind IMU_COUNT, COUNT or FLAG. False, the index unchanged, when `value`
// does not fit the field (an IMU count outside -1 to 255, a flag other than 0 or 1) or the field
// is of another kind. Counts are taken as they are: index_is_consistent judges them.
bool set_index_field_value(LogIndex &index, int field, int64_t value);

// Sets the reader's name from `length` bytes; false, the index unchanged, when they hold a NUL or
// do not fit (INDEX_READER_NAME - 1 bytes at most).
bool set_index_reader(LogIndex &index, const char *name, size_t length);

// The checksum as INDEX_CHECKSUM_DIGITS lowercase hexadecimal digits and a NUL, into `text`.
void index_checksum_text(const LogIndex &index, char text[INDEX_CHECKSUM_DIGITS + 1]);

// Sets the checksum from `length` characters; false, the index unchanged, unless they are
// exactly INDEX_CHECKSUM_DIGITS hexadecimal digits (either case).
bool set_index_checksum_text(LogIndex &index, const char *text, size_t length);

// Column `column` (a position in INDEX_BLOCK_COLUMN_NAMES) of a block; 0 outside the table.
int64_t index_block_value(const IndexBlock &block, int column);
void set_index_block_value(IndexBlock &block, int column, int64_t value);

// The index as a file: its bytes, written to `path` (created or replaced). 0, or an errno value.
int save_log_index(const LogIndex &index, const char *path);

// Reads an index saved by save_log_index. 0; ENOENT (or the open's errno) when the file cannot
// be opened; EILSEQ when it is no index or is damaged; ENOMEM; or a read's errno.
int load_log_index(const char *path, LogIndex &index);

}  // namespace imu_log
