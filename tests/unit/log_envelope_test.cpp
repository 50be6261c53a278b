// Envelopes against the whole read: each bin's bounds, counts, stamps, steps and damage worked
// out here from the reference scan's frames and offsets, for whole logs, frame and stamp
// ranges, with and without an index, on one thread and on several with chunks and groups a few
// frames long, so that cuts fall on bin edges, in damage and in frames.
#include "imu_log/log_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imu_log/log_index.h"
#include "imu_log/reader_table.h"
#include "imu_log/time_stamps.h"
#include "reference_scan.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// Each vector has one element per bin, except the extremes, which hold a bin's channels side by
// side: channel c of bin j is at j * channels + c, so with 6 channels, channel 2 of bin 3 is
// element 20.
struct Expected {
    std::vector<int64_t> first_frame, count, first_unwrapped, last_unwrapped, largest_step,
        rejected_bytes;
    std::vector<double> minimum, maximum;
};

// The bytes must already be in the host's order, as store_field leaves them. A double holds every
// int32_t, uint32_t and float exactly, so the extremes can be compared without a tolerance.
double channel_value(const OutputSlot &slot, const uint8_t *values, int c) {
    switch (slot.element_class) {
        case ElementClass::INT16: {
            int16_t v;
            std::memcpy(&v, values + 2 * c, 2);
            return v;
        }
        case ElementClass::INT32: {
            int32_t v;
            std::memcpy(&v, values + 4 * c, 4);
            return v;
        }
        case ElementClass::UINT32: {
            uint32_t v;
            std::memcpy(&v, values + 4 * c, 4);
            return v;
        }
        case ElementClass::UINT8:
            return values[c];
        case ElementClass::SINGLE: {
            float v;
            std::memcpy(&v, values + 4 * c, 4);
            return v;
        }
    }
    return 0;
}

