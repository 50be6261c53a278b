#include "imu_log/log_envelope.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "imu_log/log_file.h"
#include "imu_log/log_survey.h"

namespace imu_log {

namespace {

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const double INFINITE = std::numeric_limits<double>::infinity();

// Bytes of decoded values at a time: small enough to stay in cache while they are compared.
constexpr size_t SCRATCH_BYTES = size_t(1) << 16;

// The first of the selection's frames that bin j holds, of n frames in `bins` bins:
// floor(j n / bins), split so that no product passes 2^62 (bins below 2^31).
int64_t bin_start(int64_t j, int64_t n, int64_t bins) {
    return j * (n / bins) + (j * (n % bins)) / bins;
}

// Where a step into a frame, or a run before it, is kept: the step of the largest size, the
// forward one on a tie.
void keep_step(int64_t &kept, bool &has, int64_t step) {
    if (!has) {
        kept = step;
        has = true;
        return;
    }
    const int64_t a = kept < 0 ? -kept : kept;
    const int64_t b = step < 0 ? -step : step;
    if (b > a || (b == a && step > kept)) kept = step;
}

// The frame before the next one handed on, as far as the envelope needs it.
struct Previous {
    bool known;
    int64_t number;
    int64_t end;  // log offset just past it
    int64_t unwrapped;
};

// Fills an envelope whose bins are known (the selection's frame count is), from a selection's
// frames in file order.
struct Filler {
    LogEnvelope *e;
    const OutputSlot *slot;
    size_t frame_length;
    bool has_stamps;
    int64_t skip;  // frames handed on before the selection's own (the frame range's one back)
    int64_t bin;   // the bin of the next frame, and the first frame of the bin after it
    int64_t bin_end;
    bool *has_step;  // per bin
    Previous previous;
    uint8_t *scratch;
    int64_t scratch_frames;
};

template <typename T>
void min_max_of(const uint8_t *values, int channels, int64_t frames, double *lo, double *hi) {
    // A bin's first frames set the bounds; NaN is never taken in (it compares false).
    for (int c = 0; c < channels; ++c) {
        T low, high;
        std::memcpy(&low, values + sizeof(T) * size_t(c), sizeof(T));
        high = low;
        for (int64_t k = 1; k < frames; ++k) {
            T v;
            std::memcpy(&v, values + sizeof(T) * (size_t(k) * size_t(channels) + size_t(c)),
                        sizeof(T));
            if (v < low) low = v;
            if (v > high) high = v;
        }
        if (double(low) < lo[c]) lo[c] = double(low);
        if (double(high) > hi[c]) hi[c] = double(high);
    }
}

// NaN-ignoring bounds of float channels.
void float_min_max(const uint8_t *values, int channels, int64_t frames, double *lo, double *hi) {
    for (int c = 0; c < channels; ++c) {
        float low = float(INFINITE), high = -float(INFINITE);
        for (int64_t k = 0; k < frames; ++k) {
            float v;
            std::memcpy(&v, values + 4 * (size_t(k) * size_t(channels) + size_t(c)), 4);
            if (v < low) low = v;
            if (v > high) high = v;
        }
        if (double(low) < lo[c]) lo[c] = double(low);
        if (double(high) > hi[c]) hi[c] = double(high);
    }
}

// The channels' bounds of `count` frames back to back at `frames`, into lo and hi.
void add_bounds(const OutputSlot &slot, size_t frame_length, uint8_t *scratch,
                int64_t scratch_frames, int channels, const uint8_t *frames, int64_t count,
                double *lo, double *hi) {
    if (channels == 0) return;
    for (int64_t done = 0; done < count; done += scratch_frames) {
        const int64_t n = count - done < scratch_frames ? count - done : scratch_frames;
        store_field(slot, scratch, frames + size_t(done) * frame_length + slot.frame_offset,
                    frame_length, n, false);
        switch (slot.element_class) {
            case ElementClass::INT16:
                min_max_of<int16_t>(scratch, channels, n, lo, hi);
                break;
            case ElementClass::INT32:
                min_max_of<int32_t>(scratch, channels, n, lo, hi);
                break;
            case ElementClass::UINT32:
                min_max_of<uint32_t>(scratch, channels, n, lo, hi);
                break;
            case ElementClass::UINT8:
                min_max_of<uint8_t>(scratch, channels, n, lo, hi);
                break;
            case ElementClass::SINGLE:
                float_min_max(scratch, channels, n, lo, hi);
                break;
        }
    }
}

// `count` frames of the selection, from its frame `k`, all in bin f.bin.
void fill_bin(Filler &f, const uint8_t *frames, int64_t count, int64_t number, int64_t offset,
              const int64_t *stamps) {
    LogEnvelope &e = *f.e;
    const int64_t j = f.bin;
    const int channels = e.channel_count;
    add_bounds(*f.slot, f.frame_length, f.scratch, f.scratch_frames, channels, frames, count,
               e.minimum + size_t(j) * size_t(channels), e.maximum + size_t(j) * size_t(channels));
    const Previous &p = f.previous;
    const bool follows = (p.known && p.number + 1 == number) || number == 0;
    if (follows) e.rejected_bytes[j] += offset - (number == 0 ? 0 : p.end);
    if (f.has_stamps) {
        if (e.count[j] == 0) e.first_unwrapped[j] = stamps[0];
        e.last_unwrapped[j] = stamps[count - 1];
        if (follows && number > 0) keep_step(e.largest_step[j], f.has_step[j], stamps[0] - p.unwrapped);
        for (int64_t k = 1; k < count; ++k)
            keep_step(e.largest_step[j], f.has_step[j], stamps[k] - stamps[k - 1]);
    }
    if (e.count[j] == 0) e.first_frame[j] = number;
    e.count[j] += count;
}

void note_previous(Filler &f, int64_t count, int64_t number, int64_t offset,
                   const int64_t *stamps) {
    f.previous.known = true;
    f.previous.number = number + count - 1;
    f.previous.end = offset + count * int64_t(f.frame_length);
    f.previous.unwrapped = stamps ? stamps[count - 1] : 0;
}

void fill_frames(void *state, const uint8_t *frames, int64_t count, int64_t kept, int64_t number,
                 int64_t offset, const int64_t *stamps) {
    Filler &f = *static_cast<Filler *>(state);
    const int64_t length = int64_t(f.frame_length);
    if (kept < f.skip) {
        const int64_t lead = f.skip - kept < count ? f.skip - kept : count;
        note_previous(f, lead, number, offset, stamps);
        frames += size_t(lead) * f.frame_length;
        count -= lead;
        kept += lead;
        number += lead;
        offset += lead * length;
        if (stamps) stamps += lead;
    }
    int64_t k = kept - f.skip;
    while (count > 0) {
        while (k >= f.bin_end && f.bin + 1 < f.e->bins) {
            ++f.bin;
            f.bin_end = bin_start(f.bin + 1, f.e->frames, f.e->bins);
        }
        int64_t n = f.bin_end - k;
        if (n > count || f.bin + 1 == f.e->bins) n = count;
        fill_bin(f, frames, n, number, offset, stamps);
        note_previous(f, n, number, offset, stamps);
        frames += size_t(n) * f.frame_length;
        count -= n;
        k += n;
        number += n;
        offset += n * length;
        if (stamps) stamps += n;
    }
}

bool allocate_envelope(LogEnvelope &e, int channels, int64_t bins) {
    e = LogEnvelope{};
    e.channel_count = channels;
    e.bins = bins;
    const size_t b = size_t(bins);
    const size_t values = b * size_t(channels > 0 ? channels : 1);
    e.first_frame = static_cast<int64_t *>(std::calloc(b, sizeof(int64_t)));
    e.minimum = static_cast<double *>(std::malloc(values * sizeof(double)));
    e.maximum = static_cast<double *>(std::malloc(values * sizeof(double)));
    e.count = static_cast<int64_t *>(std::calloc(b, sizeof(int64_t)));
    e.first_unwrapped = static_cast<int64_t *>(std::calloc(b, sizeof(int64_t)));
    e.last_unwrapped = static_cast<int64_t *>(std::calloc(b, sizeof(int64_t)));
    e.largest_step = static_cast<int64_t *>(std::calloc(b, sizeof(int64_t)));
    e.rejected_bytes = static_cast<int64_t *>(std::calloc(b, sizeof(int64_t)));
    if (!e.first_frame || !e.minimum || !e.maximum || !e.count || !e.first_unwrapped ||
        !e.last_unwrapped || !e.largest_step || !e.rejected_bytes)
        return false;
    for (size_t v = 0; v < values; ++v) {
        e.minimum[v] = INFINITE;
        e.maximum[v] = -INFINITE;
    }
    return true;
}

// Bounds no frame set become NaN, and empty bins take the number of the frame after them.
void finish_envelope(LogEnvelope &e, int64_t after_last) {
    const size_t values = size_t(e.bins) * size_t(e.channel_count);
    for (size_t v = 0; v < values; ++v) {
        if (e.minimum[v] > e.maximum[v]) {
            e.minimum[v] = NOT_A_NUMBER;
            e.maximum[v] = NOT_A_NUMBER;
        }
    }
    int64_t next = after_last;
    for (int64_t j = e.bins - 1; j >= 0; --j) {
        if (e.count[j] == 0) e.first_frame[j] = next;
        next = e.first_frame[j];
    }
}

bool is_frame_range(const Selection &selection) {
    return !selection.by_stamps;
}

// The selection's frames, counted: for a frame range from the log's frames (the index's, or a
// survey's), for stamps by a scan of the selection that keeps nothing. `log_frames` and
// `log_size` are the whole log's (-1 where a stamp range did not need them).
struct SelectionCount {
    SelectionOutcome outcome;  // opened and error set
    int64_t frames;
    int64_t log_frames;
    int64_t log_size;
};

SelectionCount count_selection(const char *path, const FrameLayout &layout, bool has_stamps,
                               const LogIndex *index, const Selection &selection,
                               unsigned threads, int64_t chunk_bytes) {
    SelectionCount c = {};
    c.log_frames = -1;
    c.log_size = -1;
    if (is_frame_range(selection)) {
        if (index) {
            const LogMeasure measure = measure_log(path);
            c.outcome.opened = measure.opened;
            if (!measure.opened) return c;
            if (index->log_size != measure.size ||
                index->frame_length != int64_t(layout.frame_length) ||
                index->has_stamps != has_stamps) {
                c.outcome.error = INDEX_MISMATCH;
                return c;
            }
            c.log_frames = index->frames;
            c.log_size = index->log_size;
        } else {
            SurveyOutcome survey =
                survey_log_file(path, layout.frame_length, threads, chunk_bytes, nullptr);
            c.outcome.opened = survey.opened;
            if (!survey.opened) return c;
            c.outcome.error = survey.survey.error;
            c.log_frames = survey.survey.frames;
            c.log_size = survey.size;
            release_survey(survey.survey);
        }
        const int64_t first = selection.first < 0 ? 0 : selection.first;
        const int64_t stop = selection.stop < c.log_frames ? selection.stop : c.log_frames;
        c.frames = stop > first ? stop - first : 0;
        return c;
    }
    const SelectionSink counter = {
        [](void *state, const uint8_t *, int64_t count, int64_t, int64_t, int64_t,
           const int64_t *) { *static_cast<int64_t *>(state) += count; },
        &c.frames};
    c.outcome = scan_selection(path, layout.frame_length, has_stamps, index, selection, counter);
    c.frames = c.outcome.frames;
    return c;
}

}  // namespace

const char *const ENVELOPE_BINS_MESSAGE = "bins must be a whole number from 1 to 2147483647";

bool envelope_bins_valid(int64_t bins) {
    return bins >= 1 && bins <= MAX_ENVELOPE_BINS;
}

int envelope_channel_count(const FrameLayout &layout) {
    if (layout.slot_count < 1) return 0;
    const OutputSlot &slot = layout.slots[0];
    return int(slot.bytes_per_frame / element_size(slot.element_class));
}

void release_log_envelope(LogEnvelope &envelope) {
    std::free(envelope.first_frame);
    std::free(envelope.minimum);
    std::free(envelope.maximum);
    std::free(envelope.count);
    std::free(envelope.first_unwrapped);
    std::free(envelope.last_unwrapped);
    std::free(envelope.largest_step);
    std::free(envelope.rejected_bytes);
    envelope = LogEnvelope{};
}

SelectionOutcome envelope_log(const char *path, const FrameLayout &layout, bool has_stamps,
                              const LogIndex *index, const Selection &selection, int64_t bins,
                              LogEnvelope &envelope, unsigned threads, int64_t chunk_bytes) {
    SelectionOutcome outcome = {};
    envelope = LogEnvelope{};
    if (!envelope_bins_valid(bins) || layout.slot_count < 1) {
        outcome.opened = true;
        outcome.error = EINVAL;
        return outcome;
    }
    const int channels = envelope_channel_count(layout);
    if (!allocate_envelope(envelope, channels, bins)) {
        outcome.opened = true;
        outcome.error = ENOMEM;
        return outcome;
    }
    const SelectionCount counted =
        count_selection(path, layout, has_stamps, index, selection, threads, chunk_bytes);
    if (!counted.outcome.opened || counted.outcome.error != 0) return counted.outcome;
    envelope.frames = counted.frames;

    const bool frames_range = is_frame_range(selection);
    const int64_t first = frames_range ? (selection.first < 0 ? 0 : selection.first) : 0;
    // A frame range looks one frame back, for the step into its first frame and the run before.
    const int64_t skip = frames_range && first > 0 && counted.frames > 0 ? 1 : 0;
    Filler f = {};
    f.e = &envelope;
    f.slot = &layout.slots[0];
    f.frame_length = layout.frame_length;
    f.has_stamps = has_stamps;
    f.skip = skip;
    f.bin = 0;
    f.bin_end = bin_start(1, counted.frames, bins);
    f.has_step = static_cast<bool *>(std::calloc(size_t(bins), sizeof(bool)));
    const size_t per_frame = f.slot->bytes_per_frame > 0 ? f.slot->bytes_per_frame : 1;
    f.scratch_frames = int64_t(SCRATCH_BYTES / per_frame > 0 ? SCRATCH_BYTES / per_frame : 1);
    f.scratch = static_cast<uint8_t *>(std::malloc(size_t(f.scratch_frames) * per_frame));
    if (!f.has_step || !f.scratch) {
        std::free(f.has_step);
        std::free(f.scratch);
        outcome.opened = true;
        outcome.error = ENOMEM;
        return outcome;
    }
    if (counted.frames > 0) {
        Selection wider = selection;
        if (skip) wider.first = first - 1;
        const SelectionSink sink = {fill_frames, &f};
        outcome = scan_selection(path, layout.frame_length, has_stamps, index, wider, sink);
        outcome.frames -= skip;
    } else {
        outcome = counted.outcome;
        outcome.frames = 0;
    }
    // The bytes after the log's last frame, where the selection runs to it (or the log has none
    // and the selection starts at its start).
    if (outcome.error == 0 && frames_range && counted.log_frames >= 0 &&
        selection.stop >= counted.log_frames &&
        (first < counted.log_frames || (counted.log_frames == 0 && first == 0))) {
        const int64_t end = counted.log_frames == 0 ? 0 : f.previous.end;
        if (counted.log_size > end) envelope.rejected_bytes[bins - 1] += counted.log_size - end;
    }
    outcome.marks = 0;  // damage is counted in the bins' rejected bytes instead
    const int64_t after_last =
        counted.frames > 0 ? f.previous.number + 1
                           : (frames_range ? (first < counted.log_frames ? first
                                                                         : counted.log_frames)
                                           : 0);
    finish_envelope(envelope, after_last);
    std::free(f.has_step);
    std::free(f.scratch);
    return outcome;
}

}  // namespace imu_log
