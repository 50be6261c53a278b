/*
 * Writes logs of generated frames, many of them damaged, to temporary files and checks that
 * indexing, range selection and channel summaries agree with a plain reference scan of the same
 * bytes held in memory. Stamp statistics are checked against a known run and a slow model
 * histogram, and the rounding arithmetic against double division and hand-worked values. An index,
 * statistic or summary starts out empty, is filled from a file or an array, is in some tests
 * merged with its neighbour, and is released at the end. The generators have fixed seeds, so a
 * failing case comes back on the next run.
 */
#include "imu_log/log_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "imu_log/exact_sums.h"
#include "imu_log/log_index.h"
#include "imu_log/log_summary.h"
#include "imu_log/reader_table.h"
#include "imu_log/time_stamps.h"
#include "reference_scan.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// A damaged log of `length`-byte frames whose stamps wrap past 2^32 and step back now and then:
// stray bytes, false headers and hit checksums between frames, as a real log has them.
Bytes stamped_log(size_t length, uint32_t seed, int frames) {
    // Nine equally likely picks, three of which do damage, so about a third of the frames are
    // affected. The modulus where the table is read must stay equal to its size.
    static const Damage DAMAGE[] = {Damage::HIT_CHECKSUM, Damage::FALSE_HEADER,
                                    Damage::STRAY_BYTE,   Damage::NONE,
                                    Damage::NONE,         Damage::NONE,
                                    Damage::NONE,         Damage::NONE,
                                    Damage::NONE};
    std::mt19937 random(seed);
    Bytes log;
    // For 300 frames the start lies 4000 below the top of the 32-bit range. At the usual step of
    // about 40 the wrap then falls near frame 100, which leaves plenty of frames on both sides of
    // it.
    uint32_t stamp = 0xFFFFFFFFu - 40u * uint32_t(frames / 3);
    for (int i = 0; i < frames; ++i) {
        Bytes body(length - 3);
        for (auto &b : body) b = uint8_t(random());
        // A step back of 0 to 89 is held as its two's complement: -5 becomes 0xFFFFFFFB, and
        // adding that to the unsigned stamp takes 5 away modulo 2^32. Other steps are 40 to 42,
        // and about one in 17 is replaced by a jump of 200 on the next line.
        const uint32_t step = random() % 11 == 0 ? uint32_t(-int32_t(random() % 90)) : 40 + random() % 3;
        stamp += random() % 17 == 0 ? 200 : step;
        // The stamp takes body bytes 3 to 6. A body is three bytes shorter than its frame, so 10
        // is the smallest frame length with room for it: 7 body bytes, the last four being the
        // stamp.
        if (length >= 10) put_be32(body, 3, stamp);
        if (length == 34) {
            // Finite values of a sensor at rest, so that float statistics have something to hold.
            std::normal_distribution<float> reading(9.81f, 0.05f);
            put_float_readings(body, random, reading);
        }
        append_damaged(log, make_frame(length, body), DAMAGE[random() % 9], random);
    }
    log.insert(log.end(), {0xAA, 1, 2});  // a cut tail
    return log;
}

// One unwrap state runs through the frames in file order, because a 32-bit stamp alone does not
// tell how often the counter has wrapped. The result has one entry per frame found and is indexed
// by frame number. Callers also run it for readers without time stamps and then leave the values
// unused.
std::vector<int64_t> unwrapped_stamps(const Reference &whole) {
    std::vector<int64_t> stamps;
    StampUnwrap unwrap = {};
    for (const auto &frame : whole.frames) stamps.push_back(unwrap_next(unwrap, frame_time_stamp(frame.data())));
    return stamps;
}

// Parallel lists in which entry k of each describes the same frame. Where the scan passes no
// stamps a 0 is stored, so the lists keep equal lengths and compare with an expectation filled the
// same way.
struct Picked {
    std::vector<int64_t> numbers, offsets, stamps;
    std::vector<Bytes> frames;
};

// Runs one selection and gathers what it delivers, in order of delivery. The error and the frame
// count go to `outcome`, which must not be null; the tests for a mismatched index look at that
// alone and drop the lists.
Picked pick(const char *path, size_t length, bool has_stamps, const LogIndex *index,
            const Selection &selection, SelectionOutcome *outcome) {
    Picked picked;
    struct State {
        Picked *picked;
        size_t length;
    } state = {&picked, length};
    // The lambda captures nothing, so that it can become a plain function pointer; the lists and
    // the frame length reach it through the void pointer instead. `state` is a local, so the sink
    // must not be used once this function has returned.
    const SelectionSink sink = {
        [](void *s, const uint8_t *frames, int64_t count, int64_t kept, int64_t number,
           int64_t offset, const int64_t *stamps) {
            State &st = *static_cast<State *>(s);
            // `kept` has to equal the number of frames handed over before this call. A run that is
            // lost, repeated or delivered twice shows up here.
            EXPECT_EQ(kept, int64_t(st.picked->frames.size()));
            // One call brings a run of frames that lie back to back, with the number and offset of
            // the first. With 22-byte frames and an offset of 100, the third frame (k = 2) is at
            // 144. The bytes are copied, so nothing gathered points into the scan's buffer.
            for (int64_t k = 0; k < count; ++k) {
                const uint8_t *f = frames + size_t(k) * st.length;
                st.picked->frames.emplace_back(f, f + st.length);
                st.picked->numbers.push_back(number + k);
                st.picked->offsets.push_back(offset + k * int64_t(st.length));
                st.picked->stamps.push_back(stamps ? stamps[k] : 0);
            }
        },
        &state};
    *outcome = scan_selection(path, length, has_stamps, index, selection, sink);
    return picked;
}

