// The index as a file (save_log_index, load_log_index of log_index.h): a fixed header and 40
// bytes a block, every number little-endian whatever the host, so that an index saved on one
// machine loads on any other.
//
//   offset  bytes  what
//        0      8  magic "IMULOGIX"
//        8      4  version, uint32 (2; 1 had no checksum)
//       12     32  the reader's name, NUL-padded; the last byte is always NUL
//       44     72  nine int64: the whole-number fields of INDEX_FIELDS in the table's order
//                  (imu_count, -1 for none; frame_length; bytes, the log's size; frames; marks;
//                  tail_bytes; has_time_stamps, 0 or 1; block_frames), then the block count
//      116      8  the checksum, uint64 (the seal of log_index.h; 0 for an index not sealed)
//      124   40 B  the B blocks in file order, five int64 each in INDEX_BLOCK_COLUMN_NAMES'
//                  order (first_frame, offset, first_stamp, smallest, largest)
//
// A change to the table of fields or columns is a change of this layout, and needs a new
// version; the unit tests hold a saved index to its bytes.
//
// Loading trusts nothing in the file: the header's counts must be ones an index we build can
// have, the file's size must be exactly the header and its blocks (checked before any block is
// allocated, so that a damaged count never asks for memory the file cannot fill), and the
// blocks must hold together (index_is_consistent). Anything else is EILSEQ, and leaves the index
// empty. The checksum is loaded as it is: whether it holds is known only with the log, where the
// index is used. A version-1 file is EILSEQ too: it carries no seal, and is built again.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imu_log/log_file.h"
#include "imu_log/log_index.h"

namespace imu_log {

namespace {

const uint8_t INDEX_MAGIC[8] = {'I', 'M', 'U', 'L', 'O', 'G', 'I', 'X'};
constexpr uint32_t INDEX_VERSION = 2;
constexpr size_t NAME_AT = 12;
constexpr size_t NUMBERS_AT = NAME_AT + INDEX_READER_NAME;
constexpr size_t HEADER_NUMBERS = 9;  // the whole-number fields and the block count
constexpr size_t CHECKSUM_AT = NUMBERS_AT + 8 * HEADER_NUMBERS;
constexpr size_t HEADER_BYTES = CHECKSUM_AT + 8;
constexpr size_t BLOCK_BYTES = 8 * INDEX_BLOCK_COLUMNS;
static_assert(HEADER_BYTES == 124 && BLOCK_BYTES == 40, "the saved layout is fixed");

bool is_whole_number_field(int field) {
    const IndexFieldKind kind = INDEX_FIELDS[field].kind;
    return kind == IndexFieldKind::IMU_COUNT || kind == IndexFieldKind::COUNT ||
           kind == IndexFieldKind::FLAG;
}

void put_u32(uint8_t *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

void put_i64(uint8_t *out, int64_t value) {
    const uint64_t v = uint64_t(value);
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint32_t get_u32(const uint8_t *in) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

int64_t get_i64(const uint8_t *in) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return int64_t(v);
}

int write_all(FILE *file, const uint8_t *bytes, size_t count) {
    errno = 0;
    if (std::fwrite(bytes, 1, count, file) == count) return 0;
    return errno != 0 ? errno : EIO;
}

int read_all(FILE *file, uint8_t *bytes, size_t count) {
    errno = 0;
    if (std::fread(bytes, 1, count, file) == count) return 0;
    if (std::ferror(file)) return errno != 0 ? errno : EIO;
    return EILSEQ;  // too short: not an index, or a damaged one
}

void put_header(const LogIndex &index, uint8_t header[HEADER_BYTES]) {
    std::memcpy(header, INDEX_MAGIC, 8);
    put_u32(header + 8, INDEX_VERSION);
    std::memcpy(header + NAME_AT, index.reader, INDEX_READER_NAME);
    header[NAME_AT + INDEX_READER_NAME - 1] = 0;
    uint8_t *number = header + NUMBERS_AT;
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f) {
        if (!is_whole_number_field(f)) continue;
        put_i64(number, index_field_value(index, f));
        number += 8;
    }
    put_i64(number, index.block_count);
    put_i64(header + CHECKSUM_AT, int64_t(index.checksum));
}

// The header's fields into `index`; false when it is no index's header.
bool get_header(const uint8_t header[HEADER_BYTES], LogIndex &index) {
    if (std::memcmp(header, INDEX_MAGIC, 8) != 0 || get_u32(header + 8) != INDEX_VERSION)
        return false;
    std::memcpy(index.reader, header + NAME_AT, INDEX_READER_NAME);
    const uint8_t *number = header + NUMBERS_AT;
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f) {
        if (!is_whole_number_field(f)) continue;
        if (!set_index_field_value(index, f, get_i64(number))) return false;
        number += 8;
    }
    index.block_count = get_i64(number);
    index.checksum = uint64_t(get_i64(header + CHECKSUM_AT));
    return true;
}

// The counts of a loaded header that any index we write has, its blocks exactly the rest of
// the file.
bool header_is_sane(const LogIndex &index, int64_t file_size) {
    if (index.reader[INDEX_READER_NAME - 1] != '\0') return false;
    if (index.frame_length < int64_t(MIN_FRAME_LENGTH) || index.log_size < 0) return false;
    if (index.frames < 0 || index.marks < 0 || index.tail_bytes < 0) return false;
    if (index.block_frames < 1 || index.block_count < 0) return false;
    if (index.frames > frame_capacity(index.log_size, size_t(index.frame_length))) return false;
    const int64_t blocks = index.frames == 0 ? 0 : (index.frames - 1) / index.block_frames + 1;
    if (index.block_count > blocks) return false;
    const int64_t body = file_size - int64_t(HEADER_BYTES);
    return body >= 0 && body / int64_t(BLOCK_BYTES) == index.block_count &&
           body % int64_t(BLOCK_BYTES) == 0;
}

// Room for exactly the header's blocks, which header_is_sane has held to the file's size.
bool allocate_blocks(LogIndex &index) {
    if (index.block_count == 0) return true;
    if (uint64_t(index.block_count) > SIZE_MAX / sizeof(IndexBlock)) return false;
    index.blocks =
        static_cast<IndexBlock *>(std::malloc(size_t(index.block_count) * sizeof(IndexBlock)));
    if (!index.blocks) return false;
    index.block_capacity = index.block_count;
    return true;
}

}  // namespace