// The envelope as the header defines it, frame by frame, from the whole read.
Expected expected_envelope(const ReaderLog &c, const Reference &whole, const Selection &s,
                           int64_t bins) {
    const size_t L = c.layout.frame_length;
    const OutputSlot &slot = c.layout.slots[0];
    const int channels = envelope_channel_count(c.layout);
    const int64_t total = int64_t(whole.frames.size());
    std::vector<int64_t> unwrapped;
    // The unwrapping carries its state from frame to frame, so it runs over the whole log from the
    // first frame, even when the selection starts later. Starting at the selection would lose the
    // wraps before it.
    StampUnwrap unwrap = {};
    for (const auto &frame : whole.frames)
        unwrapped.push_back(c.has_stamps ? unwrap_next(unwrap, frame_time_stamp(frame.data())) : 0);
    std::vector<int64_t> picked;
    for (int64_t k = 0; k < total; ++k) {
        // Stamp ranges include both ends, and frame ranges leave out the stop: frames 17 to 18
        // pick frame 17 alone, while a stamp range from u to u picks the frames stamped u. A log
        // without stamps has nothing to pick by stamp.
        const bool in = s.by_stamps ? c.has_stamps && unwrapped[k] >= s.first && unwrapped[k] <= s.stop
                                    : k >= s.first && k < s.stop;
        if (in) picked.push_back(k);
    }
    const int64_t n = int64_t(picked.size());
    Expected e;
    e.first_frame.assign(bins, 0);
    e.count.assign(bins, 0);
    e.first_unwrapped.assign(bins, 0);
    e.last_unwrapped.assign(bins, 0);
    e.largest_step.assign(bins, 0);
    e.rejected_bytes.assign(bins, 0);
    // NaN stands for no value yet, and it is what a bin without frames, or with nothing but NaN in
    // a channel, keeps to the end.
    e.minimum.assign(size_t(bins) * channels, NAN);
    e.maximum.assign(size_t(bins) * channels, NAN);
    std::vector<bool> has_step(bins, false);
    std::vector<uint8_t> values(slot.bytes_per_frame + 8);
    for (int64_t j = 0; j < bins; ++j) {
        // Integer division spreads the frames as evenly as whole frames allow, and one bin's end
        // is the next one's start, so none is lost or counted twice. Ten frames in 4 bins have
        // edges 0, 2, 5, 7, 10. Two frames in 5 bins have edges 0, 0, 0, 1, 1, 2, so bins 0, 1 and
        // 3 are empty.
        const int64_t from = j * n / bins;
        const int64_t to = (j + 1) * n / bins;
        for (int64_t i = from; i < to; ++i) {
            const int64_t k = picked[i];
            if (i == from) {
                e.first_frame[j] = k;
                e.first_unwrapped[j] = unwrapped[k];
            }
            e.last_unwrapped[j] = unwrapped[k];
            ++e.count[j];
            // Damage and steps lie between a frame and the one before it, and go to the bin of the
            // later frame. In a frame range the first frame picked still looks back to its
            // predecessor outside the range. In a stamp range it does so only if that predecessor
            // was picked too, with the log's first frame as the exception.
            const bool follows = k == 0 || (i > 0 && picked[i - 1] == k - 1) || !s.by_stamps;
            if (follows) {
                // Whatever lies between the previous frame's end and this frame's start was
                // rejected. With frames of 22 bytes at offsets 44 and 70, that is 70 - 66 = 4
                // bytes; for frame 0 it is everything before it.
                const int64_t before_end = k == 0 ? 0 : int64_t(whole.offsets[k - 1] + L);
                e.rejected_bytes[j] += int64_t(whole.offsets[k]) - before_end;
                if (k > 0 && c.has_stamps) {
                    const int64_t step = unwrapped[k] - unwrapped[k - 1];
                    const int64_t kept = e.largest_step[j];
                    // The step of the largest size wins and keeps its sign, so -9 replaces 5.
                    // Between -5 and 5 the positive one is kept, which makes the result
                    // independent of the order in which they are met, as it must be when threads
                    // join their parts.
                    if (!has_step[j] || std::llabs(step) > std::llabs(kept) ||
                        (std::llabs(step) == std::llabs(kept) && step > kept))
                        e.largest_step[j] = step;
                    has_step[j] = true;
                }
            }
            store_field(slot, values.data(), whole.frames[k].data() + slot.frame_offset, L, 1, true);
            for (int ch = 0; ch < channels; ++ch) {
                const double v = channel_value(slot, values.data(), ch);
                double &lo = e.minimum[size_t(j) * channels + ch];
                double &hi = e.maximum[size_t(j) * channels + ch];
                // A NaN sample changes neither extreme. The isnan tests below let the first real
                // number in, since a comparison with the starting NaN is always false.
                if (std::isnan(v)) continue;
                if (std::isnan(lo) || v < lo) lo = v;
                if (std::isnan(hi) || v > hi) hi = v;
            }
        }
    }
    // An empty bin takes the first frame of the next bin that has any, and empty bins at the end
    // take the frame after the last one picked. If nothing was picked, all bins get 0 for a stamp
    // range, or the range's start held within 0 and the number of frames.
    int64_t next = n > 0 ? picked.back() + 1 : (s.by_stamps ? 0 : std::min(std::max<int64_t>(s.first, 0), total));
    // Going backwards hands the value down through a run of empty bins. For two frames in 5 bins
    // the first frames come out as 0, 0, 0, 1, 1.
    for (int64_t j = bins - 1; j >= 0; --j) {
        if (e.count[j] == 0) e.first_frame[j] = next;
        next = e.first_frame[j];
    }
    const int64_t first = s.first < 0 ? 0 : s.first;
    // Bytes after the last frame have no later frame to be counted with, so they go to the last
    // bin, if a frame range reaches the log's end and starts before it. In a log without frames
    // all bytes count this way, but only for a range that starts at 0. Stamp ranges leave the tail
    // out.
    if (!s.by_stamps && s.stop >= total && (first < total || (total == 0 && first == 0))) {
        const int64_t end = total == 0 ? 0 : int64_t(whole.offsets.back() + L);
        e.rejected_bytes[bins - 1] += int64_t(c.bytes.size()) - end;
    }
    return e;
}

// Two NaNs must count as equal here, since that is how both sides mark a channel without values.
bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