// A reader by its table name and the IMU count to lay it out for; -1 stands for a reader that
// takes no count.
struct Layout {
    const char *reader;
    int imu_count;
};

// Channel counts that take every kernel of the summary: 6 (one at a time), 18 (sixteen, then
// two), 24 (sixteen and eight) and 48 (three lots of sixteen).
const Layout LAYOUTS[] = {{"array_inertial_scan", 1},
                          {"array_inertial_scan", 3},
                          {"array_inertial_scan", 8},
                          {"array_thermal_scan", 3},
                          {"array_thermal_scan", 24},
                          {"single_float_scan", -1},
                          {"record14_scan", -1}};

// The count is passed as an unsigned byte, in which -1 would turn into 255 IMUs, so a negative
// count is passed as 0. The name must be in the reader table, because the result of the lookup is
// dereferenced at once.
FrameLayout layout_of(const Layout &l) {
    return find_reader(l.reader)->layout_for(uint8_t(l.imu_count < 0 ? 0 : l.imu_count));
}

// The index marks every block's first frame where the whole read finds it, with the stamps the
// whole read's unwrapping gives, and counts what the whole read counts.
TEST(LogIndex, BlocksStandWhereTheWholeReadFindsTheirFirstFrames) {
    for (const Layout &l : LAYOUTS) {
        const ReaderEntry &reader = *find_reader(l.reader);
        const size_t length = layout_of(l).frame_length;
        const Bytes log = stamped_log(length, 7, 300);
        const std::string path = temp_file_with(log);
        const Reference whole = reference_scan(log, length);
        const std::vector<int64_t> stamps = unwrapped_stamps(whole);
        LogIndex index = {};
        const IndexOutcome outcome = build_log_index(path.c_str(), length, reader.has_time_stamps,
                                                     16, l.reader, l.imu_count, index);
        ASSERT_TRUE(outcome.opened);
        ASSERT_EQ(outcome.error, 0);
        EXPECT_EQ(index.frames, int64_t(whole.frames.size())) << l.reader;
        EXPECT_EQ(index.marks, whole.marks);
        EXPECT_EQ(index.tail_bytes, whole.tail_bytes);
        // Blocks hold 16 frames and the remainder goes into a shorter last one: 250 frames give
        // 265 / 16 = 16 blocks, the last with 10 frames. This is an assertion because the loop
        // below reads that many blocks.
        ASSERT_EQ(index.block_count, (index.frames + 15) / 16);
        for (int64_t b = 0; b < index.block_count; ++b) {
            const IndexBlock &block = index.blocks[b];
            EXPECT_EQ(block.first_frame, 16 * b);
            EXPECT_EQ(block.offset, int64_t(whole.offsets[size_t(16 * b)]));
            if (!reader.has_time_stamps) continue;
            EXPECT_EQ(block.first_stamp, stamps[size_t(16 * b)]);
            // Stamps can step back inside a block, so its first and last stamps need not be its
            // bounds. Both extremes are therefore searched over all its frames, with
            // block_frame_count allowing for a short last block.
            int64_t smallest = INT64_MAX, largest = INT64_MIN;
            for (int64_t k = 16 * b; k < 16 * b + block_frame_count(index, b); ++k) {
                smallest = std::min(smallest, stamps[size_t(k)]);
                largest = std::max(largest, stamps[size_t(k)]);
            }
            EXPECT_EQ(block.smallest, smallest);
            EXPECT_EQ(block.largest, largest);
        }
        release_log_index(index);
        remove_file(path);
    }
}

// Every range of frames and of stamps, with an index and without, gives exactly what selecting
// from the whole read gives: the same frames, numbers, offsets and unwrapped stamps.
TEST(Selection, RangesEqualSlicesOfTheWholeRead) {
    std::mt19937 random(11);
    for (const Layout &l : LAYOUTS) {
        const ReaderEntry &reader = *find_reader(l.reader);
        const size_t length = layout_of(l).frame_length;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            // The three logs are made from 237, 274 and 311 frames and indexed at 6, 11 and 16
            // frames a block, so range ends fall at varying places within the blocks.
            const Bytes log = stamped_log(length, seed, 200 + 37 * int(seed));
            const std::string path = temp_file_with(log);
            const Reference whole = reference_scan(log, length);
            const std::vector<int64_t> stamps = unwrapped_stamps(whole);
            const int64_t frames = int64_t(whole.frames.size());
            LogIndex index = {};
            build_log_index(path.c_str(), length, reader.has_time_stamps, 1 + seed * 5, l.reader,
                            l.imu_count, index);
            for (int trial = 0; trial < 40; ++trial) {
                Selection selection;
                if (reader.has_time_stamps && trial % 2 == 1) {
                    // The start is within 25 ticks of a stamp that occurs, so bounds fall on
                    // stamps as well as between them. Spans of 0 to 1999 ticks take in up to about
                    // fifty frames at the usual step. Both ends are included, so a span of 0 still
                    // selects frames with exactly that stamp.
                    const int64_t a = stamps[random() % stamps.size()] + int64_t(random() % 50) - 25;
                    const int64_t span = int64_t(random() % 2000);
                    selection = {true, a, a + span};
                } else {
                    // The start runs from -1 to one past the frame count, so some ranges begin
                    // before the first frame or beyond the last. The end is exclusive, and a
                    // length of 0 gives an empty range.
                    const int64_t a = int64_t(random() % uint32_t(frames + 3)) - 1;
                    selection = {false, a, a + int64_t(random() % 90)};
                }
                Picked expected;
                // Tests every frame on its own instead of searching for the two ends, because with
                // stamps that step back the frames of a stamp range need not be consecutive.
                // Stamps 100, 140, 120 and the range 100 to 120 give frames 0 and 2.
                for (int64_t k = 0; k < frames; ++k) {
                    const bool in = selection.by_stamps
                                        ? stamps[size_t(k)] >= selection.first &&
                                              stamps[size_t(k)] <= selection.stop
                                        : k >= selection.first && k < selection.stop;
                    if (!in) continue;
                    expected.frames.push_back(whole.frames[size_t(k)]);
                    expected.numbers.push_back(k);
                    expected.offsets.push_back(int64_t(whole.offsets[size_t(k)]));
                    expected.stamps.push_back(reader.has_time_stamps ? stamps[size_t(k)] : 0);
                }
                // The casts give both elements one type, without which the type of the braced list
                // could not be deduced. The same expectation serves both rounds: an index may
                // change how the frames are reached, not which ones come out.
                for (const LogIndex *with : {static_cast<const LogIndex *>(&index),
                                             static_cast<const LogIndex *>(nullptr)}) {
                    SelectionOutcome outcome;
                    const Picked got = pick(path.c_str(), length, reader.has_time_stamps, with,
                                            selection, &outcome);
                    ASSERT_EQ(outcome.error, 0);
                    EXPECT_EQ(outcome.frames, int64_t(expected.frames.size()));
                    EXPECT_EQ(got.frames, expected.frames)
                        << l.reader << " seed " << seed << (selection.by_stamps ? " stamps " : " frames ")
                        << selection.first << " to " << selection.stop << (with ? " indexed" : "");
                    EXPECT_EQ(got.numbers, expected.numbers);
                    EXPECT_EQ(got.offsets, expected.offsets);
                    EXPECT_EQ(got.stamps, expected.stamps);
                }
                // The size of a frame range follows from the numbers once they are clipped to the
                // log. For stamps the index has bounds per block, not the stamps inside, so the
                // capacity may count frames that are not selected in the end, but it must not fall
                // short.
                if (!selection.by_stamps) {
                    EXPECT_EQ(selection_capacity(index, selection), int64_t(expected.frames.size()));
                } else {
                    EXPECT_GE(selection_capacity(index, selection), int64_t(expected.frames.size()));
                }
            }
            release_log_index(index);
            remove_file(path);
        }
    }
}