int save_log_index(const LogIndex &index, const char *path) {
    FILE *file = create_file(path);
    if (!file) return errno != 0 ? errno : EACCES;
    uint8_t header[HEADER_BYTES] = {};
    put_header(index, header);
    int error = write_all(file, header, HEADER_BYTES);
    for (int64_t b = 0; b < index.block_count && error == 0; ++b) {
        uint8_t bytes[BLOCK_BYTES];
        for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c)
            put_i64(bytes + 8 * c, index_block_value(index.blocks[b], c));
        error = write_all(file, bytes, BLOCK_BYTES);
    }
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

int load_log_index(const char *path, LogIndex &index) {
    release_log_index(index);
    index = LogIndex{};
    LogFile log = open_log(path);
    if (!log.file) return ENOENT;
    uint8_t header[HEADER_BYTES];
    int error = read_all(log.file, header, HEADER_BYTES);
    if (error == 0 && (!get_header(header, index) || !header_is_sane(index, log.size)))
        error = EILSEQ;
    if (error == 0 && !allocate_blocks(index)) error = ENOMEM;
    for (int64_t b = 0; b < index.block_count && error == 0; ++b) {
        uint8_t bytes[BLOCK_BYTES];
        error = read_all(log.file, bytes, BLOCK_BYTES);
        if (error != 0) break;
        for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c)
            set_index_block_value(index.blocks[b], c, get_i64(bytes + 8 * c));
    }
    close_log(log);
    if (error == 0 && !index_is_consistent(index)) error = EILSEQ;
    if (error != 0) {
        release_log_index(index);
        index.block_count = 0;
    }
    return error;
}

}  // namespace imu_log