void expect_envelope(const LogEnvelope &got, const Expected &want, const std::string &where) {
    const int64_t bins = got.bins;
    for (int64_t j = 0; j < bins; ++j) {
        const std::string at = where + " bin " + std::to_string(j);
        EXPECT_EQ(got.first_frame[j], want.first_frame[j]) << at;
        EXPECT_EQ(got.count[j], want.count[j]) << at;
        EXPECT_EQ(got.first_unwrapped[j], want.first_unwrapped[j]) << at;
        EXPECT_EQ(got.last_unwrapped[j], want.last_unwrapped[j]) << at;
        EXPECT_EQ(got.largest_step[j], want.largest_step[j]) << at;
        EXPECT_EQ(got.rejected_bytes[j], want.rejected_bytes[j]) << at;
        for (int c = 0; c < got.channel_count; ++c) {
            const size_t v = size_t(j) * got.channel_count + c;
            EXPECT_TRUE(same_double(got.minimum[v], want.minimum[v]))
                << at << " channel " << c << ": " << got.minimum[v] << " vs " << want.minimum[v];
            EXPECT_TRUE(same_double(got.maximum[v], want.maximum[v]))
                << at << " channel " << c << ": " << got.maximum[v] << " vs " << want.maximum[v];
        }
        // Stopping at the first bin that differs keeps one mistake from filling the output with
        // messages for all the bins after it.
        if (::testing::Test::HasFailure()) return;
    }
}

// An envelope's arrays, as a face makes them.
struct Arrays {
    std::vector<int64_t> first_frame, count, first_unwrapped, last_unwrapped, largest_step,
        rejected_bytes;
    std::vector<double> minimum, maximum;
    // It holds bare pointers into the vectors above, so they must keep their size while it is
    // used, and a copied Arrays would still write to the original. That is why make_arrays fills
    // one in place.
    LogEnvelope envelope;
};

void make_arrays(Arrays &a, const FrameLayout &layout, int64_t bins) {
    const size_t b = size_t(bins > 0 ? bins : 1);
    const int channels = envelope_channel_count(layout);
    // The fill of -7 makes an element that envelope_log failed to write stand out, where zero
    // would often pass for a right answer.
    for (auto *v : {&a.first_frame, &a.count, &a.first_unwrapped, &a.last_unwrapped,
                    &a.largest_step, &a.rejected_bytes})
        v->assign(b, -7);
    a.minimum.assign(b * size_t(channels) + 1, -7);
    a.maximum.assign(b * size_t(channels) + 1, -7);
    a.envelope = LogEnvelope{channels, bins, -1, a.first_frame.data(), a.minimum.data(),
                             a.maximum.data(), a.count.data(), a.first_unwrapped.data(),
                             a.last_unwrapped.data(), a.largest_step.data(),
                             a.rejected_bytes.data()};
}

struct Way {
    const char *name;
    bool indexed;
    unsigned threads;
    // check_log multiplies this by the log's frame length, so one row gives comparable cuts for
    // short and long frames.
    int64_t chunk_bytes;  // in frames
    int64_t tiles;        // in the whole log
};

// All these must give the same envelope, down to the last bit of damage counted. The chunk and
// tile sizes are chosen not to line up: for the clean logs of 150 frames, 200 tiles are more than
// there are frames, while a single tile spans many bins and has to be divided among them.
const Way WAYS[] = {
    {"one thread", false, 1, 0, 0},
    {"threads, chunks of 3 frames, 200 tiles", false, 4, 3, 200},
    {"threads, chunks of 40 frames, 41 tiles", false, 3, 40, 41},
    {"threads, chunks of 9 frames, 14 tiles", false, 2, 9, 14},
    {"threads, chunks of 60 frames, 7 tiles", false, 4, 60, 7},
    {"threads, chunks of 30 frames, 1 tile", false, 4, 30, 1},
    {"threads, the default tiles", false, 4, 30, 0},
    {"index", true, 1, 0, 0},
    {"index on threads", true, 4, 2, 0},
};