TEST(LogIndex, SavesAndLoadsAndRefusesWhatIsNoIndex) {
    const size_t length = 22;
    const Bytes log = stamped_log(length, 5, 100);
    const std::string path = temp_file_with(log);
    LogIndex index = {};
    build_log_index(path.c_str(), length, true, 8, "array_inertial_scan", 1, index);
    const std::string saved = temp_file_with({});
    ASSERT_EQ(save_log_index(index, saved.c_str()), 0);
    LogIndex loaded = {};
    ASSERT_EQ(load_log_index(saved.c_str(), loaded), 0);
    EXPECT_STREQ(loaded.reader, "array_inertial_scan");
    EXPECT_EQ(loaded.imu_count, 1);
    EXPECT_EQ(loaded.frames, index.frames);
    EXPECT_EQ(loaded.marks, index.marks);
    EXPECT_EQ(loaded.log_size, int64_t(log.size()));
    ASSERT_EQ(loaded.block_count, index.block_count);
    for (int64_t b = 0; b < index.block_count; ++b) {
        EXPECT_EQ(loaded.blocks[b].offset, index.blocks[b].offset);
        EXPECT_EQ(loaded.blocks[b].first_stamp, index.blocks[b].first_stamp);
        EXPECT_EQ(loaded.blocks[b].largest, index.blocks[b].largest);
    }
    // An index fits when the reader, the IMU count and the log's size all agree. The two refusals
    // below change one of these at a time, the size by a single byte.
    EXPECT_TRUE(index_fits(loaded, "array_inertial_scan", 1, int64_t(log.size())));
    EXPECT_FALSE(index_fits(loaded, "array_inertial_scan", 2, int64_t(log.size())));
    EXPECT_FALSE(index_fits(loaded, "array_inertial_scan", 1, int64_t(log.size()) + 1));
    // The saved bytes cut short, or with a byte changed in the header, are no index.
    FILE *file = open_file(saved, "rb");
    // Reads up to 4096 bytes and then shrinks the buffer to what arrived. That has to be the
    // complete saved index, since the damaged copies below are derived from it.
    Bytes bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    Bytes cut(bytes.begin(), bytes.end() - 3);
    Bytes renamed = bytes;
    renamed[0] ^= 0x20;
    Bytes miscounted = bytes;
    miscounted[12 + INDEX_READER_NAME + 64] ^= 0x01;  // the block count
    // The first copy lacks its last three bytes, the second has one bit of its first byte flipped,
    // the third announces a number of blocks other than the number that follows, and the last is
    // an empty file. A refused load must leave `blocks` null, so the loop has nothing to release.
    for (const Bytes &damaged : {cut, renamed, miscounted, Bytes{}}) {
        const std::string bad = temp_file_with(damaged);
        LogIndex refused = {};
        EXPECT_EQ(load_log_index(bad.c_str(), refused), EILSEQ);
        EXPECT_EQ(refused.blocks, nullptr);
        remove_file(bad);
    }
    release_log_index(loaded);
    // An index used on another log of the same size is caught where its blocks do not fit.
    Bytes other = log;
    // Adding 1 to every third byte changes 7 or 8 bytes in each 22-byte stretch but keeps the
    // log's size, so the size cannot give the mismatch away. The selection then asks for all
    // stamps, which leaves no block out of the range.
    for (size_t i = 0; i < other.size(); i += 3) other[i] = uint8_t(other[i] + 1);
    const std::string other_path = temp_file_with(other);
    SelectionOutcome outcome;
    pick(other_path.c_str(), length, true, &index, Selection{true, INT64_MIN, INT64_MAX}, &outcome);
    EXPECT_EQ(outcome.error, INDEX_MISMATCH);
    // The frames asked for here are byte for byte those that were indexed. One extra byte at the
    // very end is the sole difference, so the mismatch has to come from the log's size.
    const std::string longer = temp_file_with(concat({log, Bytes{0}}));
    pick(longer.c_str(), length, true, &index, Selection{false, 0, 5}, &outcome);
    EXPECT_EQ(outcome.error, INDEX_MISMATCH);
    release_log_index(index);
    for (const std::string &p : {path, saved, other_path, longer}) remove_file(p);
}

