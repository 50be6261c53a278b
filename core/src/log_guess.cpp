#include "imu_log/log_guess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "byte_order.h"
#include "imu_log/frame_scanner.h"
#include "imu_log/log_file.h"

namespace imu_log {

namespace {

// Either array reader with no IMU, and the inertial array with 255.
constexpr size_t SHORTEST_FRAME = 10;
constexpr size_t LONGEST_FRAME = 12 * 255 + 10;
// Evidence of MIN_GUESS_FRAMES frames, each back to back with another, holds at least this many
// back-to-back pairs.
constexpr int64_t MIN_GUESS_PAIRS = MIN_GUESS_FRAMES - 1;
constexpr size_t NO_PLACE = SIZE_MAX;
constexpr int32_t NO_HEADER = -1;
constexpr int SUM_VALUES = 65536;

// What the bound found at one length in a window.
struct LengthCount {
    int64_t passing;    // places where the frame test passes
    int64_t pairs;      // of them, those where it passes again one frame further on
    size_t first_pair;  // where the first such pair starts in the window; NO_PLACE without one
};

// One window of the log and the bound's tables. The memory is made once, for the largest window
// the guess reads, and serves every window.
struct Window {
    uint8_t *bytes;
    uint16_t *sums;       // sums[i]: bytes [0, i) summed, modulo 65536; i up to size
    int32_t *earlier;     // earlier[p]: the header before p whose sum is the same, or NO_HEADER
    int32_t *latest;      // latest[v]: the last header seen whose sum is v, or NO_HEADER
    LengthCount *counts;  // by frame length, 0 to LONGEST_FRAME
    size_t capacity;
    size_t size;
    int64_t start;  // log offset of bytes[0]
};

// A length whose evidence fills half of the window.
struct Fit {
    size_t length;
    int64_t frames;
    bool shown[READER_COUNT];  // by reader: its content test holds for the evidence
};

// A length's scan: the frames accepted back to back with another, and for each reader of the
// length that has a content test, how many of those frames pass it.
struct Evidence {
    size_t length;
    const FrameContentTest *tests;  // READER_COUNT, null where a reader has none or another length
    int64_t run_frames;             // the run of back-to-back frames under way
    int64_t run_end;                // the log offset just past it
    int64_t run_shown[READER_COUNT];
    int64_t frames;
    int64_t shown[READER_COUNT];
};

// The frame test at window place p, from the sums: header, then the checksum word.
bool passes_at(const Window &w, size_t p, size_t length) {
    if (length > w.size || p > w.size - length || w.bytes[p] != FRAME_HEADER) return false;
    return uint16_t(w.sums[p + length - 2] - w.sums[p]) == load_be16(w.bytes + p + length - 2);
}

// Every place and length of the window where the frame test passes, counted by length. A frame
// at p of length L passes when sums[p] equals sums[q] minus the word at q, q = p + L - 2; so for
// each q the headers whose sum has that value, among the LONGEST_FRAME - 2 bytes before q, are
// exactly the frames that end there. The sums of the headers in that stretch rise by at least
// 0xAA from one header to the next and by at most 255 a byte, so one value recurs at most a
// dozen times in it: the pass costs a few steps a byte, whatever the bytes.
void count_passing_places(Window &w, const bool *is_length) {
    for (size_t length = 0; length <= LONGEST_FRAME; ++length)
        w.counts[length] = LengthCount{0, 0, NO_PLACE};
    for (int v = 0; v < SUM_VALUES; ++v) w.latest[v] = NO_HEADER;
    for (size_t q = SHORTEST_FRAME - 2; q + 2 <= w.size; ++q) {
        // The header at the start of the shortest frame that ends at q joins the buckets.
        const size_t newest = q - (SHORTEST_FRAME - 2);
        if (w.bytes[newest] == FRAME_HEADER) {
            w.earlier[newest] = w.latest[w.sums[newest]];
            w.latest[w.sums[newest]] = int32_t(newest);
        }
        const uint16_t wanted = uint16_t(w.sums[q] - load_be16(w.bytes + q));
        for (int32_t p = w.latest[wanted]; p != NO_HEADER && q - size_t(p) <= LONGEST_FRAME - 2;
             p = w.earlier[p]) {
            const size_t length = q - size_t(p) + 2;
            if (!is_length[length]) continue;
            LengthCount &count = w.counts[length];
            ++count.passing;
            if (passes_at(w, size_t(p) + length, length)) {
                ++count.pairs;
                if (count.first_pair == NO_PLACE) count.first_pair = size_t(p);
            }
        }
    }
}

void close_run(Evidence &e) {
    if (e.run_frames >= 2) {
        e.frames += e.run_frames;
        for (int r = 0; r < READER_COUNT; ++r) e.shown[r] += e.run_shown[r];
    }
    e.run_frames = 0;
    for (int64_t &shown : e.run_shown) shown = 0;
}

void take_evidence(void *state, const uint8_t *frames, int64_t, int64_t count, int64_t offset) {
    Evidence &e = *static_cast<Evidence *>(state);
    // The scanner hands a run of back-to-back frames on in pieces where its buffer ends.
    if (e.run_frames > 0 && offset != e.run_end) close_run(e);
    for (int r = 0; r < READER_COUNT; ++r) {
        if (!e.tests[r]) continue;
        for (int64_t k = 0; k < count; ++k)
            if (e.tests[r](frames + size_t(k) * e.length)) ++e.run_shown[r];
    }
    e.run_frames += count;
    e.run_end = offset + count * int64_t(e.length);
}

// The window scanned at one length, as a reader would scan those bytes.
Evidence scan_evidence(LogFile &log, const Window &w, size_t length, int &error) {
    FrameContentTest tests[READER_COUNT] = {};
    for (int r = 0; r < READER_COUNT; ++r)
        if (!READERS[r].takes_imu_count && READERS[r].layout_for(0).frame_length == length)
            tests[r] = READERS[r].content_test;
    Evidence e = {};
    e.length = length;
    e.tests = tests;
    if (!seek_log(log, w.start)) {
        error = EIO;
        return e;
    }
    const FrameSink sink = {take_evidence, nullptr, nullptr, &e, INT64_MAX};
    const ScanResult scan =
        scan_frames(log.file, length, sink, ScanBounds{w.start, int64_t(w.size)});
    if (scan.error != 0) error = scan.error;
    close_run(e);
    e.tests = nullptr;
    return e;
}

// Content shown: the test holds for at least 15 in 16 of the evidence frames, so that a frame or
// two of odd values does not hide a format.
bool content_shown(int64_t passed, int64_t frames) {
    return frames > 0 && 16 * passed >= 15 * frames;
}

// Frames the evidence of `length` needs to cover half of a window of `size` bytes, and never
// fewer than MIN_GUESS_FRAMES.
int64_t frames_needed(size_t size, size_t length) {
    const int64_t half = int64_t((size + 2 * length - 1) / (2 * length));
    return half > MIN_GUESS_FRAMES ? half : MIN_GUESS_FRAMES;
}

// The lengths the bound lets through, most passing places first, at most
// GUESS_SCANS_PER_WINDOW of them; returns how many.
int lengths_to_scan(const Window &w, size_t *chosen) {
    int count = 0;
    for (size_t length = SHORTEST_FRAME; length <= LONGEST_FRAME; ++length) {
        const LengthCount &c = w.counts[length];
        if (c.pairs < MIN_GUESS_PAIRS || c.passing < frames_needed(w.size, length)) continue;
        int at = count;
        if (count < GUESS_SCANS_PER_WINDOW)
            ++count;
        else if (w.counts[chosen[count - 1]].passing >= c.passing)
            continue;
        else
            at = count - 1;  // the weakest so far makes room
        for (; at > 0 && w.counts[chosen[at - 1]].passing < c.passing; --at)
            chosen[at] = chosen[at - 1];
        chosen[at] = length;
    }
    return count;
}

// Reads the window at log offset `start` and finds the lengths that fit it; returns how many
// (written to `fits`). `anchor` gets the window place of the first back-to-back pair of any
// length, where a window that starts at the log's frames would begin; NO_PLACE without one.
int fit_window(LogFile &log, Window &w, int64_t start, const bool *is_length, Fit *fits,
               size_t *anchor, int &scans_left, int &error) {
    *anchor = NO_PLACE;
    w.start = start;
    w.size = 0;
    if (!seek_log(log, start)) {
        error = EIO;
        return 0;
    }
    w.size = std::fread(w.bytes, 1, w.capacity, log.file);
    if (std::ferror(log.file)) {
        error = EIO;
        return 0;
    }
    uint16_t sum = 0;
    for (size_t i = 0; i < w.size; ++i) {
        w.sums[i] = sum;
        sum = uint16_t(sum + w.bytes[i]);
    }
    w.sums[w.size] = sum;
    count_passing_places(w, is_length);
    for (size_t length = SHORTEST_FRAME; length <= LONGEST_FRAME; ++length) {
        const LengthCount &c = w.counts[length];
        if (c.pairs >= MIN_GUESS_PAIRS && c.first_pair < *anchor) *anchor = c.first_pair;
    }
    size_t chosen[GUESS_SCANS_PER_WINDOW];
    const int candidates = lengths_to_scan(w, chosen);
    int fit_count = 0;
    for (int c = 0; c < candidates && scans_left > 0 && error == 0; ++c) {
        --scans_left;
        const Evidence e = scan_evidence(log, w, chosen[c], error);
        if (e.frames < MIN_GUESS_FRAMES || 2 * e.frames * int64_t(e.length) < int64_t(w.size))
            continue;
        Fit &fit = fits[fit_count++];
        fit.length = e.length;
        fit.frames = e.frames;
        for (int r = 0; r < READER_COUNT; ++r) fit.shown[r] = content_shown(e.shown[r], e.frames);
    }
    return error == 0 ? fit_count : 0;
}

const Fit *fit_of(const Fit *fits, int fit_count, size_t length) {
    for (int f = 0; f < fit_count; ++f)
        if (fits[f].length == length) return &fits[f];
    return nullptr;
}

// Whether guess a goes before guess b: more evidence bytes, then more evidence frames, then a
// reader whose content shows it; equals keep the table's order.
bool ranks_before(const LogGuess &a, const LogGuess &b, const Fit *fits, int fit_count) {
    const int64_t a_bytes = a.frames * int64_t(a.frame_length);
    const int64_t b_bytes = b.frames * int64_t(b.frame_length);
    if (a_bytes != b_bytes) return a_bytes > b_bytes;
    if (a.frames != b.frames) return a.frames > b.frames;
    const bool a_shown = fit_of(fits, fit_count, a.frame_length)->shown[a.reader - READERS];
    const bool b_shown = fit_of(fits, fit_count, b.frame_length)->shown[b.reader - READERS];
    return a_shown && !b_shown;
}

// Every (reader, IMU count) of a length that fits, best first, ties marked.
int list_guesses(const Fit *fits, int fit_count, size_t window_bytes, LogGuess *guesses) {
    int count = 0;
    for (const ReaderEntry &reader : READERS) {
        const int counts = reader.takes_imu_count ? 256 : 1;
        for (int n = 0; n < counts; ++n) {
            const size_t length = reader.layout_for(uint8_t(n)).frame_length;
            const Fit *fit = fit_of(fits, fit_count, length);
            if (!fit) continue;
            const double fraction = double(fit->frames) * double(length) / double(window_bytes);
            guesses[count++] = {
                &reader, reader.takes_imu_count ? n : -1, length, fraction, fit->frames, false};
        }
    }
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (i != j && guesses[i].frame_length == guesses[j].frame_length) guesses[i].tie = true;
    // A stable insertion sort keeps the table's order among equals.
    for (int i = 1; i < count; ++i) {
        const LogGuess g = guesses[i];
        int j = i;
        for (; j > 0 && ranks_before(g, guesses[j - 1], fits, fit_count); --j)
            guesses[j] = guesses[j - 1];
        guesses[j] = g;
    }
    return count;
}

bool make_window(Window &w, size_t capacity) {
    w = Window{};
    w.capacity = capacity;
    w.bytes = static_cast<uint8_t *>(std::malloc(capacity + 1));
    w.sums = static_cast<uint16_t *>(std::malloc((capacity + 1) * sizeof(uint16_t)));
    w.earlier = static_cast<int32_t *>(std::malloc((capacity + 1) * sizeof(int32_t)));
    w.latest = static_cast<int32_t *>(std::malloc(SUM_VALUES * sizeof(int32_t)));
    w.counts = static_cast<LengthCount *>(std::malloc((LONGEST_FRAME + 1) * sizeof(LengthCount)));
    return w.bytes && w.sums && w.earlier && w.latest && w.counts;
}

void release_window(Window &w) {
    std::free(w.bytes);
    std::free(w.sums);
    std::free(w.earlier);
    std::free(w.latest);
    std::free(w.counts);
    w = Window{};
}

// Where the k-th of the windows planned over `remaining` bytes from `offset` starts: back to back
// while GUESS_WINDOWS of them reach the end, else spread evenly, the last one ending at the end.
int64_t planned_start(int64_t offset, int64_t remaining, int k) {
    if (remaining <= GUESS_WINDOWS * GUESS_WINDOW_BYTES) return offset + k * GUESS_WINDOW_BYTES;
    return offset + (remaining - GUESS_WINDOW_BYTES) / (GUESS_WINDOWS - 1) * k;
}

int planned_windows(int64_t remaining) {
    const int64_t back_to_back = (remaining + GUESS_WINDOW_BYTES - 1) / GUESS_WINDOW_BYTES;
    return back_to_back < GUESS_WINDOWS ? int(back_to_back) : GUESS_WINDOWS;
}

}  // namespace

GuessOutcome guess_log(const char *path, int64_t offset, LogGuess *guesses) {
    GuessOutcome outcome = {false, 0, offset, 0, 0, 0};
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    const int64_t remaining = offset < log.size ? log.size - offset : 0;
    if (remaining == 0) {
        close_log(log);
        return outcome;
    }
    static_assert(LONGEST_FRAME < 4096, "lengths index a small table");
    bool is_length[LONGEST_FRAME + 1] = {};
    for (const ReaderEntry &reader : READERS)
        for (int n = 0; n < (reader.takes_imu_count ? 256 : 1); ++n)
            is_length[reader.layout_for(uint8_t(n)).frame_length] = true;
    Window w;
    const size_t capacity = size_t(remaining < GUESS_WINDOW_BYTES ? remaining : GUESS_WINDOW_BYTES);
    if (!make_window(w, capacity)) outcome.error = ENOMEM;
    Fit fits[GUESS_SCANS_PER_WINDOW];
    int scans_left = GUESS_SCANS;
    const int planned = planned_windows(remaining);
    for (int k = 0; k < planned && outcome.error == 0; ++k) {
        int64_t start = planned_start(offset, remaining, k);
        size_t anchor;
        ++outcome.windows;
        int fit_count =
            fit_window(log, w, start, is_length, fits, &anchor, scans_left, outcome.error);
        // Frames that begin inside the window but leave half of it to what came before them:
        // a window from where they begin.
        if (fit_count == 0 && outcome.error == 0 && anchor != NO_PLACE && anchor > 0) {
            start += int64_t(anchor);
            ++outcome.windows;
            fit_count =
                fit_window(log, w, start, is_length, fits, &anchor, scans_left, outcome.error);
        }
        outcome.window_start = start;
        outcome.window_bytes = int64_t(w.size);
        if (fit_count > 0 && outcome.error == 0) {
            outcome.count = list_guesses(fits, fit_count, w.size, guesses);
            break;
        }
    }
    release_window(w);
    close_log(log);
    if (outcome.error != 0) outcome.count = 0;
    return outcome;
}

}  // namespace imu_log