void check_log(const ReaderLog &c, const std::vector<Selection> &selections,
               const std::vector<int64_t> &bin_counts) {
    const std::string path = temp_file_with(c.bytes);
    const size_t L = c.layout.frame_length;
    const Reference whole = reference_scan(c.bytes, L);
    LogIndex index = {};
    // One index serves all the selections and bin counts of the log, so the indexed ways also show
    // that using it does not spoil it for the next call.
    ASSERT_EQ(build_log_index(path.c_str(), L, c.has_stamps, 5, "test", -1, index).error, 0);
    for (const Selection &s : selections) {
        if (s.by_stamps && !c.has_stamps) continue;
        for (int64_t bins : bin_counts) {
            // The expected envelope is worked out once for all the ways, because how the log is
            // read must have no effect on it.
            const Expected want = expected_envelope(c, whole, s, bins);
            for (const Way &way : WAYS) {
                // Fresh arrays for each way keep a right answer left by the previous one from
                // hiding a missing write.
                Arrays arrays;
                make_arrays(arrays, c.layout, bins);
                LogEnvelope &got = arrays.envelope;
                const SelectionOutcome outcome =
                    envelope_log(path.c_str(), c.layout, c.has_stamps, way.indexed ? &index : nullptr,
                                 s, got, way.threads, way.chunk_bytes * int64_t(L),
                                 way.tiles);
                const std::string where = c.name + ", " + way.name + ", " +
                                          (s.by_stamps ? "stamps " : "frames ") +
                                          std::to_string(s.first) + ".." + std::to_string(s.stop) +
                                          ", " + std::to_string(bins) + " bins";
                ASSERT_TRUE(outcome.opened) << where;
                ASSERT_EQ(outcome.error, 0) << where;
                int64_t n = 0;
                for (int64_t j = 0; j < bins; ++j) n += want.count[j];
                EXPECT_EQ(outcome.frames, n) << where;
                EXPECT_EQ(got.frames, n) << where;
                expect_envelope(got, want, where);
                // A failure ends the check of this log at once, so the index and the temporary
                // file have to be released here as well as at the end.
                if (::testing::Test::HasFailure()) {
                    release_log_index(index);
                    remove_file(path);
                    return;
                }
            }
        }
    }
    release_log_index(index);
    remove_file(path);
}

// Every reader, and 16-bit channels enough for each width of the kernels (64, 32 and 8 at a
// time, and one at a time past them).
std::vector<ReaderLog> envelope_logs() {
    std::vector<ReaderLog> cases = damaged_reader_logs(31, 120);
    const struct {
        // 13 IMUs have 78 channels, which is 64 + 8 and 6 left over; 111 temperatures are 64 + 32
        // + 8 and 7 left over. Together they reach each width and the single values after it, so a
        // change to these counts should keep such a split.
        const char *reader;
        int imu_count;
    } wide[] = {{"array_inertial_scan", 13}, {"array_thermal_scan", 111}};
    uint32_t seed = 90;
    for (const auto &w : wide) {
        const ReaderEntry &reader = *find_reader(w.reader);
        const FrameLayout layout = reader.layout_for(uint8_t(w.imu_count));
        cases.push_back({std::string("damaged ") + w.reader + " " + std::to_string(w.imu_count),
                         damaged_stamped_log(layout.frame_length, seed++, 100), layout, true});
    }
    // Logs without damage, whose frames' count the log's size tells (the tiles' edges are then
    // the bins'), and the same after a few bytes of junk, which moves every frame off the
    // place the size gives it.
    const FrameLayout two = find_reader("array_inertial_scan")->layout_for(2);
    // The fixed seed gives the same log on every run, so a failure can be repeated.
    std::mt19937 random(8);
    Bytes clean;
    for (int k = 0; k < 150; ++k) {
        Bytes frame = random_frame(two.frame_length, uint32_t(random()), true);
        // The stamps start 256 below the 32-bit limit and rise by 7, so they wrap early in the
        // log: frame 36 is at 0xFFFFFFFC and frame 37 at 3. Unwrapped, that step must still be 7.
        put_be32(frame, 4, uint32_t(0xFFFFFF00u + 7u * uint32_t(k)));
        // Writing the stamp made the random frame's checksum wrong. The body without the first
        // byte and the two checksum bytes goes back through make_frame, which works out a new one.
        const Bytes body(frame.begin() + 1, frame.end() - 2);
        const Bytes valid = make_frame(two.frame_length, body);
        clean.insert(clean.end(), valid.begin(), valid.end());
    }
    cases.push_back({"clean array_inertial_scan 2", clean, two, true});
    Bytes shifted = clean;
    // The 0xAA in the middle looks like a frame's start, so the scan has a false candidate to get
    // past before the first real frame.
    shifted.insert(shifted.begin(), {0x01, 0xAA, 0x03});
    cases.push_back({"clean after junk", shifted, two, true});
    return cases;
}