// Indexes of two halves of a log, built apart and appended, equal the index of the whole.
TEST(LogIndex, IndexesOfAdjacentStretchesAppend) {
    const size_t length = 22;
    Bytes first_half, second_half;
    // Stamps are 16 apart and start 256 below 2^32, so frame 16 carries 0. Frame 24, the first of
    // the second half, carries 128 in its bytes but stands at 2^32 + 128 on the unwrapped count.
    // The wrap lies in the first half, where an index of the second half alone cannot see it.
    for (int i = 0; i < 40; ++i) {
        Bytes body(length - 3, uint8_t(i));
        const uint32_t stamp = 0xFFFFFF00u + uint32_t(i) * 16;
        body[3] = uint8_t(stamp >> 24), body[4] = uint8_t(stamp >> 16);
        body[5] = uint8_t(stamp >> 8), body[6] = uint8_t(stamp);
        const Bytes frame = make_frame(length, body);
        // 24 frames are three full blocks of 8, so the second half begins on a block boundary and
        // whole.blocks[3] is its first block. A split inside a block would leave a short block in
        // the middle, and the comparison block by block would no longer line up.
        Bytes &half = i < 24 ? first_half : second_half;
        half.insert(half.end(), frame.begin(), frame.end());
    }
    const std::string whole_path = temp_file_with(concat({first_half, second_half}));
    const std::string a_path = temp_file_with(first_half), b_path = temp_file_with(second_half);
    LogIndex whole = {}, a = {}, b = {};
    build_log_index(whole_path.c_str(), length, true, 8, "array_inertial_scan", 1, whole);
    build_log_index(a_path.c_str(), length, true, 8, "array_inertial_scan", 1, a);
    build_log_index(b_path.c_str(), length, true, 8, "array_inertial_scan", 1, b);
    // The second half's first stamp on the whole count, less its own.
    const int64_t shift = whole.blocks[3].first_stamp - b.blocks[0].first_stamp;
    ASSERT_TRUE(append_log_index(a, b, shift));
    ASSERT_EQ(a.block_count, whole.block_count);
    EXPECT_EQ(a.frames, whole.frames);
    // Blocks 3 and 4 came from `b`. Their frame numbers must have moved on by 24 and their stamps
    // by `shift`, but not their offsets: block 3 keeps 0, where the index of the whole log has 24
    // * 22 = 528.
    for (int64_t k = 0; k < whole.block_count; ++k) {
        EXPECT_EQ(a.blocks[k].first_frame, whole.blocks[k].first_frame);
        EXPECT_EQ(a.blocks[k].first_stamp, whole.blocks[k].first_stamp);
        EXPECT_EQ(a.blocks[k].largest, whole.blocks[k].largest);
        // Offsets are taken as they are: a chunk's scan counts them from the log's start.
        EXPECT_EQ(a.blocks[k].offset, k >= 3 ? b.blocks[k - 3].offset : whole.blocks[k].offset);
    }
    for (LogIndex *i : {&whole, &a, &b}) release_log_index(*i);
    for (const std::string &p : {whole_path, a_path, b_path}) remove_file(p);
}

TEST(StampStats, MedianGapsAndWrapsOfAKnownRun) {
    // Steps 10 (x6), 25 (a gap), -3 (a step back) and 10 again, across 2^32.
    const int64_t stamps[] = {4294967270, 4294967280, 4294967290, 4294967300, 4294967310,
                              4294967335, 4294967332, 4294967342, 4294967352};
    StampStats stats = new_stamp_stats();
    add_stamps(stats, stamps, 9);
    // The steps in order are 10, 10, 10, 10, 25, -3, 10, 10. Sorted, the fourth and fifth of the
    // eight are both 10, which is the median. 2^32 is 4294967296, so the one wrap lies between
    // 4294967290 and 4294967300.
    const StampSummary s = summarise_stamps(stats);
    EXPECT_EQ(s.count, 9);
    EXPECT_EQ(s.first, 4294967270);
    EXPECT_EQ(s.last, 4294967352);
    EXPECT_EQ(s.duration, 82);
    EXPECT_EQ(s.wraps, 1);
    EXPECT_TRUE(s.steps_known);
    EXPECT_EQ(s.median_step, 10.0);
    EXPECT_EQ(s.gaps, 1);
    EXPECT_TRUE(s.exact);
    // Split anywhere, shifted apart and merged back, the stats are the same.
    for (int split = 0; split <= 9; ++split) {
        StampStats a = new_stamp_stats(), b = new_stamp_stats();
        add_stamps(a, stamps, split);
        std::vector<int64_t> rest(stamps + split, stamps + 9);
        for (int64_t &r : rest) r -= 1000;
        add_stamps(b, rest.data(), int64_t(rest.size()));
        shift_stamp_stats(b, 1000);
        merge_stamp_stats(a, b);
        const StampSummary m = summarise_stamps(a);
        EXPECT_EQ(m.first, s.first) << split;
        EXPECT_EQ(m.last, s.last);
        EXPECT_EQ(m.count, s.count);
        EXPECT_EQ(m.median_step, s.median_step);
        EXPECT_EQ(m.gaps, s.gaps);
        release_stamp_stats(a);
        release_stamp_stats(b);
    }
    release_stamp_stats(stats);
    // An even count of steps takes the mean of the middle two; one stamp has no steps.
    const int64_t even[] = {0, 10, 30};
    // The steps are 10 and 20, hence (10 + 20) / 2 = 15.
    StampStats two = new_stamp_stats();
    add_stamps(two, even, 3);
    EXPECT_EQ(summarise_stamps(two).median_step, 15.0);
    release_stamp_stats(two);
    StampStats one = new_stamp_stats();
    add_stamps(one, even, 1);
    EXPECT_FALSE(summarise_stamps(one).steps_known);
    release_stamp_stats(one);
}

