// The index's fields as the faces convert them (INDEX_FIELDS, get and set by position), and its
// saved form byte for byte: a change to the table is a change to the file, and shows here.
#include "imu_log/log_index.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "test_support.h"

using namespace imu_log;

namespace {

// Pins down the index's field table, its accessors by position, and its saved bytes, using one
// small index built by hand. The expected file is put together from little-endian pieces without
// calling the saving code, so saving is compared with it and loading has to bring the same values
// back. The damaged files are copies of those bytes with a single change each. Field positions,
// column order and byte offsets are written out as numbers, so they have to move along with any
// change to the table or the layout.
Bytes le32(uint32_t v) {
    return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes le64(int64_t value) {
    // The shift works on the unsigned value, so a negative number gives its two's complement
    // bytes: -1 becomes eight bytes of 0xFF.
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i) bytes[size_t(i)] = uint8_t(uint64_t(value) >> (8 * i));
    return bytes;
}

Bytes name_field(const char *name) {
    Bytes bytes(INDEX_READER_NAME, 0);
    // The terminating NUL is not copied; the zeros already in the field supply it, which requires
    // a name shorter than INDEX_READER_NAME.
    std::memcpy(bytes.data(), name, std::strlen(name));
    return bytes;
}

Bytes file_bytes(const std::string &path) {
    FILE *file = open_file(path, "rb");
    // Reads at most 4096 bytes, then shrinks to what was really there, so an index saved with
    // extra bytes still differs in length from the expected one.
    Bytes bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// A small index of a 200-byte log of 62-byte frames, three of them in two blocks.
struct SmallIndex {
    // The values are first frame, offset, first stamp, smallest and largest stamp. The second
    // block starts at frame 2, byte 2 * 62 = 124, and holds only one frame, so its three stamps
    // are all 15.
    IndexBlock blocks[2] = {{0, 0, 10, 10, 12}, {2, 124, 15, 15, 15}};
    LogIndex index = {};
    SmallIndex() {
        std::strcpy(index.reader, "record14_scan");
        index.imu_count = -1;
        index.frame_length = 62;
        index.log_size = 200;
        index.frames = 3;
        index.marks = 1;
        // The bytes left after the frames: 200 - 3 * 62 = 14. The numbers must agree with each
        // other, because loading refuses an index that contradicts itself.
        index.tail_bytes = 14;
        index.has_stamps = true;
        index.block_frames = 2;
        // The index points into this same object. It must not outlive it, copies of the index
        // share these blocks, and none of them may be given to release_log_index.
        index.blocks = blocks;
        index.block_count = 2;
        index.block_capacity = 2;
        index.checksum = 0x0123456789abcdefull;
    }
};

// The saved layout of index_file.cpp: magic, version, name, the nine numbers, the checksum, the
// blocks.
const Bytes SAVED_SMALL_INDEX = concat({
    Bytes{'I', 'M', 'U', 'L', 'O', 'G', 'I', 'X'}, le32(2), name_field("record14_scan"),
    le64(-1), le64(62), le64(200), le64(3), le64(1), le64(14), le64(1), le64(2), le64(2),
    le64(0x0123456789abcdefll),
    le64(0), le64(0), le64(10), le64(10), le64(12),
    le64(2), le64(124), le64(15), le64(15), le64(15),
});

TEST(IndexFields, TheTableEveryFaceShows) {
    struct Expected {
        const char *name;
        IndexFieldKind kind;
    } expected[INDEX_FIELD_COUNT] = {
        {"reader", IndexFieldKind::READER},      {"imu_count", IndexFieldKind::IMU_COUNT},
        {"frame_length", IndexFieldKind::COUNT}, {"bytes", IndexFieldKind::COUNT},
        {"frames", IndexFieldKind::COUNT},       {"marks", IndexFieldKind::COUNT},
        {"tail_bytes", IndexFieldKind::COUNT},   {"has_time_stamps", IndexFieldKind::FLAG},
        {"block_frames", IndexFieldKind::COUNT}, {"blocks", IndexFieldKind::BLOCKS},
        {"checksum", IndexFieldKind::CHECKSUM},
    };
    // The array has INDEX_FIELD_COUNT entries. A field added to the table leaves a null name at
    // the end here, which fails the comparison; a field removed leaves too many initialisers,
    // which does not compile.
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f) {
        EXPECT_STREQ(INDEX_FIELDS[f].name, expected[f].name);
        EXPECT_EQ(INDEX_FIELDS[f].kind, expected[f].kind) << expected[f].name;
    }
    const char *const columns[] = {"first_frame", "offset", "first_stamp", "smallest", "largest"};
    for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c)
        EXPECT_STREQ(INDEX_BLOCK_COLUMN_NAMES[c], columns[c]);
}