TEST(Envelope, MatchesTheWholeReadOfDamagedWrappingLogs) {
    for (const ReaderLog &c : envelope_logs()) {
        const Reference whole = reference_scan(c.bytes, c.layout.frame_length);
        const int64_t n = int64_t(whole.frames.size());
        StampUnwrap unwrap = {};
        std::vector<int64_t> u;
        for (const auto &f : whole.frames) u.push_back(unwrap_next(unwrap, frame_time_stamp(f.data())));
        // Besides the whole log these take its first half, everything from frame 1, a single
        // frame, an open end, a start beyond the last frame and an empty range.
        std::vector<Selection> selections = {
            ALL_FRAMES,        {false, 0, n / 2},     {false, 1, n},
            {false, 17, 18},   {false, n / 3, INT64_MAX}, {false, n + 4, INT64_MAX},
            {false, 40, 40}};
        // Above 10 frames, indices 5 and n - 5 both exist and lie in that order, which the first
        // stamp range relies on.
        if (n > 10) {
            selections.push_back({true, u[5], u[n - 5]});
            selections.push_back({true, u[n / 2], u[n / 2]});
            selections.push_back({true, INT64_MIN, INT64_MAX});
        }
        // For the whole log, n bins hold one frame each and n + 9 leave some empty; the shorter
        // selections give empty bins sooner.
        check_log(c, selections, {1, 2, 7, n, n + 9});
    }
}

TEST(Envelope, LogsWithoutFrames) {
    std::vector<ReaderLog> cases;
    cases.push_back({"empty log", Bytes{}, byte_frames(10), true});
    // Every byte here could start a frame, but none passes: the sum of 20 such bytes is 3400 =
    // 0x0D48, and the checksum read would be 0xAAAA. All 300 bytes count as rejected when the
    // frame range starts at 0.
    cases.push_back({"header bytes only", Bytes(300, 0xAA), byte_frames(22), true});
    Bytes one = make_frame(10, {1, 2, 3, 4, 5, 6, 7});
    // Three bytes lie before the frame and two after it, too few for another. Over all frames that
    // makes 5 rejected bytes, and with 3 bins they all fall in the last, where the single frame
    // lands too.
    cases.push_back({"one frame after junk", concat({Bytes{1, 2, 3}, one, Bytes{0xAA, 9}}),
                     byte_frames(10), true});
    for (const ReaderLog &c : cases)
        check_log(c, {ALL_FRAMES, {false, 0, 1}, {false, 1, 5}, {true, 0, 1000}}, {1, 3});
}

TEST(Envelope, RefusesBinsOutsideItsRange) {
    const std::string path = temp_file_with(make_frame(10, {1}));
    for (int64_t bins : {int64_t(0), int64_t(-3), MAX_ENVELOPE_BINS + 1}) {
        Arrays arrays;
        make_arrays(arrays, byte_frames(10), 1);
        // The arrays are made for one bin and just the number is changed, so the refusal has to
        // come before anything is written by bin.
        arrays.envelope.bins = bins;
        EXPECT_EQ(envelope_log(path.c_str(), byte_frames(10), true, nullptr, ALL_FRAMES,
                               arrays.envelope)
                      .error,
                  EINVAL);
    }
    Arrays arrays;
    // Two bins are within the range, so the wrong channel count set next is the one thing left to
    // refuse.
    make_arrays(arrays, byte_frames(10), 2);
    arrays.envelope.channel_count = 3;  // not the layout's
    EXPECT_EQ(envelope_log(path.c_str(), byte_frames(10), true, nullptr, ALL_FRAMES,
                           arrays.envelope)
                  .error,
              EINVAL);
    remove_file(path);
}

}  // namespace