// The histogram as the header defines it, a step at a time: each step's bin found or inserted
// in sorted order, and one bit dropped from every bin whenever a new step finds no room.
struct ModelHistogram {
    // Sorted by step, with no step in two bins. The binary search in model_add and its merging of
    // neighbours both depend on this.
    std::vector<StepBin> bins;
    // The number of leading bits kept of a step's size. It starts where steps are stored unchanged
    // and can only go down.
    int bits = MAX_STEP_BITS;
};

// Rounds towards zero by clearing all but the top `bits` bits of the step's size and keeps the
// sign. With 3 bits, 1000 (10 bits long) becomes (1000 >> 7) << 7 = 896 and -1000 becomes -896,
// while sizes up to 7 stay as they are. The size is unsigned so that INT64_MIN, whose size is
// 2^63, does not overflow.
int64_t model_coarse(int64_t step, int bits) {
    if (bits >= MAX_STEP_BITS) return step;
    const bool negative = step < 0;
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(step) : uint64_t(step);
    // Ends as the count of significant bits, 0 for a step of zero. The limit of 64 is tested
    // before the shift, because shifting a 64-bit value by 64 is undefined.
    int length = 0;
    while (length < 64 && (magnitude >> length) != 0) ++length;
    if (length <= bits) return step;
    magnitude = (magnitude >> (length - bits)) << (length - bits);
    return negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
}

// Tries to place the step at the current precision and goes round again after each lost bit, since
// the step's own key changes with the precision too. One lost bit may join no bins at all, in
// which case another goes.
void model_add(ModelHistogram &m, int64_t step, int64_t count) {
    for (;;) {
        const int64_t key = model_coarse(step, m.bits);
        auto at = std::lower_bound(m.bins.begin(), m.bins.end(), key,
                                   [](const StepBin &b, int64_t k) { return b.step < k; });
        if (at != m.bins.end() && at->step == key) {
            at->count += count;
            return;
        }
        if (int(m.bins.size()) < STEP_BINS) {
            m.bins.insert(at, StepBin{key, count});
            return;
        }
        // Rounding towards zero keeps the bins in order, so steps that become equal are neighbours
        // and a look at the last bin is enough. Rounding a rounded step gives the same as rounding
        // the original: 1000, held as 896 at 3 bits, becomes 768 at 2 bits, as 1000 itself does.
        // Counts are added, so none is lost.
        --m.bits;
        std::vector<StepBin> coarser;
        for (const StepBin &b : m.bins) {
            const int64_t c = model_coarse(b.step, m.bits);
            if (!coarser.empty() && coarser.back().step == c)
                coarser.back().count += b.count;
            else
                coarser.push_back(StepBin{c, b.count});
        }
        m.bins = coarser;
    }
}

// The bin counts are asserted first because the loop indexes both lists by them. A failed
// assertion leaves this helper but not the test that called it, so `where` has to say which call
// it was. The precision is compared too: equal bins at different precisions would part ways at
// later steps.
void expect_model(const StampStats &stats, const ModelHistogram &m, const std::string &where) {
    ASSERT_EQ(stats.bin_count, int(m.bins.size())) << where;
    EXPECT_EQ(stats.step_bits, m.bits) << where;
    for (int b = 0; b < stats.bin_count; ++b) {
        ASSERT_EQ(stats.bins[b].step, m.bins[size_t(b)].step) << where << ", bin " << b;
        ASSERT_EQ(stats.bins[b].count, m.bins[size_t(b)].count) << where << ", bin " << b;
    }
}