TEST(IndexFields, EachFieldByPositionAndWhatDoesNotFitIt) {
    SmallIndex small;
    // The reader, the blocks and the checksum, at positions 0, 9 and 10, are not plain numbers and
    // read as 0 by position.
    const int64_t values[INDEX_FIELD_COUNT] = {0, -1, 62, 200, 3, 1, 14, 1, 2, 0, 0};
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        EXPECT_EQ(index_field_value(small.index, f), values[f]) << INDEX_FIELDS[f].name;
    // Positions just outside the table, on either side, read as 0 too.
    EXPECT_EQ(index_field_value(small.index, -1), 0);
    EXPECT_EQ(index_field_value(small.index, INDEX_FIELD_COUNT), 0);

    struct Case {
        int field;
        int64_t value;
        bool fits;
    };
    // Position 1 is the IMU count, from -1 to 255; position 7 is a flag, 0 or 1; positions 0, 9,
    // 10 and -1 cannot be set as numbers at all.
    const Case cases[] = {
        {1, -1, true},   {1, 0, true},    {1, 255, true},   {1, 256, false}, {1, -2, false},
        {7, 0, true},    {7, 1, true},    {7, 2, false},    {7, -1, false},  {3, INT64_MAX, true},
        {5, -7, true},   // a count is taken as it is: index_is_consistent judges it
        {0, 1, false},   {9, 1, false},   {10, 1, false},   {-1, 1, false},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh copy, so a refused value can be shown to leave the field
        // as it was.
        LogIndex index = small.index;
        const int64_t before = index_field_value(index, c.field);
        EXPECT_EQ(set_index_field_value(index, c.field, c.value), c.fits)
            << "field " << c.field << " = " << c.value;
        EXPECT_EQ(index_field_value(index, c.field), c.fits ? c.value : before)
            << "field " << c.field << " = " << c.value;
    }

    LogIndex index = small.index;
    EXPECT_TRUE(set_index_reader(index, "single_float_scan", 17));
    EXPECT_STREQ(index.reader, "single_float_scan");
    // The longest name is one character shorter than the field, which leaves room for its NUL.
    const std::string longest(INDEX_READER_NAME - 1, 'r');
    EXPECT_TRUE(set_index_reader(index, longest.data(), longest.size()));
    EXPECT_EQ(std::string(index.reader), longest);
    const std::string too_long(INDEX_READER_NAME, 'r');
    EXPECT_FALSE(set_index_reader(index, too_long.data(), too_long.size()));
    // A NUL inside the name is refused, since the stored text would end there and read back as
    // just "a".
    EXPECT_FALSE(set_index_reader(index, "a\0b", 3));
    EXPECT_EQ(std::string(index.reader), longest);
    // A null pointer with length 0 is a valid empty name and clears the one stored before.
    EXPECT_TRUE(set_index_reader(index, nullptr, 0));
    EXPECT_STREQ(index.reader, "");

    // The checksum as text, both ways; anything but 16 hexadecimal digits leaves it.
    char text[INDEX_CHECKSUM_DIGITS + 1];
    index_checksum_text(small.index, text);
    // The leading zero is kept, so the text always has 16 digits; it is written in lower case,
    // while upper case is accepted on the way back.
    EXPECT_STREQ(text, "0123456789abcdef");
    EXPECT_TRUE(set_index_checksum_text(index, "FEDCBA9876543210", 16));
    EXPECT_EQ(index.checksum, 0xfedcba9876543210ull);
    // One digit short, one too many, and a letter past f. The last two have the right length but
    // start with a space and a sign, which strtoull would accept.
    for (const char *bad : {"fedcba987654321", "fedcba98765432100", "fedcba987654321g",
                            " edcba9876543210", "-edcba9876543210"})
        EXPECT_FALSE(set_index_checksum_text(index, bad, std::strlen(bad))) << bad;
    EXPECT_EQ(index.checksum, 0xfedcba9876543210ull);

    IndexBlock block = small.blocks[1];
    const int64_t columns[INDEX_BLOCK_COLUMNS] = {2, 124, 15, 15, 15};
    // Each column is read before it is written, so a write that spilled into a later column would
    // be caught when the loop gets there.
    for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c) {
        EXPECT_EQ(index_block_value(block, c), columns[c]);
        set_index_block_value(block, c, 100 + c);
    }
    EXPECT_EQ(block.first_frame, 100);
    EXPECT_EQ(block.largest, 104);
    set_index_block_value(block, INDEX_BLOCK_COLUMNS, 7);  // outside: nothing
    EXPECT_EQ(index_block_value(block, INDEX_BLOCK_COLUMNS), 0);
    EXPECT_EQ(block.largest, 104);
}

