#include "imu_log/log_envelope.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "chunked_pass.h"
#include "envelope_kernels.h"
#include "imu_log/log_file.h"
#include "imu_log/reader_table.h"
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
    int64_t after_last;  // the number of the frame after the selection's last
    BoundsWork work;
};

// `count` frames of the selection, from its frame `k`, all in bin f.bin.
void fill_bin(Filler &f, const uint8_t *frames, int64_t count, int64_t number, int64_t offset,
              const int64_t *stamps) {
    LogEnvelope &e = *f.e;
    const int64_t j = f.bin;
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

// `count` frames of the selection from its frame `k`, into their bins (moving on as they fill).
void fill_selected(Filler &f, const uint8_t *frames, int64_t count, int64_t k, int64_t number,
                   int64_t offset, const int64_t *stamps) {
    const int64_t length = int64_t(f.frame_length);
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
    const SelectionSink counter = {
        [](void *state, const uint8_t *, int64_t count, int64_t, int64_t, int64_t,
           const int64_t *) { *static_cast<int64_t *>(state) += count; },
        &c.frames};
    c.outcome = scan_selection(path, layout.frame_length, has_stamps, index, selection, counter);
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
    f.bin = 0;
    f.bin_end = bin_start(1, frames, f.e->bins);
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

// The selection counted first, then scanned into bins that are known.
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
        const SelectionSink sink = {fill_frames, &f};
        outcome = scan_selection(path, layout.frame_length, has_stamps, index, wider, sink);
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
// known until the pass is over, so each chunk keeps tiles: runs of TILE frames of its own
// (counted from its first frame), each with what a bin keeps and where its first frame lies.
// Joined in file order, the tiles take their whole-read numbers and stamps; once the count is
// known, a tile that lies in one bin is merged into it, and one that a bin's edge (or the
// range's) cuts is scanned again from its first frame, a frame at a time into the bins. The
// tiles are many times the bins, so that the frames scanned again are a small share of the log.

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
    int64_t step;  // the other frames'
    bool has_step;
    int64_t rejected;
};

struct TileList {
    int channels;
    Tile *tiles;
    double *lo, *hi;  // channels per tile
    int64_t size, capacity;
};

void release_tiles(TileList &l) {
    std::free(l.tiles);
    std::free(l.lo);
    std::free(l.hi);
    l.tiles = nullptr;
    l.lo = l.hi = nullptr;
    l.size = l.capacity = 0;
}

// A new tile at the end of the list, empty; null when memory runs out.
Tile *push_tile(TileList &l) {
    if (l.size == l.capacity) {
        const int64_t capacity = l.capacity < 16 ? 16 : 2 * l.capacity;
        const size_t values = size_t(capacity) * size_t(l.channels > 0 ? l.channels : 1);
        Tile *tiles = static_cast<Tile *>(std::realloc(l.tiles, size_t(capacity) * sizeof(Tile)));
        if (!tiles) return nullptr;
        l.tiles = tiles;
        double *lo = static_cast<double *>(std::realloc(l.lo, values * sizeof(double)));
        if (!lo) return nullptr;
        l.lo = lo;
        double *hi = static_cast<double *>(std::realloc(l.hi, values * sizeof(double)));
        if (!hi) return nullptr;
        l.hi = hi;
        l.capacity = capacity;
    }
    Tile &t = l.tiles[l.size];
    t = Tile{};
    for (int c = 0; c < l.channels; ++c) {
        l.lo[size_t(l.size) * size_t(l.channels) + size_t(c)] = INFINITE;
        l.hi[size_t(l.size) * size_t(l.channels) + size_t(c)] = -INFINITE;
    }
    ++l.size;
    return &t;
}

struct TileChunk {
    TileList list;
    int64_t frames;
    bool failed;  // memory ran out
    StampUnwrap unwrap;  // its stamps, unwrapped from its first one
    uint32_t first_raw;
    int64_t last_end;
    int64_t last_unwrapped;
    BoundsWork work;
    struct TiledPass *pass;
    char apart[64];  // off the cache line of the next chunk's, which another thread writes
};

struct TiledPass {
    const OutputSlot *slot;
    size_t frame_length;
    bool has_stamps;
    int64_t tile_frames;
    TileChunk *chunks;
    TileList whole;
    bool failed;
    int64_t frames;      // frames of the chunks joined so far
    int64_t last_end;    // just past the last of them
    int64_t last_unwrapped;
    StampUnwrap joined;  // where the whole log's count stands after them
};

constexpr int64_t TILE_STAMPS = 512;

void release_chunk(TileChunk &c) {
    release_tiles(c.list);
    release_bounds_work(c.work);
}

void tile_chunk_frames(void *state, const uint8_t *frames, int64_t, int64_t count,
                       int64_t offset) {
    TileChunk &c = *static_cast<TileChunk *>(state);
    if (c.failed) return;
    const TiledPass &p = *c.pass;
    const int64_t length = int64_t(p.frame_length);
    const int channels = c.list.channels;
    int64_t stamps[TILE_STAMPS];
    while (count > 0) {
        const int64_t i = c.frames;
        const int64_t t = i / p.tile_frames;
        if (t >= c.list.size) {
            Tile *tile = push_tile(c.list);
            if (!tile) {
                c.failed = true;
                return;
            }
            tile->number = i;
            tile->offset = offset;
        }
        Tile &tile = c.list.tiles[t];
        int64_t n = (t + 1) * p.tile_frames - i;
        if (n > count) n = count;
        if (n > TILE_STAMPS) n = TILE_STAMPS;
        if (p.has_stamps) {
            if (i == 0) c.first_raw = frame_time_stamp(frames);
            for (int64_t k = 0; k < n; ++k)
                stamps[k] = unwrap_next(c.unwrap, frame_time_stamp(frames + size_t(k) * p.frame_length));
        } else {
            for (int64_t k = 0; k < n; ++k) stamps[k] = 0;
        }
        add_bounds(*p.slot, p.frame_length, c.work, channels, frames, n,
                   c.list.lo + size_t(t) * size_t(channels),
                   c.list.hi + size_t(t) * size_t(channels));
        // The step and run into the first of these frames, from the frame before (a chunk's
        // first frame has its own once the chunk is joined).
        if (i > 0) {
            const int64_t lead = offset - c.last_end;
            const int64_t step = stamps[0] - c.last_unwrapped;
            if (tile.count == 0) {
                tile.first_lead = lead;
                tile.first_step = step;
                tile.first_has_step = p.has_stamps;
            } else {
                tile.rejected += lead;
                if (p.has_stamps) keep_step(tile.step, tile.has_step, step);
            }
        }
        if (p.has_stamps)
            for (int64_t k = 1; k < n; ++k) keep_step(tile.step, tile.has_step, stamps[k] - stamps[k - 1]);
        if (tile.count == 0) tile.first_unwrapped = stamps[0];
        tile.last_unwrapped = stamps[n - 1];
        tile.count += n;
        tile.end = offset + n * length;
        c.frames += n;
        c.last_end = tile.end;
        c.last_unwrapped = stamps[n - 1];
        frames += size_t(n) * p.frame_length;
        offset += n * length;
        count -= n;
    }
}

FrameSink tile_chunk_sink(void *state, int64_t j, int64_t room) {
    TiledPass &p = *static_cast<TiledPass *>(state);
    TileChunk &c = p.chunks[j];
    release_chunk(c);
    const int channels = p.whole.channels;
    c = TileChunk{};
    c.list.channels = channels;
    c.pass = &p;
    c.failed = !start_bounds_work(c.work, *p.slot);
    return FrameSink{tile_chunk_frames, nullptr, nullptr, &c, room};
}

// The chunk's tiles onto the whole read's numbers and stamps, after the tiles before.
bool join_tile_chunk(void *state, int64_t j, int64_t, int64_t, const ScanResult &) {
    TiledPass &p = *static_cast<TiledPass *>(state);
    TileChunk &c = p.chunks[j];
    if (c.failed) {
        release_chunk(c);
        return false;
    }
    if (c.frames == 0) {
        release_chunk(c);
        return true;
    }
    const int64_t shift = p.has_stamps ? join_unwrapped(p.joined, c.first_raw, c.unwrap) : 0;
    const int channels = c.list.channels;
    for (int64_t t = 0; t < c.list.size; ++t) {
        Tile tile = c.list.tiles[t];
        tile.number += p.frames;
        tile.first_unwrapped += shift;
        tile.last_unwrapped += shift;
        if (t == 0) {
            tile.first_lead = tile.number == 0 ? tile.offset : tile.offset - p.last_end;
            tile.first_has_step = p.has_stamps && tile.number > 0;
            tile.first_step = tile.first_has_step ? tile.first_unwrapped - p.last_unwrapped : 0;
        }
        Tile *into = push_tile(p.whole);
        if (!into) {
            release_chunk(c);
            return false;
        }
        *into = tile;
        const size_t at = size_t(p.whole.size - 1) * size_t(channels);
        const size_t from = size_t(t) * size_t(channels);
        for (int ch = 0; ch < channels; ++ch) {
            p.whole.lo[at + size_t(ch)] = c.list.lo[from + size_t(ch)];
            p.whole.hi[at + size_t(ch)] = c.list.hi[from + size_t(ch)];
        }
    }
    p.frames += c.frames;
    p.last_end = c.last_end;
    p.last_unwrapped = c.last_unwrapped + shift;
    release_chunk(c);
    return true;
}

// A tile that lies in bin f.bin, merged into it.
void merge_tile(Filler &f, const TileList &l, int64_t t) {
    LogEnvelope &e = *f.e;
    const Tile &tile = l.tiles[t];
    const int64_t j = f.bin;
    const int channels = e.channel_count;
    for (int c = 0; c < channels; ++c) {
        double &lo = e.minimum[size_t(j) * size_t(channels) + size_t(c)];
        double &hi = e.maximum[size_t(j) * size_t(channels) + size_t(c)];
        const double tlo = l.lo[size_t(t) * size_t(channels) + size_t(c)];
        const double thi = l.hi[size_t(t) * size_t(channels) + size_t(c)];
        if (tlo < lo) lo = tlo;
        if (thi > hi) hi = thi;
    }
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
            r.stamps[k] = f.has_stamps
                              ? unwrap_next(r.unwrap, frame_time_stamp(frames + size_t(k) * f.frame_length))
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

// The tile's frames scanned again from its first into the bins; false when the scan failed
// or found other frames than the tile's (a log changed under the pass).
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

// The tiles into the bins of the selection [first, stop) of the log's frames.
int bin_tiles(const char *path, Filler &f, const TileList &l, int64_t first, int64_t stop) {
    LogFile log = {};
    int error = 0;
    for (int64_t t = 0; t < l.size && error == 0; ++t) {
        const Tile &tile = l.tiles[t];
        const int64_t a = tile.number, b = tile.number + tile.count;
        if (b <= first || a >= stop) continue;
        bool whole = a >= first && b <= stop;
        if (whole) {
            const int64_t k = a - first;
            while (k >= f.bin_end && f.bin + 1 < f.e->bins) {
                ++f.bin;
                f.bin_end = bin_start(f.bin + 1, f.e->frames, f.e->bins);
            }
            whole = b - first <= f.bin_end || f.bin + 1 == f.e->bins;
        }
        if (whole) {
            merge_tile(f, l, t);
            continue;
        }
        if (!log.file) {
            log = open_log(path);
            if (!log.file) return ENOENT;
        }
        error = rescan_tile(log, f, tile, first, stop);
    }
    if (log.file) close_log(log);
    return error;
}

// Tile frames for a log of `size` bytes: tiles enough for TILES_PER_BIN a bin (and no fewer than
// FEWEST_TILES), within TILE_MEMORY bytes.
constexpr int64_t TILES_PER_BIN = 64;
constexpr int64_t FEWEST_TILES = int64_t(1) << 16;
constexpr int64_t TILE_MEMORY = int64_t(128) << 20;

int64_t tile_frames_for(int64_t size, size_t frame_length, int64_t bins, int channels) {
    const int64_t frames = frame_capacity(size, frame_length);
    int64_t tiles = bins < INT64_MAX / TILES_PER_BIN ? bins * TILES_PER_BIN : INT64_MAX;
    if (tiles < FEWEST_TILES) tiles = FEWEST_TILES;
    const int64_t tile_bytes = int64_t(sizeof(Tile)) + 16 * int64_t(channels);
    if (tiles > TILE_MEMORY / tile_bytes) tiles = TILE_MEMORY / tile_bytes;
    const int64_t per_tile = frames / tiles + 1;
    return per_tile > 0 ? per_tile : 1;
}

bool envelope_in_tiles(const char *path, const FrameLayout &layout, bool has_stamps,
                       const Selection &selection, unsigned threads, int64_t chunk_bytes,
                       int64_t tile_frames, Filler &f, SelectionOutcome &outcome) {
    const ChunkPlan plan = plan_chunked_pass(path, layout.frame_length, threads, chunk_bytes);
    if (plan.chunk_count < 2) return false;
    TiledPass p = {};
    p.slot = &layout.slots[0];
    p.frame_length = layout.frame_length;
    p.has_stamps = has_stamps;
    p.whole.channels = f.e->channel_count;
    p.tile_frames = tile_frames > 0 ? tile_frames
                                    : tile_frames_for(plan.size, layout.frame_length, f.e->bins,
                                                      f.e->channel_count);
    p.chunks = static_cast<TileChunk *>(std::calloc(size_t(plan.chunk_count), sizeof(TileChunk)));
    if (!p.chunks) return false;
    const ChunkedPass pass = {path, layout.frame_length, tile_chunk_sink, join_tile_chunk, &p,
                              int64_t(plan.threads) * 16};
    const ScanResult scan = run_chunked_pass(plan, pass);
    for (int64_t j = 0; j < plan.chunk_count; ++j) release_chunk(p.chunks[j]);
    std::free(p.chunks);
    outcome = SelectionOutcome{};
    outcome.opened = true;
    outcome.error = scan.error;
    outcome.next = scan.next;
    outcome.reached_end = scan.reached_end;
    if (scan.error == 0) {
        const int64_t first = selection.first < 0 ? 0 : selection.first;
        const int64_t stop = selection.stop < p.frames ? selection.stop : p.frames;
        const int64_t frames = stop > first ? stop - first : 0;
        set_bins(f, frames);
        outcome.error = bin_tiles(path, f, p.whole, first, stop);
        outcome.frames = frames;
        add_trailing_bytes(f, selection, p.frames, plan.size, p.frames == 0 ? 0 : p.last_end);
        f.after_last = frames > 0 ? stop : after_empty(selection, p.frames);
    }
    release_tiles(p.whole);
    return true;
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

SelectionOutcome envelope_log(const char *path, const FrameLayout &layout, bool has_stamps,
                              const LogIndex *index, const Selection &selection,
                              LogEnvelope &envelope, unsigned threads, int64_t chunk_bytes,
                              int64_t tile_frames) {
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
                                  tile_frames, f, outcome)) {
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