// Whatever the steps (a steady clock, one with jitter, thousands of distinct steps, steps of
// every size up to 2^46 in both directions), however the stamps come in calls, and wherever
// they are split into stretches merged back, the bins are those the step-at-a-time histogram
// holds after the same steps, after every call.
TEST(StampStats, BinsEqualTheStepAtATimeHistogramAfterEveryCall) {
    std::mt19937_64 random(11);
    struct Clock {
        const char *name;
        int64_t (*step)(std::mt19937_64 &);
    };
    const Clock clocks[] = {
        {"steady", [](std::mt19937_64 &) { return int64_t(10); }},
        {"jitter", [](std::mt19937_64 &r) { return int64_t(9 + r() % 3); }},
        {"thousands", [](std::mt19937_64 &r) { return int64_t(r() % 9000); }},
        {"32-bit", [](std::mt19937_64 &r) { return int64_t(int32_t(uint32_t(r()))); }},
        {"any size", [](std::mt19937_64 &r) {
             // The shift of 18 to 63 spreads the sizes over bit lengths from 46 down to 1 or 0.
             // Fewer than 2^16 steps below 2^46 add up to less than 2^62, so the stamps cannot
             // overflow.
             const int64_t magnitude = int64_t(r() >> (18 + r() % 46));
             return r() % 2 ? magnitude : -magnitude;
         }},
    };
    for (const Clock &clock : clocks) {
        std::vector<int64_t> stamps = {int64_t(random() % 1000)};
        for (int k = 0; k < 60000; ++k) stamps.push_back(stamps.back() + clock.step(random));
        ModelHistogram model;
        StampStats stats = new_stamp_stats();
        StampStats merged = new_stamp_stats();
        StampStats stretch = new_stamp_stats();
        size_t done = 0;
        while (done < stamps.size()) {
            const size_t n = std::min(stamps.size() - done, size_t(1 + random() % 9000));
            // The model also gets the step from the last stamp of the previous call to the first
            // of this one, so the statistics must carry their last stamp between calls. The very
            // first stamp has no step.
            for (size_t k = done; k < done + n; ++k)
                if (k > 0) model_add(model, stamps[k] - stamps[k - 1], 1);
            add_stamps(stats, stamps.data() + done, int64_t(n));
            expect_model(stats, model, std::string(clock.name) + " after " +
                                           std::to_string(done + n) + " stamps");
            // The same stamps in stretches of a few calls each, merged in order.
            add_stamps(stretch, stamps.data() + done, int64_t(n));
            // `merged` lags behind the model until a stretch is merged in, so the two are compared
            // here alone. The last call always merges, which lets the totals after the loop be
            // compared. A stretch is released and started anew, or its steps would be counted
            // twice.
            if (random() % 3 == 0 || done + n == stamps.size()) {
                merge_stamp_stats(merged, stretch);
                release_stamp_stats(stretch);
                stretch = new_stamp_stats();
                expect_model(merged, model, std::string(clock.name) + ", merged, after " +
                                                std::to_string(done + n) + " stamps");
            }
            done += n;
        }
        EXPECT_EQ(merged.count, stats.count);
        EXPECT_EQ(merged.smallest, stats.smallest);
        EXPECT_EQ(merged.largest, stats.largest);
        for (StampStats *s : {&stats, &merged, &stretch}) release_stamp_stats(*s);
    }
}

// A clock with more distinct steps than the histogram holds still gets a median close to the
// true one, in bounded memory, and says it is no longer exact.
TEST(StampStats, ManyDistinctStepsCoarsenTheHistogram) {
    std::vector<int64_t> stamps = {0};
    std::vector<int64_t> steps;
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        // Draws from 50000 possible steps, so most of the 20000 are distinct.
        const int64_t step = 100000 + int64_t(random() % 50000);
        steps.push_back(step);
        stamps.push_back(stamps.back() + step);
    }
    StampStats stats = new_stamp_stats();
    add_stamps(stats, stamps.data(), int64_t(stamps.size()));
    EXPECT_LE(stats.bin_count, STEP_BINS);
    const StampSummary s = summarise_stamps(stats);
    EXPECT_FALSE(s.exact);
    std::sort(steps.begin(), steps.end());
    // With 20000 sorted steps the middle two have indexes 9999 and 10000. The tolerance of 1/64 is
    // about 1950 ticks at a median near 125000.
    const double median = (double(steps[9999]) + double(steps[10000])) / 2;
    EXPECT_NEAR(s.median_step, median, median / 64);
    release_stamp_stats(stats);
}

TEST(ExactSums, RatiosRoundOnceToTheNearestDouble) {
    // Operands exact in double: hardware division rounds once, correctly.
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        // The random shift gives operands of many bit lengths, where unshifted 64-bit draws would
        // nearly all be close to full length.
        const uint64_t a = random() >> (random() % 64);
        const uint64_t b = (random() >> (random() % 64)) | 1u;
        // Dropping 11 bits leaves at most 53, which a double holds exactly, so the division on the
        // right rounds once. Setting the lowest bit after the shift keeps the divisor from being
        // zero.
        const uint64_t na = a >> 11, nb = b >> 11 | 1u;
        EXPECT_EQ(ratio_to_double(u128(na), u128(nb)), double(na) / double(nb)) << na << "/" << nb;
    }
    // Beyond 2^53 (a unit in the last place is 2^12 at 2^64, 2^13 at 2^65): 2^64 + 1 rounds
    // down, 2^64 + 2^11 + 1 up, and the ties 2^65 + 2^12 and 2^65 + 3 * 2^12 to the even one.
    EXPECT_EQ(u128_to_double(U128{1, 1}), std::ldexp(1.0, 64));
    EXPECT_EQ(u128_to_double(U128{1, 2049}), std::ldexp(1.0, 64) + std::ldexp(1.0, 12));
    // 4096 is half of the 8192 between neighbouring doubles here. 4096 * 3 = 12288 lies midway
    // between 8192 and 16384, one and two units above 2^65; two is even, hence 2^14.
    EXPECT_EQ(u128_to_double(U128{2, 4096}), std::ldexp(1.0, 65));
    EXPECT_EQ(u128_to_double(U128{2, 4096 * 3}), std::ldexp(1.0, 65) + std::ldexp(1.0, 14));
    // The products and signed sums.
    const U128 p = mul_u64(UINT64_MAX, UINT64_MAX);
    // (2^64 - 1)^2 is 2^128 - 2^65 + 1, that is 2^64 - 2 in the high half and 1 in the low. Below,
    // 2^64 * 2^64 needs a 129th bit and has to be refused, while 2^64 * 3 still fits.
    EXPECT_EQ(p.hi, UINT64_MAX - 1);
    EXPECT_EQ(p.lo, 1u);
    U128 q;
    EXPECT_FALSE(mul_u128(U128{1, 0}, U128{1, 0}, &q));
    EXPECT_TRUE(mul_u128(U128{1, 0}, u128(3), &q));
    EXPECT_EQ(q.hi, 3u);
    I128 sum = {};
    add_i64(sum, -5);
    add_i64(sum, 3);
    bool negative;
    EXPECT_EQ(magnitude_i128(sum, &negative).lo, 2u);
    EXPECT_TRUE(negative);
    add_i64(sum, INT64_MAX);
    add_i64(sum, INT64_MAX);
    // The sum is -2 + 2 * (2^63 - 1) = 2^64 - 4, which is past the int64 range and has also
    // crossed from negative to positive.
    EXPECT_EQ(magnitude_i128(sum, &negative).lo, uint64_t(INT64_MAX) * 2 - 2);
    EXPECT_FALSE(negative);
}