TEST(IndexFile, SavesTheLayoutByteForByteAndLoadsItBack) {
    SmallIndex small;
    const std::string path = temp_file_with({});
    ASSERT_EQ(save_log_index(small.index, path.c_str()), 0);
    EXPECT_EQ(file_bytes(path), SAVED_SMALL_INDEX);
    LogIndex loaded = {};
    ASSERT_EQ(load_log_index(path.c_str(), loaded), 0);
    // Reader and blocks read as 0 by position, so this loop says nothing about them; they are
    // compared separately below.
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        EXPECT_EQ(index_field_value(loaded, f), index_field_value(small.index, f))
            << INDEX_FIELDS[f].name;
    EXPECT_STREQ(loaded.reader, "record14_scan");
    // Must stop the test on failure, because the loop below indexes two blocks.
    ASSERT_EQ(loaded.block_count, 2);
    for (int64_t b = 0; b < 2; ++b)
        for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c)
            EXPECT_EQ(index_block_value(loaded.blocks[b], c),
                      index_block_value(small.blocks[b], c));
    // Loading allocated these blocks, so they are released here; those of `small` are its own
    // members and are not.
    release_log_index(loaded);
    remove_file(path);
}

// The saved small index with one thing changed: none of them is an index.
TEST(IndexFile, RefusesDamagedFiles) {
    // The numbers follow 8 bytes of magic, 4 of version and the name. Number k is at numbers + 8 *
    // k, so the flag, the seventh, is at numbers + 48. A block is five 8-byte columns, which puts
    // the last one 40 bytes before the end.
    const size_t numbers = 12 + INDEX_READER_NAME;  // where the nine numbers start
    const size_t last_block = SAVED_SMALL_INDEX.size() - 40;
    struct Case {
        const char *what;
        size_t at;    // where `bytes` are written
        Bytes bytes;
        int size_change;  // bytes added (a zero) or cut at the end
    };
    // The values sit just past a limit: 4 frames of 62 bytes need 248 of the log's 200, a block at
    // offset 200 begins where the log ends, and a first stamp of 16 lies outside 15..15.
    const Case cases[] = {
        {"another magic", 0, {'i'}, 0},
        {"a later version", 8, le32(3), 0},
        {"the version without a checksum", 8, le32(1), 0},
        {"a name without its NUL", 12 + INDEX_READER_NAME - 1, {'x'}, 0},
        {"an IMU count of 256", numbers, le64(256), 0},
        {"an IMU count of -2", numbers, le64(-2), 0},
        {"a flag of 2", numbers + 6 * 8, le64(2), 0},
        {"a frame length of 2", numbers + 8, le64(2), 0},
        {"more frames than the log holds", numbers + 3 * 8, le64(4), 0},
        {"negative marks", numbers + 4 * 8, le64(-1), 0},
        {"no block frames", numbers + 7 * 8, le64(0), 0},
        {"a block count of 3", numbers + 8 * 8, le64(3), 0},
        {"a block count of 1", numbers + 8 * 8, le64(1), 0},
        {"blocks out of order", last_block, le64(0), 0},
        {"a block past the log", last_block + 8, le64(200), 0},
        {"a stamp outside its block's bounds", last_block + 16, le64(16), 0},
        {"a byte more", 0, {}, 1},
        {"a byte less", 0, {}, -1},
        {"the header cut short", 0, {}, -int(SAVED_SMALL_INDEX.size()) + 50},
        {"nothing at all", 0, {}, -int(SAVED_SMALL_INDEX.size())},
    };
    for (const Case &c : cases) {
        Bytes damaged = SAVED_SMALL_INDEX;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + long(c.at));
        if (c.size_change > 0) damaged.push_back(0);
        // A negative change cuts that many bytes, so -size + 50 leaves the first 50 bytes and
        // -size leaves an empty file.
        if (c.size_change < 0) damaged.resize(damaged.size() - size_t(-c.size_change));
        const std::string path = temp_file_with(damaged);
        LogIndex loaded = {};
        // A refused file must also leave the index without blocks, so the caller has nothing to
        // release after the error.
        EXPECT_EQ(load_log_index(path.c_str(), loaded), EILSEQ) << c.what;
        EXPECT_EQ(loaded.blocks, nullptr) << c.what;
        EXPECT_EQ(loaded.block_count, 0) << c.what;
        remove_file(path);
    }
    LogIndex missing = {};
    // A file that does not exist gives the system's own error, which lets a caller tell it from a
    // damaged one.
    EXPECT_EQ(load_log_index((temp_folder() + "/no such index").c_str(), missing), ENOENT);
}

}  // namespace
