#include "imu_log/log_envelope.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "chunked_pass.h"
#include "envelope_kernels.h"
#include "imu_log/log_file.h"
#include "imu_log/reader_table.h"
#include "imu_log/task_pool.h"
#include "imu_log/log_survey.h"

namespace imu_log {

namespace {

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const double INFINITE = std::numeric_limits<double>::infinity();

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
// frames in file order. Its arrays may hold a stretch of the bins alone: bins `base` on, of the
// `bins` bins of `frames` frames that split the selection.
struct Filler {
    LogEnvelope *e;
    const OutputSlot *slot;
    size_t frame_length;
    bool has_stamps;
    int64_t bins, frames, base;
    int64_t skip;  // frames handed on before the selection's own (the frame range's one back)
    int64_t bin;   // the bin of the next frame, and the first frame of the bin after it
    int64_t bin_end;
    bool *has_step;  // per bin
    Previous previous;
    int64_t after_last;  // the number of the frame after the selection's last
    BoundsWork work;
};

// `count` frames of the selection, from its frame `k`, all in bin f.bin.
void fill_bin(Filler &f, const uint8_t *frames, int64_t count, int64_t number, int64_t offset,
              const int64_t *stamps) {
    LogEnvelope &e = *f.e;
    const int64_t j = f.bin - f.base;
    const int channels = e.channel_count;
    add_bounds(*f.slot, f.frame_length, f.work, channels, frames, count, e.minimum + size_t(j) * size_t(channels), e.maximum + size_t(j) * size_t(channels));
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

// f.bin moved on to the bin of the selection's frame `k`.
void move_to_bin(Filler &f, int64_t k) {
    while (k >= f.bin_end && f.bin + 1 < f.bins) {
        ++f.bin;
        f.bin_end = bin_start(f.bin + 1, f.frames, f.bins);
    }
}

// `count` frames of the selection from its frame `k`, into their bins (moving on as they fill).
void fill_selected(Filler &f, const uint8_t *frames, int64_t count, int64_t k, int64_t number,
                   int64_t offset, const int64_t *stamps) {
    const int64_t length = int64_t(f.frame_length);
    while (count > 0) {
        move_to_bin(f, k);
        int64_t n = f.bin_end - k;
        if (n > count || f.bin + 1 == f.bins) n = count;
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

void fill_frames(void *state, const uint8_t *frames, int64_t count, int64_t kept, int64_t number,
                 int64_t offset, const int64_t *stamps) {
    Filler &f = *static_cast<Filler *>(state);
    if (kept < f.skip) {
        const int64_t lead = f.skip - kept < count ? f.skip - kept : count;
        note_previous(f, lead, number, offset, stamps);
        frames += size_t(lead) * f.frame_length;
        count -= lead;
        kept += lead;
        number += lead;
        offset += lead * int64_t(f.frame_length);
        if (stamps) stamps += lead;
    }
    fill_selected(f, frames, count, kept - f.skip, number, offset, stamps);
}

// Every bin empty: no frame, bounds that any value moves.
void clear_envelope(LogEnvelope &e) {
    const size_t bins = size_t(e.bins);
    const size_t values = bins * size_t(e.channel_count);
    for (size_t v = 0; v < values; ++v) {
        e.minimum[v] = INFINITE;
        e.maximum[v] = -INFINITE;
    }
    for (size_t j = 0; j < bins; ++j) {
        e.first_frame[j] = 0;
        e.count[j] = 0;
        e.first_unwrapped[j] = 0;
        e.last_unwrapped[j] = 0;
        e.largest_step[j] = 0;
        e.rejected_bytes[j] = 0;
    }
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
    // The scan's outcome counts the frames: the sinks keep nothing.
    if (index && threads != 1) {
        const GroupSink counter = {
            [](void *, int64_t) { return true; },
            [](void *, int64_t, const uint8_t *, int64_t, int64_t, int64_t, int64_t,
               const int64_t *) {},
            nullptr, false};
        c.outcome = scan_selection_in_groups(path, layout.frame_length, has_stamps, *index,
                                             selection, SelectionThreads{threads, chunk_bytes},
                                             counter);
    } else {
        const SelectionSink counter = {[](void *, const uint8_t *, int64_t, int64_t, int64_t,
                                          int64_t, const int64_t *) {},
                                       nullptr};
        c.outcome = scan_selection(path, layout.frame_length, has_stamps, index, selection,
                                   counter);
    }
    c.frames = c.outcome.frames;
    return c;
}


bool start_filler(Filler &f, LogEnvelope &e, const FrameLayout &layout, bool has_stamps) {
    f = Filler{};
    f.e = &e;
    f.slot = &layout.slots[0];
    f.frame_length = layout.frame_length;
    f.has_stamps = has_stamps;
    f.has_step = static_cast<bool *>(std::calloc(size_t(e.bins), sizeof(bool)));
    const bool working = start_bounds_work(f.work, *f.slot);
    return f.has_step && working;
}

void release_filler(Filler &f) {
    std::free(f.has_step);
    release_bounds_work(f.work);
    f.has_step = nullptr;
}

// The bins of `f`'s envelope set for `frames` frames, from the first.
void set_bins(Filler &f, int64_t frames) {
    f.e->frames = frames;
    f.frames = frames;
    f.bins = f.e->bins;
    f.base = 0;
    f.bin = 0;
    f.bin_end = bin_start(1, frames, f.bins);
}

// The bytes after the log's last frame, `end` the log offset just past it (0 without frames),
// into the last bin when the frame selection runs to it (or the log has none and the selection
// starts at its start).
void add_trailing_bytes(Filler &f, const Selection &selection, int64_t log_frames,
                        int64_t log_size, int64_t end) {
    const int64_t first = selection.first < 0 ? 0 : selection.first;
    if (selection.by_stamps || selection.stop < log_frames ||
        !(first < log_frames || (log_frames == 0 && first == 0)))
        return;
    if (log_size > end) f.e->rejected_bytes[f.e->bins - 1] += log_size - end;
}

// The number of the frame after a frame selection that holds none: its first, within the log.
int64_t after_empty(const Selection &selection, int64_t log_frames) {
    if (selection.by_stamps) return 0;
    const int64_t first = selection.first < 0 ? 0 : selection.first;
    return first < log_frames ? first : log_frames;
}

SelectionOutcome fill_in_groups(const char *path, const FrameLayout &layout, bool has_stamps,
                                const LogIndex &index, const Selection &wider, unsigned threads,
                                int64_t group_bytes, Filler &f);

// The selection counted first, then scanned into bins that are known: through an index on
// threads in groups of its blocks, else in one scan.
SelectionOutcome envelope_counted(const char *path, const FrameLayout &layout, bool has_stamps,
                                  const LogIndex *index, const Selection &selection,
                                  unsigned threads, int64_t chunk_bytes, Filler &f) {
    const SelectionCount counted =
        count_selection(path, layout, has_stamps, index, selection, threads, chunk_bytes);
    if (!counted.outcome.opened || counted.outcome.error != 0) return counted.outcome;
    set_bins(f, counted.frames);
    const bool frames_range = !selection.by_stamps;
    const int64_t first = frames_range ? (selection.first < 0 ? 0 : selection.first) : 0;
    // A frame range looks one frame back, for the step into its first frame and the run before.
    f.skip = frames_range && first > 0 && counted.frames > 0 ? 1 : 0;
    SelectionOutcome outcome = counted.outcome;
    outcome.frames = 0;
    if (counted.frames > 0) {
        Selection wider = selection;
        if (f.skip) wider.first = first - 1;
        if (index && threads != 1) {
            outcome = fill_in_groups(path, layout, has_stamps, *index, wider, threads,
                                     chunk_bytes, f);
        } else {
            const SelectionSink sink = {fill_frames, &f};
            outcome = scan_selection(path, layout.frame_length, has_stamps, index, wider, sink);
        }
        outcome.frames -= f.skip;
    }
    if (frames_range && counted.log_frames >= 0)
        add_trailing_bytes(f, selection, counted.log_frames, counted.log_size,
                           counted.log_frames == 0 ? 0 : f.previous.end);
    f.after_last =
        counted.frames > 0 ? f.previous.number + 1 : after_empty(selection, counted.log_frames);
    return outcome;
}

// ---- The whole log, or a frame range of it, in one pass on threads. The frames' count is not
// known until the pass is over, so each chunk keeps tiles: runs of its frames that end where the
// bins of an estimate of the count would end (tile_end_for), each with what a bin keeps, its
// bounds in the channels' own class, and where its first frame lies. Joined in file order, the tiles take their whole-read
// numbers and stamps. Once the count is known, a tile that lies in one bin is merged into it,
// and one that a bin's edge (or the range's) cuts is scanned again from its first frame into
// bins of its own, on the threads, which are then merged in file order. The tiles are many
// times the bins, so that the frames scanned again are a small share of the log.

struct Tile {
    int64_t number;  // whole-read number of its first frame (within its chunk until joined)
    int64_t count;
    int64_t offset;  // log offset of its first frame
    int64_t end;     // just past its last frame
    int64_t first_unwrapped, last_unwrapped;
    // The run and step into its first frame, kept apart: known only once its chunk is joined
    // for a chunk's first tile, and what a scan of the tile again starts from.
    int64_t first_lead;
    int64_t first_step;
    bool first_has_step;
    bool has_step;
    int64_t step;  // the other frames'
    int64_t rejected;
};

struct TiledPass;

struct TileChunk {
    TiledPass *pass;
    int64_t first_tile;  // its room: tiles first_tile to first_tile + reserve - 1
    int64_t used;
    int64_t estimated_first;  // its first frame's number, were the log without damage
    int64_t tile_end;         // the frame (of its own) the last tile ends before
    int64_t frames;
    bool failed;      // memory ran out
    bool overflowed;  // more frames than its room (a log that grew)
    StampUnwrap unwrap;  // its stamps, unwrapped from its first one
    uint32_t first_raw;
    int64_t last_end;
    int64_t last_unwrapped;
    BoundsWork work;
    char apart[64];  // off the cache line of the next chunk's, which another thread writes
};

struct TiledPass {
    const OutputSlot *slot;
    size_t frame_length;
    bool has_stamps;
    int channels;
    size_t lane_size;
    // Tiles end where sub_bins bins of the frames the log's size can hold would end
    // (`estimate`, exact for a log without damage, whose bins' edges are then tiles' edges);
    // past the estimate they are overflow_frames frames long.
    int64_t sub_bins;
    int64_t estimate;
    int64_t overflow_frames;
    int64_t reserve;  // tiles a chunk has room for
    Tile *tiles;
    uint8_t *lanes;
    TileChunk *chunks;
    int64_t chunk_bytes;
    int64_t frames;    // frames of the chunks joined so far
    int64_t last_end;  // just past the last of them
    int64_t last_unwrapped;
    StampUnwrap joined;  // where the whole log's count stands after them
};

constexpr int64_t TILE_STAMPS = 512;

// The stamps of `n` frames lying back to back at `frames`, unwrapped on from `unwrap`, which
// moves past them: the first and last, and of the steps between them (not into the first), the
// largest in size with its sign. The steps are the 32-bit differences unwrap_next takes, found
// apart from one another, so that no frame waits for the one before.
struct RunStamps {
    int64_t first, last;
    int64_t largest;  // valid for two frames or more
};

RunStamps run_stamps(const uint8_t *frames, size_t frame_length, int64_t n, StampUnwrap &unwrap) {
    RunStamps r = {};
    uint32_t previous = frame_time_stamp(frames);
    r.first = unwrap_next(unwrap, previous);
    int64_t total = 0;
    int32_t most = INT32_MIN, least = INT32_MAX;
    for (int64_t k = 1; k < n; ++k) {
        const uint32_t raw = frame_time_stamp(frames + size_t(k) * frame_length);
        const int32_t step = int32_t(uint32_t(raw - previous));
        previous = raw;
        total += step;
        most = step > most ? step : most;
        least = step < least ? step : least;
    }
    r.last = r.first + total;
    unwrap = StampUnwrap{true, previous, r.last};
    // The forward step on a tie of sizes, as keep_step keeps it.
    r.largest = n > 1 && -int64_t(least) > int64_t(most) ? int64_t(least) : int64_t(most);
    return r;
}

// The end (a chunk's own frame number) of the tile that starts at the chunk's frame `i`, the
// chunk's first frame estimated at `estimated_first`: the next edge of the sub-bins.
int64_t tile_end_for(const TiledPass &p, int64_t estimated_first, int64_t i) {
    const int64_t g = estimated_first + i;
    if (g >= p.estimate) return i + p.overflow_frames;
    const int64_t s = p.sub_bins;
    // The sub-bin of g: estimated in floating point, then made exact.
    int64_t k = int64_t((long double)(g) * (long double)(s) / (long double)(p.estimate));
    k = k < 0 ? 0 : (k >= s ? s - 1 : k);
    while (k + 1 < s && bin_start(k + 1, p.estimate, s) <= g) ++k;
    while (k > 0 && bin_start(k, p.estimate, s) > g) --k;
    return bin_start(k + 1, p.estimate, s) - estimated_first;
}

void tile_chunk_frames(void *state, const uint8_t *frames, int64_t, int64_t count,
                       int64_t offset) {
    TileChunk &c = *static_cast<TileChunk *>(state);
    if (c.failed || c.overflowed) return;
    TiledPass &p = *c.pass;
    const int64_t length = int64_t(p.frame_length);
    while (count > 0) {
        const int64_t i = c.frames;
        if (c.used == 0 || i >= c.tile_end) {
            if (c.used == p.reserve) {
                c.overflowed = true;
                return;
            }
            Tile &fresh = p.tiles[c.first_tile + c.used];
            fresh = Tile{};
            fresh.number = i;
            fresh.offset = offset;
            start_lanes(*p.slot, p.channels, p.lanes + size_t(c.first_tile + c.used) * p.lane_size);
            ++c.used;
            c.tile_end = tile_end_for(p, c.estimated_first, i);
        }
        const int64_t t = c.used - 1;
        Tile &tile = p.tiles[c.first_tile + t];
        int64_t n = c.tile_end - i;
        if (n > count) n = count;
        RunStamps stamps = {};
        if (p.has_stamps) {
            if (i == 0) c.first_raw = frame_time_stamp(frames);
            stamps = run_stamps(frames, p.frame_length, n, c.unwrap);
        }
        add_lanes(*p.slot, p.frame_length, c.work, p.channels, frames, n,
                  p.lanes + size_t(c.first_tile + t) * p.lane_size);
        // The step and run into the first of these frames, from the frame before (a chunk's
        // first frame has its own once the chunk is joined).
        if (i > 0) {
            const int64_t lead = offset - c.last_end;
            const int64_t step = stamps.first - c.last_unwrapped;
            if (tile.count == 0) {
                tile.first_lead = lead;
                tile.first_step = step;
                tile.first_has_step = p.has_stamps;
            } else {
                tile.rejected += lead;
                if (p.has_stamps) keep_step(tile.step, tile.has_step, step);
            }
        }
        if (p.has_stamps && n > 1) keep_step(tile.step, tile.has_step, stamps.largest);
        if (tile.count == 0) tile.first_unwrapped = stamps.first;
        tile.last_unwrapped = stamps.last;
        tile.count += n;
        tile.end = offset + n * length;
        c.frames += n;
        c.last_end = tile.end;
        c.last_unwrapped = stamps.last;
        frames += size_t(n) * p.frame_length;
        offset += n * length;
        count -= n;
    }
}

FrameSink tile_chunk_sink(void *state, int64_t j, int64_t room) {
    TiledPass &p = *static_cast<TiledPass *>(state);
    TileChunk &c = p.chunks[j];
    BoundsWork work = c.work;
    c = TileChunk{};
    c.pass = &p;
    c.first_tile = j * p.reserve;
    // A log without damage holds a frame at each multiple of the frame length: the first at or
    // after the chunk's cut is its first.
    const int64_t cut = j * p.chunk_bytes;
    c.estimated_first = (cut + int64_t(p.frame_length) - 1) / int64_t(p.frame_length);
    c.work = work;
    c.failed = !c.work.values && !start_bounds_work(c.work, *p.slot);
    return FrameSink{tile_chunk_frames, nullptr, nullptr, &c, room};
}

// The chunk's tiles onto the whole read's numbers and stamps, after the tiles before.
bool join_tile_chunk(void *state, int64_t j, int64_t, int64_t, const ScanResult &) {
    TiledPass &p = *static_cast<TiledPass *>(state);
    TileChunk &c = p.chunks[j];
    release_bounds_work(c.work);
    if (c.failed || c.overflowed) return false;
    if (c.frames == 0) return true;
    const int64_t shift = p.has_stamps ? join_unwrapped(p.joined, c.first_raw, c.unwrap) : 0;
    for (int64_t t = 0; t < c.used; ++t) {
        Tile &tile = p.tiles[c.first_tile + t];
        tile.number += p.frames;
        tile.first_unwrapped += shift;
        tile.last_unwrapped += shift;
        if (t == 0) {
            tile.first_lead = tile.number == 0 ? tile.offset : tile.offset - p.last_end;
            tile.first_has_step = p.has_stamps && tile.number > 0;
            tile.first_step = tile.first_has_step ? tile.first_unwrapped - p.last_unwrapped : 0;
        }
    }
    p.frames += c.frames;
    p.last_end = c.last_end;
    p.last_unwrapped = c.last_unwrapped + shift;
    return true;
}

// What a bin keeps, for the bins a cut tile spans: the tile's frames go into bins of their own,
// merged into the envelope's afterwards, so that tiles scanned again on threads never write the
// same bin.
struct BinStretch {
    LogEnvelope e;
    bool *has_step;
    void *memory;
};

bool start_stretch(BinStretch &s, int channels, int64_t bins) {
    const size_t b = size_t(bins);
    const size_t bytes = b * (2 * size_t(channels) * sizeof(double) + 6 * sizeof(int64_t) + 1);
    s.memory = std::malloc(bytes);
    if (!s.memory) return false;
    double *values = static_cast<double *>(s.memory);
    int64_t *numbers = reinterpret_cast<int64_t *>(values + 2 * b * size_t(channels));
    s.e = LogEnvelope{channels,        bins,        0,           numbers,
                      values,          values + b * size_t(channels),
                      numbers + b,     numbers + 2 * b, numbers + 3 * b,
                      numbers + 4 * b, numbers + 5 * b};
    s.has_step = reinterpret_cast<bool *>(numbers + 6 * b);
    clear_envelope(s.e);
    for (size_t j = 0; j < b; ++j) s.has_step[j] = false;
    return true;
}

// Bin `from` of `s` merged into bin `j` of the envelope, after what the bin holds already.
void merge_bin(Filler &f, int64_t j, const BinStretch &s, int64_t from) {
    LogEnvelope &e = *f.e;
    const LogEnvelope &m = s.e;
    if (m.count[from] == 0) return;
    const int channels = e.channel_count;
    for (int c = 0; c < channels; ++c) {
        const size_t into = size_t(j) * size_t(channels) + size_t(c);
        const size_t at = size_t(from) * size_t(channels) + size_t(c);
        if (m.minimum[at] < e.minimum[into]) e.minimum[into] = m.minimum[at];
        if (m.maximum[at] > e.maximum[into]) e.maximum[into] = m.maximum[at];
    }
    if (e.count[j] == 0) {
        e.first_frame[j] = m.first_frame[from];
        e.first_unwrapped[j] = m.first_unwrapped[from];
    }
    e.last_unwrapped[j] = m.last_unwrapped[from];
    e.count[j] += m.count[from];
    e.rejected_bytes[j] += m.rejected_bytes[from];
    if (s.has_step[from]) keep_step(e.largest_step[j], f.has_step[j], m.largest_step[from]);
}

// A tile that lies in bin j, merged into it: its bounds into the bin's lanes, `bin_lanes`,
// which are folded into the bin's doubles once every tile is in.
void merge_tile(Filler &f, const TiledPass &p, const Tile &tile, int64_t j, uint8_t *bin_lanes) {
    LogEnvelope &e = *f.e;
    merge_lanes(*p.slot, e.channel_count, p.lanes + size_t(&tile - p.tiles) * p.lane_size,
                bin_lanes + size_t(j) * p.lane_size);
    if (e.count[j] == 0) {
        e.first_frame[j] = tile.number;
        e.first_unwrapped[j] = tile.first_unwrapped;
    }
    e.last_unwrapped[j] = tile.last_unwrapped;
    e.count[j] += tile.count;
    e.rejected_bytes[j] += tile.first_lead + tile.rejected;
    if (tile.first_has_step) keep_step(e.largest_step[j], f.has_step[j], tile.first_step);
    if (tile.has_step) keep_step(e.largest_step[j], f.has_step[j], tile.step);
}

// Scanning a tile again: its frames, numbered and unwrapped on from its first, into the bins
// of the frames the selection [first, stop) holds.
struct Rescan {
    Filler *f;
    const Tile *tile;
    int64_t first, stop;
    int64_t handed;
    StampUnwrap unwrap;
    int64_t stamps[TILE_STAMPS];
};

void rescan_frames(void *state, const uint8_t *frames, int64_t, int64_t count, int64_t offset) {
    Rescan &r = *static_cast<Rescan *>(state);
    Filler &f = *r.f;
    const int64_t length = int64_t(f.frame_length);
    while (count > 0) {
        const int64_t n = count < TILE_STAMPS ? count : TILE_STAMPS;
        const int64_t number = r.tile->number + r.handed;
        for (int64_t k = 0; k < n; ++k)
            r.stamps[k] = f.has_stamps ? unwrap_next(r.unwrap, frame_time_stamp(
                                                                   frames + size_t(k) * f.frame_length))
                                       : 0;
        // The frames before the selection only stand before its first; those after it are not
        // its own.
        int64_t from = r.first > number ? r.first - number : 0;
        if (from > n) from = n;
        int64_t to = r.stop - number < n ? r.stop - number : n;
        if (to < from) to = from;
        if (from > 0) note_previous(f, from, number, offset, f.has_stamps ? r.stamps : nullptr);
        if (to > from)
            fill_selected(f, frames + size_t(from) * f.frame_length, to - from,
                          number + from - r.first, number + from, offset + from * length,
                          f.has_stamps ? r.stamps + from : nullptr);
        r.handed += n;
        frames += size_t(n) * f.frame_length;
        offset += n * length;
        count -= n;
    }
}

// The tile's frames scanned again from its first into `f`'s bins: 0, or the error of the scan
// (EIO when it found other frames than the tile's: a log changed under the pass).
int rescan_tile(LogFile &log, Filler &f, const Tile &tile, int64_t first, int64_t stop) {
    if (!seek_log(log, tile.offset)) return EIO;
    Rescan *r = static_cast<Rescan *>(std::malloc(sizeof(Rescan)));
    if (!r) return ENOMEM;
    r->f = &f;
    r->tile = &tile;
    r->first = first;
    r->stop = stop;
    r->handed = 0;
    // Unwrapping goes on from the tile's first stamp, whose low 32 bits are its raw stamp.
    r->unwrap = StampUnwrap{true, uint32_t(uint64_t(tile.first_unwrapped)), tile.first_unwrapped};
    f.previous.known = true;
    f.previous.number = tile.number - 1;
    f.previous.end = tile.offset - tile.first_lead;
    f.previous.unwrapped = tile.first_unwrapped - tile.first_step;
    const FrameSink sink = {rescan_frames, nullptr, nullptr, r, tile.count};
    // Reads of the tile's bytes, no more: a tile is a few frames, the scanner's reads a megabyte.
    const int64_t bytes = tile.end - tile.offset;
    const size_t read_size = bytes < int64_t(SCAN_READ_SIZE) ? size_t(bytes) : SCAN_READ_SIZE;
    const ScanResult scan = scan_frames_in_reads(log.file, f.frame_length, sink, read_size,
                                                 ScanBounds{tile.offset, bytes});
    const int64_t handed = r->handed;
    std::free(r);
    if (scan.error != 0) return scan.error;
    return handed == tile.count ? 0 : EIO;
}

// Where a tile goes: the bins of its first and last selected frame, or none.
struct TilePlace {
    int64_t tile;  // in TiledPass::tiles
    int64_t first_bin, last_bin;
    bool cut;      // a bin's edge, or the selection's, lies inside it
    BinStretch stretch;  // a cut tile's bins, from first_bin
    int error;
};

struct Rescans {
    const char *path;
    const TiledPass *pass;
    const Filler *f;  // the envelope's filler, whose fields the stretches' copy
    TilePlace *places;
    int64_t *cut;  // the places of the cut tiles
    int64_t cut_count;
    int64_t groups;
    int64_t first, stop;
};

// Group `g` of the cut tiles, each scanned again into its own stretch of bins.
void rescan_group(void *state, int64_t g) {
    Rescans &r = *static_cast<Rescans *>(state);
    const int64_t from = g * r.cut_count / r.groups, to = (g + 1) * r.cut_count / r.groups;
    LogFile log = open_log(r.path);
    Filler f = *r.f;
    const bool working = start_bounds_work(f.work, *f.slot);
    for (int64_t i = from; i < to; ++i) {
        TilePlace &place = r.places[r.cut[i]];
        if (!log.file || !working) {
            place.error = log.file ? ENOMEM : ENOENT;
            continue;
        }
        if (!start_stretch(place.stretch, f.e->channel_count,
                           place.last_bin - place.first_bin + 1)) {
            place.error = ENOMEM;
            continue;
        }
        f.e = &place.stretch.e;
        f.has_step = place.stretch.has_step;
        f.base = place.first_bin;
        f.bin = place.first_bin;
        f.bin_end = bin_start(f.bin + 1, f.frames, f.bins);
        place.error = rescan_tile(log, f, r.pass->tiles[place.tile], r.first, r.stop);
    }
    release_bounds_work(f.work);
    if (log.file) close_log(log);
}

// Every joined tile, in file order, placed in the bins of the selection [first, stop).
int64_t place_tiles(const TiledPass &p, int64_t chunk_count, Filler &f, int64_t first,
                    int64_t stop, TilePlace *places) {
    int64_t placed = 0;
    for (int64_t j = 0; j < chunk_count; ++j) {
        const TileChunk &c = p.chunks[j];
        if (c.frames == 0) continue;
        for (int64_t t = c.first_tile; t < c.first_tile + c.used; ++t) {
            const Tile &tile = p.tiles[t];
            const int64_t a = tile.number, b = tile.number + tile.count;
            if (b <= first || a >= stop) continue;
            TilePlace &place = places[placed++];
            place = TilePlace{};
            place.tile = t;
            move_to_bin(f, (a > first ? a : first) - first);
            place.first_bin = f.bin;
            move_to_bin(f, (b < stop ? b : stop) - 1 - first);
            place.last_bin = f.bin;
            place.cut = a < first || b > stop || place.first_bin != place.last_bin;
        }
    }
    return placed;
}

// Merging the placed tiles into the bins, on threads: each task takes a stretch of the bins and
// every tile that meets it, in file order, so that no two tasks write one bin and each bin takes
// its tiles in the order of its frames.
struct Merges {
    const TiledPass *pass;
    Filler *f;
    const TilePlace *places;
    int64_t placed;
    uint8_t *bin_lanes;
    int64_t groups;
};

void merge_group(void *state, int64_t g) {
    Merges &m = *static_cast<Merges *>(state);
    const TiledPass &p = *m.pass;
    Filler &f = *m.f;
    const int channels = f.e->channel_count;
    const int64_t from = g * f.bins / m.groups, to = (g + 1) * f.bins / m.groups;
    for (int64_t j = from; j < to; ++j)
        start_lanes(*p.slot, channels, m.bin_lanes + size_t(j) * p.lane_size);
    // The first tile that meets the stretch: tiles' bins only grow in file order.
    const int64_t low = std::partition_point(m.places, m.places + m.placed,
                                             [from](const TilePlace &place) {
                                                 return place.last_bin < from;
                                             }) -
                        m.places;
    for (int64_t i = low; i < m.placed && m.places[i].first_bin < to; ++i) {
        const TilePlace &place = m.places[i];
        if (!place.cut) {
            merge_tile(f, p, p.tiles[place.tile], place.first_bin, m.bin_lanes);
            continue;
        }
        const int64_t first = place.first_bin > from ? place.first_bin : from;
        const int64_t last = place.last_bin < to - 1 ? place.last_bin : to - 1;
        for (int64_t j = first; j <= last; ++j) merge_bin(f, j, place.stretch, j - place.first_bin);
    }
    // Bins that no whole tile met fold lanes no value moved, which leave their doubles as
    // they are.
    for (int64_t j = from; j < to; ++j)
        if (f.e->count[j] > 0)
            fold_lanes(*p.slot, channels, m.bin_lanes + size_t(j) * p.lane_size,
                       f.e->minimum + size_t(j) * size_t(channels),
                       f.e->maximum + size_t(j) * size_t(channels));
}

// The tiles into the bins of the selection [first, stop) of the log's frames: the cut ones
// scanned again on the threads, then all merged, each bin's in file order, on the threads.
int bin_tiles(const char *path, const TiledPass &p, int64_t chunk_count, unsigned threads,
              Filler &f, int64_t first, int64_t stop) {
    int64_t tile_count = 0;
    for (int64_t j = 0; j < chunk_count; ++j) tile_count += p.chunks[j].used;
    if (tile_count == 0) return 0;
    TilePlace *places = static_cast<TilePlace *>(std::calloc(size_t(tile_count), sizeof(TilePlace)));
    int64_t *cut = static_cast<int64_t *>(std::calloc(size_t(tile_count), sizeof(int64_t)));
    if (!places || !cut) {
        std::free(places);
        std::free(cut);
        return ENOMEM;
    }
    const int64_t placed = place_tiles(p, chunk_count, f, first, stop, places);
    int64_t cut_count = 0;
    for (int64_t i = 0; i < placed; ++i)
        if (places[i].cut) cut[cut_count++] = i;
    if (cut_count > 0) {
        const int64_t most_groups = int64_t(threads > 0 ? threads : 1) * 4;
        Rescans r = {path, &p, &f, places, cut, cut_count,
                     cut_count < most_groups ? cut_count : most_groups, first, stop};
        run_tasks(r.groups, threads, rescan_group, &r);
    }
    int error = 0;
    for (int64_t i = 0; i < cut_count && error == 0; ++i) error = places[cut[i]].error;
    // The bins' own lanes, for the tiles merged whole.
    uint8_t *bin_lanes = static_cast<uint8_t *>(
        std::malloc(size_t(f.bins) * (p.lane_size > 0 ? p.lane_size : 1)));
    if (error == 0 && !bin_lanes) error = ENOMEM;
    if (error == 0) {
        const int64_t most_groups = int64_t(threads > 0 ? threads : 1) * 4;
        Merges m = {&p, &f, places, placed, bin_lanes, f.bins < most_groups ? f.bins : most_groups};
        run_tasks(m.groups, threads, merge_group, &m);
    }
    for (int64_t i = 0; i < cut_count; ++i) std::free(places[cut[i]].stretch.memory);
    std::free(bin_lanes);
    std::free(places);
    std::free(cut);
    return error;
}

// ---- A range through an index on threads: the index's groups of blocks (log_ranges.h), each
// filling bins of its own from its first frame's on, grown as its frames come, merged into the
// envelope in file order. A group's first frame learns the run and step into it there, from the
// group before.

// `s` with room for `bins` bins, what it holds kept.
bool grow_stretch(BinStretch &s, int64_t bins) {
    BinStretch grown = {};
    if (!start_stretch(grown, s.e.channel_count, bins)) return false;
    const size_t old = size_t(s.e.bins);
    const size_t values = old * size_t(s.e.channel_count);
    std::memcpy(grown.e.minimum, s.e.minimum, values * sizeof(double));
    std::memcpy(grown.e.maximum, s.e.maximum, values * sizeof(double));
    int64_t *const from[] = {s.e.first_frame,    s.e.count,        s.e.first_unwrapped,
                             s.e.last_unwrapped, s.e.largest_step, s.e.rejected_bytes};
    int64_t *const into[] = {grown.e.first_frame,    grown.e.count,
                             grown.e.first_unwrapped, grown.e.last_unwrapped,
                             grown.e.largest_step,    grown.e.rejected_bytes};
    for (int a = 0; a < 6; ++a) std::memcpy(into[a], from[a], old * sizeof(int64_t));
    std::memcpy(grown.has_step, s.has_step, old * sizeof(bool));
    std::free(s.memory);
    s = grown;
    return true;
}

struct GroupFill {
    Filler f;
    BinStretch stretch;
    bool started;  // a frame was handed on
    bool failed;   // memory ran out
    // Its first frame handed on, when the selection's own (not the frame looked back at).
    bool first_selected;
    int64_t first_number, first_offset, first_unwrapped;
    char apart[64];  // off the cache line of the next group's, which another thread writes
};

struct GroupedFill {
    const Filler *model;  // the envelope's filler, with its bins set
    GroupFill *groups;
    int64_t count;
};

bool prepare_group_fills(void *state, int64_t groups) {
    GroupedFill &g = *static_cast<GroupedFill *>(state);
    g.groups = static_cast<GroupFill *>(std::calloc(size_t(groups), sizeof(GroupFill)));
    if (!g.groups) return false;
    g.count = groups;
    for (int64_t i = 0; i < groups; ++i) {
        GroupFill &gf = g.groups[i];
        gf.f = *g.model;
        gf.f.previous = Previous{};
        gf.f.work = BoundsWork{};
        if (!start_bounds_work(gf.f.work, *gf.f.slot)) return false;
    }
    return true;
}

// The bin of the selection's frame `k`, walking a copy of `f`'s place.
int64_t bin_of(const Filler &f, int64_t k) {
    Filler walk = f;
    move_to_bin(walk, k);
    return walk.bin;
}

void fill_group_frames(void *state, int64_t group, const uint8_t *frames, int64_t count,
                       int64_t kept, int64_t number, int64_t offset, const int64_t *stamps) {
    GroupedFill &g = *static_cast<GroupedFill *>(state);
    GroupFill &gf = g.groups[group];
    Filler &f = gf.f;
    if (gf.failed || count <= 0) return;
    const int64_t first_k = kept - f.skip > 0 ? kept - f.skip : 0;
    if (!gf.started) {
        gf.started = true;
        move_to_bin(f, first_k);
        if (!start_stretch(gf.stretch, f.e->channel_count, 16)) {
            gf.failed = true;
            return;
        }
        f.e = &gf.stretch.e;
        f.has_step = gf.stretch.has_step;
        f.base = f.bin;
        gf.first_selected = kept >= f.skip;
        gf.first_number = number;
        gf.first_offset = offset;
        gf.first_unwrapped = stamps ? stamps[0] : 0;
    }
    const int64_t last_k = kept + count - 1 - f.skip;
    if (last_k >= 0) {
        const int64_t needed = bin_of(f, last_k) - f.base + 1;
        if (needed > gf.stretch.e.bins) {
            const int64_t doubled = 2 * gf.stretch.e.bins;
            if (!grow_stretch(gf.stretch, needed > doubled ? needed : doubled)) {
                gf.failed = true;
                return;
            }
            f.e = &gf.stretch.e;
            f.has_step = gf.stretch.has_step;
        }
    }
    fill_frames(&f, frames, count, kept, number, offset, stamps);
}

// The groups' bins into the envelope, in file order; false when a group ran out of memory.
bool merge_group_fills(Filler &f, GroupedFill &g) {
    bool merged = true;
    Previous last = {};
    for (int64_t i = 0; i < g.count; ++i) {
        GroupFill &gf = g.groups[i];
        if (gf.failed) merged = false;
        if (!gf.started || gf.failed) continue;
        // The run and step into the group's first frame, from the group before's last.
        if (gf.first_selected && gf.first_number > 0 && last.known &&
            last.number + 1 == gf.first_number) {
            gf.stretch.e.rejected_bytes[0] += gf.first_offset - last.end;
            if (f.has_stamps)
                keep_step(gf.stretch.e.largest_step[0], gf.stretch.has_step[0],
                          gf.first_unwrapped - last.unwrapped);
        }
        for (int64_t j = 0; j < gf.stretch.e.bins && gf.f.base + j < f.bins; ++j)
            merge_bin(f, gf.f.base + j, gf.stretch, j);
        if (gf.f.previous.known) last = gf.f.previous;
    }
    f.previous = last;
    return merged;
}

void release_group_fills(GroupedFill &g) {
    for (int64_t i = 0; i < g.count; ++i) {
        release_bounds_work(g.groups[i].f.work);
        std::free(g.groups[i].stretch.memory);
    }
    std::free(g.groups);
    g.groups = nullptr;
    g.count = 0;
}

// The widened selection of `f` through the index on threads, into `f`'s bins.
SelectionOutcome fill_in_groups(const char *path, const FrameLayout &layout, bool has_stamps,
                                const LogIndex &index, const Selection &wider, unsigned threads,
                                int64_t group_bytes, Filler &f) {
    GroupedFill g = {&f, nullptr, 0};
    const GroupSink sink = {prepare_group_fills, fill_group_frames, &g, true};
    SelectionOutcome outcome =
        scan_selection_in_groups(path, layout.frame_length, has_stamps, index, wider,
                                 SelectionThreads{threads, group_bytes}, sink);
    if (!merge_group_fills(f, g) && outcome.error == 0) outcome.error = ENOMEM;
    release_group_fills(g);
    return outcome;
}

// Tiles for a log: TILES_PER_BIN a bin, and no fewer than FEWEST_TILES, within TILE_MEMORY
// bytes; a whole number a bin where the memory allows, so that the bins' edges are tiles' edges.
constexpr int64_t TILES_PER_BIN = 16;
constexpr int64_t FEWEST_TILES = 4096;
constexpr int64_t TILE_MEMORY = int64_t(64) << 20;

int64_t sub_bins_for(int64_t bins, size_t tile_bytes) {
    int64_t per_bin = TILES_PER_BIN;
    if (bins * per_bin < FEWEST_TILES) per_bin = (FEWEST_TILES + bins - 1) / bins;
    const int64_t within = TILE_MEMORY / int64_t(tile_bytes);
    if (bins * per_bin > within) per_bin = within / bins;
    if (per_bin >= 1) return bins * per_bin;
    return within > 0 ? within : 1;
}

// The envelope in tiles; false when the plan gives fewer than two chunks, or a chunk found more
// frames than its room (a log that grew): nothing is done then, and the caller counts first.
bool envelope_in_tiles(const char *path, const FrameLayout &layout, bool has_stamps,
                       const Selection &selection, unsigned threads, int64_t chunk_bytes,
                       int64_t tiles, Filler &f, SelectionOutcome &outcome) {
    const ChunkPlan plan = plan_chunked_pass(path, layout.frame_length, threads, chunk_bytes);
    if (plan.chunk_count < 2) return false;
    TiledPass p = {};
    p.slot = &layout.slots[0];
    p.frame_length = layout.frame_length;
    p.has_stamps = has_stamps;
    p.channels = f.e->channel_count;
    p.lane_size = lane_bytes(*p.slot, p.channels);
    const int64_t length = int64_t(layout.frame_length);
    p.chunk_bytes = plan.chunk_bytes;
    p.estimate = frame_capacity(plan.size, layout.frame_length);
    p.sub_bins = tiles > 0 ? tiles : sub_bins_for(f.e->bins, sizeof(Tile) + p.lane_size);
    if (p.sub_bins > MAX_ENVELOPE_BINS) p.sub_bins = MAX_ENVELOPE_BINS;
    p.overflow_frames = p.estimate / p.sub_bins + 1;
    // A chunk's frames start in its bytes (the last chunk's in the rest of the log), and a chunk
    // that holds a frame's end holds no more than the bytes after its start.
    const int64_t last_span = plan.size - (plan.chunk_count - 1) * plan.chunk_bytes;
    const int64_t span = last_span > plan.chunk_bytes ? last_span : plan.chunk_bytes;
    const int64_t most = span / length + 2;
    p.reserve = int64_t((long double)(most) * (long double)(p.sub_bins) /
                        (long double)(p.estimate > 0 ? p.estimate : 1)) +
                most / p.overflow_frames + 4;
    if (p.reserve > most + 1) p.reserve = most + 1;
    const size_t tile_count = size_t(plan.chunk_count) * size_t(p.reserve);
    p.tiles = static_cast<Tile *>(std::malloc(tile_count * sizeof(Tile)));
    p.lanes = static_cast<uint8_t *>(std::malloc(tile_count * (p.lane_size > 0 ? p.lane_size : 1)));
    p.chunks = static_cast<TileChunk *>(std::calloc(size_t(plan.chunk_count), sizeof(TileChunk)));
    bool done = false;
    if (p.tiles && p.lanes && p.chunks) {
        const ChunkedPass pass = {path, layout.frame_length, tile_chunk_sink, join_tile_chunk, &p,
                                  int64_t(plan.threads) * 16};
        const ScanResult scan = run_chunked_pass(plan, pass);
        bool overflowed = false;
        for (int64_t j = 0; j < plan.chunk_count; ++j) {
            release_bounds_work(p.chunks[j].work);
            overflowed = overflowed || p.chunks[j].overflowed;
        }
        done = !overflowed;
        if (done) {
            outcome = SelectionOutcome{};
            outcome.opened = true;
            outcome.error = scan.error;
            outcome.next = scan.next;
            outcome.reached_end = scan.reached_end;
        }
        if (done && scan.error == 0) {
            const int64_t first = selection.first < 0 ? 0 : selection.first;
            const int64_t stop = selection.stop < p.frames ? selection.stop : p.frames;
            const int64_t frames = stop > first ? stop - first : 0;
            set_bins(f, frames);
            outcome.error = bin_tiles(path, p, plan.chunk_count, plan.threads, f, first, stop);
            outcome.frames = frames;
            add_trailing_bytes(f, selection, p.frames, plan.size, p.frames == 0 ? 0 : p.last_end);
            f.after_last = frames > 0 ? stop : after_empty(selection, p.frames);
        }
    }
    std::free(p.tiles);
    std::free(p.lanes);
    std::free(p.chunks);
    return done;
}
}  // namespace

const char *const ENVELOPE_FIELDS[ENVELOPE_FIELD_COUNT] = {
    "first_frame",     "minimum",        "maximum",      "count",
    "first_unwrapped", "last_unwrapped", "largest_step", "rejected_bytes"};

const char *const ENVELOPE_BINS_MESSAGE = "bins must be a whole number from 1 to 2147483647";

bool envelope_bins_valid(int64_t bins) {
    return bins >= 1 && bins <= MAX_ENVELOPE_BINS;
}

int envelope_channel_count(const FrameLayout &layout) {
    if (layout.slot_count < 1) return 0;
    const OutputSlot &slot = layout.slots[0];
    return int(slot.bytes_per_frame / element_size(slot.element_class));
}

SelectionOutcome envelope_log(const char *path, const FrameLayout &layout, bool has_stamps,
                              const LogIndex *index, const Selection &selection,
                              LogEnvelope &envelope, unsigned threads, int64_t chunk_bytes,
                              int64_t tiles) {
    SelectionOutcome outcome = {};
    envelope.frames = 0;
    if (!envelope_bins_valid(envelope.bins) || layout.slot_count < 1 ||
        envelope.channel_count != envelope_channel_count(layout)) {
        outcome.opened = true;
        outcome.error = EINVAL;
        return outcome;
    }
    clear_envelope(envelope);
    Filler f = {};
    if (!start_filler(f, envelope, layout, has_stamps)) {
        outcome.opened = true;
        outcome.error = ENOMEM;
    } else if (index || selection.by_stamps || threads == 1 ||
               !envelope_in_tiles(path, layout, has_stamps, selection, threads, chunk_bytes,
                                  tiles, f, outcome)) {
        outcome = envelope_counted(path, layout, has_stamps, index, selection, threads,
                                   chunk_bytes, f);
    }
    if (outcome.error != 0) {
        clear_envelope(envelope);
        envelope.frames = 0;
        f.previous = Previous{};
        f.after_last = 0;
    }
    outcome.marks = 0;  // damage is counted in the bins' rejected bytes instead
    finish_envelope(envelope, f.after_last);
    release_filler(f);
    return outcome;
}

}  // namespace imu_log