// Summaries of every reader, over the whole log and over ranges, equal the statistics of the
// whole read's values: integers exactly, floats to 1e-12 relative; and a summary merged from
// two halves equals the whole one.
TEST(LogSummary, EqualsTheStatisticsOfTheWholeRead) {
    for (const Layout &l : LAYOUTS) {
        const ReaderEntry &reader = *find_reader(l.reader);
        const FrameLayout layout = layout_of(l);
        const size_t length = layout.frame_length;
        const Bytes log = stamped_log(length, 9, 400);
        const std::string path = temp_file_with(log);
        const Reference whole = reference_scan(log, length);
        const int64_t frames = int64_t(whole.frames.size());
        const OutputSlot &slot = layout.slots[0];
        const int channels = int(slot.bytes_per_frame / element_size(slot.element_class));
        // Each frame's values are decoded on their own by store_field, one frame per call, and the
        // statistics below are worked out from these buffers. Just the layout's first output slot
        // is compared.
        std::vector<Bytes> values(size_t(frames), Bytes(slot.bytes_per_frame));
        for (int64_t k = 0; k < frames; ++k)
            store_field(slot, values[size_t(k)].data(), whole.frames[size_t(k)].data() + slot.frame_offset,
                        length, 1, true);
        // Reads channel `c` of frame `k` as a long double, which holds 16-bit and 32-bit integers
        // and floats exactly. The values are copied out with memcpy because the buffers are plain
        // bytes.
        auto value = [&](int64_t k, int c) -> long double {
            const uint8_t *v = values[size_t(k)].data();
            switch (slot.element_class) {
                case ElementClass::INT16: {
                    int16_t x;
                    std::memcpy(&x, v + 2 * c, 2);
                    return x;
                }
                case ElementClass::INT32: {
                    int32_t x;
                    std::memcpy(&x, v + 4 * c, 4);
                    return x;
                }
                default: {
                    float x;
                    std::memcpy(&x, v + 4 * c, 4);
                    return x;
                }
            }
        };
        for (const Selection &selection :
             {ALL_FRAMES, Selection{false, 17, 250}, Selection{false, 3, 4}}) {
            // The selection's stop may lie past the last frame, so it is clipped before it serves
            // as a loop bound. The third selection holds a single frame, the case in which a
            // division by n - 1 would be one by zero.
            const int64_t first = selection.first, stop = std::min(selection.stop, frames);
            LogSummary summary = {};
            const SelectionOutcome outcome = summarise_log(path.c_str(), layout,
                                                           reader.has_time_stamps, nullptr,
                                                           selection, summary);
            ASSERT_EQ(outcome.error, 0);
            ASSERT_EQ(summary.count, stop - first);
            for (int c = 0; c < channels; ++c) {
                // The last argument picks the divisor of the variance: 1 gives n - 1 and 0 gives
                // n, as the expectations below spell out.
                const ChannelStatistics s1 = channel_statistics(summary, c, 1);
                const ChannelStatistics s0 = channel_statistics(summary, c, 0);
                long double sum = 0, smallest = INFINITY, largest = -INFINITY;
                for (int64_t k = first; k < stop; ++k) {
                    sum += value(k, c);
                    smallest = std::min(smallest, value(k, c));
                    largest = std::max(largest, value(k, c));
                }
                const int64_t n = stop - first;
                const long double mean = sum / n;
                long double spread = 0;
                for (int64_t k = first; k < stop; ++k)
                    spread += (value(k, c) - mean) * (value(k, c) - mean);
                EXPECT_EQ(s1.smallest, double(smallest));
                EXPECT_EQ(s1.largest, double(largest));
                // Float sums depend on rounding, so they are compared within a tolerance. The
                // added 1e-300 keeps it above zero where the expected value is zero, as the
                // variance of a single frame is.
                if (slot.element_class == ElementClass::SINGLE) {
                    EXPECT_NEAR(s1.mean, double(mean), 1e-12 * std::fabs(double(mean)) + 1e-300);
                    if (n > 1) {
                        EXPECT_NEAR(s1.variance, double(spread / (n - 1)),
                                    1e-12 * double(spread / (n - 1)));
                    }
                    EXPECT_NEAR(s0.variance, double(spread / n), 1e-12 * double(spread / n) + 1e-300);
                } else {
                    // Integer sums below 2^53: the double division is the exact one, rounded once.
                    int64_t isum = 0, isq = 0;
                    for (int64_t k = first; k < stop; ++k) {
                        const int64_t x = int64_t(value(k, c));
                        isum += x;
                        // Squares are summed for 16-bit values alone: two squares of -2^31 would
                        // already reach 2^63 and overflow the sum.
                        if (slot.element_class == ElementClass::INT16) isq += x * x;
                    }
                    EXPECT_EQ(s1.mean, double(isum) / double(n)) << l.reader << " channel " << c;
                    if (slot.element_class == ElementClass::INT16 && n > 1) {
                        // The variance as one fraction of integers, (n * sum of squares - square
                        // of sum) / (n * (n - 1)). For 1, 2, 3 that is (3 * 14 - 36) / 6 = 1.
                        // Below 2^53 the numerator converts to double exactly, so the expected
                        // value is rounded once and can be compared for equality.
                        const int64_t numerator = n * isq - isum * isum;
                        if (numerator < (int64_t(1) << 53)) {
                            EXPECT_EQ(s1.variance, double(numerator) / double(n * (n - 1)));
                        }
                    }
                    if (n > 1) {
                        EXPECT_NEAR(s1.variance, double(spread / (n - 1)),
                                    1e-15 * double(spread / (n - 1)));
                    }
                    if (n == 1) {
                        EXPECT_EQ(s1.variance, 0.0);
                    }
                }
            }
            release_log_summary(summary);
        }
        // Two halves merged.
        LogSummary a = {}, b = {}, all = {};
        // The two parts meet at frames / 3 with an exclusive end, so no frame is missed or taken
        // twice. Both are cut from the same log and their stamps are merged without a shift.
        summarise_log(path.c_str(), layout, reader.has_time_stamps, nullptr, ALL_FRAMES, all);
        summarise_log(path.c_str(), layout, reader.has_time_stamps, nullptr,
                      Selection{false, 0, frames / 3}, a);
        summarise_log(path.c_str(), layout, reader.has_time_stamps, nullptr,
                      Selection{false, frames / 3, INT64_MAX}, b);
        ASSERT_TRUE(merge_log_summary(a, b));
        for (int c = 0; c < channels; ++c) {
            const ChannelStatistics m = channel_statistics(a, c, 1);
            const ChannelStatistics w = channel_statistics(all, c, 1);
            // Integer sums are exact, so the split must not change a single bit of the result.
            // Float results may differ in the last places with the order of the additions.
            if (slot.element_class == ElementClass::SINGLE) {
                EXPECT_NEAR(m.mean, w.mean, 1e-12 * std::fabs(w.mean));
                EXPECT_NEAR(m.variance, w.variance, 1e-12 * w.variance);
            } else {
                EXPECT_EQ(m.mean, w.mean);
                EXPECT_EQ(m.variance, w.variance);
            }
            EXPECT_EQ(m.smallest, w.smallest);
            EXPECT_EQ(m.largest, w.largest);
        }
        const StampSummary ms = summarise_stamps(a.stamps), ws = summarise_stamps(all.stamps);
        EXPECT_EQ(ms.first, ws.first);
        EXPECT_EQ(ms.last, ws.last);
        EXPECT_EQ(ms.median_step, ws.median_step);
        EXPECT_EQ(ms.gaps, ws.gaps);
        for (LogSummary *s : {&a, &b, &all}) release_log_summary(*s);
        remove_file(path);
    }
}

}  // namespace

// The span a selection can take its frames from holds every frame it selects, and for stamps
// starts and ends on the blocks whose stamps meet it.
TEST(SelectionFrames, HoldEveryFrameTheSelectionTakes) {
    const ReaderLog c = damaged_reader_logs(44, 300)[0];
    const std::string path = temp_file_with(c.bytes);
    LogIndex index = {};
    ASSERT_EQ(build_log_index(path.c_str(), c.layout.frame_length, true, 16, "test", -1, index)
                  .error,
              0);
    // The first stamp of the middle block is one that occurs in the log, so ranges starting there
    // meet at least that block.
    const int64_t mid = index.blocks[index.block_count / 2].first_stamp;
    const struct {
        Selection selection;
        bool empty;
    } cases[] = {
        {{false, 5, 40}, false},       {{false, -3, INT64_MAX}, false},
        {{false, 40, 5}, true},        {{true, mid, mid + 500}, false},
        {{true, INT64_MIN, INT64_MAX}, false},
        {{true, INT64_MIN, INT64_MIN + 1}, true},  // before every stamp
        {{true, mid + 10, mid}, true},
    };
    for (const auto &t : cases) {
        int64_t first = -1, stop = -1;
        selection_frames(index, t.selection, &first, &stop);
        const std::string where = std::to_string(t.selection.first) + ".." +
                                  std::to_string(t.selection.stop);
        // An empty selection is told by equal ends, whatever their value, so nothing more is
        // checked for it.
        EXPECT_EQ(first == stop, t.empty) << where;
        if (t.empty) continue;
        ASSERT_GE(first, 0) << where;
        ASSERT_LE(stop, index.frames) << where;
        // Every frame the selection takes is numbered inside the span.
        struct Numbers {
            // Both start at the far end of their range, so the first run delivered sets them.
            // `high` is the last number itself: a run of 8 frames from number 32 ends at 39.
            int64_t low = INT64_MAX, high = -1;
        } numbers;
        const SelectionSink sink = {
            [](void *state, const uint8_t *, int64_t count, int64_t, int64_t number, int64_t,
               const int64_t *) {
                Numbers &n = *static_cast<Numbers *>(state);
                if (number < n.low) n.low = number;
                if (number + count - 1 > n.high) n.high = number + count - 1;
            },
            &numbers};
        const SelectionOutcome outcome = scan_selection(path.c_str(), c.layout.frame_length,
                                                        true, &index, t.selection, sink);
        ASSERT_EQ(outcome.error, 0) << where;
        // A span can hold frames while the selection takes none, as when a stamp range falls
        // between two stamps of a block. `low` and `high` are then still at their starting values
        // and mean nothing.
        if (outcome.frames > 0) {
            EXPECT_GE(numbers.low, first) << where;
            EXPECT_LT(numbers.high, stop) << where;
        }
        if (t.selection.by_stamps) {
            // Stamps narrow the span by whole blocks, so its first frame must be the first of its
            // block. Frame ranges may start anywhere.
            const int64_t b = block_of_frame(index, first);
            EXPECT_EQ(index.blocks[b].first_frame, first) << where;
        }
    }
    release_log_index(index);
    remove_file(path);
}
