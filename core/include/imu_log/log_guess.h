// Guessing a log's format and IMU count from its bytes. Host-free.
//
// A window of the log, GUESS_WINDOW_BYTES from the offset asked for (or all that is left of a
// shorter log), is scanned at every frame length the readers can have, by the scanner the
// readers use. The evidence for a length is the frames the scan accepts there that lie back to
// back with another accepted frame. A length fits when its evidence holds at least
// MIN_GUESS_FRAMES frames and covers at least half of the window's bytes. A candidate passes the
// checksum by chance about once in 65,536 tries, so a chance frame, however long and however
// much of a small log it covers, almost never has an accepted neighbour: it adds nothing to the
// evidence, and garbage gives no guess. Every (reader, IMU count) of a length that fits is
// listed, best first by the bytes of their evidence.
//
// Frame lengths are shared: 34 bytes is single_float_scan's, array_inertial_scan's with 2 IMUs
// and array_thermal_scan's with 12; 62 bytes is record14_scan's and array_thermal_scan's with 26;
// and 12k + 10 bytes is both array readers' (k and 6k IMUs, k up to 42). Readers of one length
// have the same frames and the same evidence: each of them is marked as a tie, and among them a
// reader whose frame content test (reader_table.h) holds for at least 15 in 16 of the evidence
// frames goes first. Where no content test tells them apart, the order of the reader table and
// then of the IMU count stands.
//
// When the first window fits nothing, the guess looks further into the log and answers from the
// first window that fits: GUESS_WINDOWS windows in all are spread over the log from the offset,
// back to back where the log holds no more than that, else evenly from the first to one that
// ends at the log's end; and after a window in which some length showed back-to-back frames
// that begin past its start (a log behind a stretch of garbage), a window that starts at them.
// The outcome says which window answered.
//
// Cost: scanning a window at all of the some 470 lengths would take seconds on damaged or
// 0xAA-rich bytes, so a length is bounded before it is scanned. One pass over the window finds
// every place where a frame of a reader's length passes the frame test (the sums of the window's
// bytes, bucketed by their value modulo 65,536, give the places whose checksum word matches
// without trying each length), and counts for each length the places that pass and the pairs of
// them that lie back to back. The scan accepts frames only where the test passes, and
// back-to-back frames only at such pairs, so a length with too few of either cannot fit and is
// not scanned. Of those that may fit, those with the most passing places are scanned, at most
// GUESS_SCANS_PER_WINDOW in a window and GUESS_SCANS in all: a window of real frames has one or
// two such lengths (the frames' own, and the other format's where two formats meet), and more
// can only come of bytes made to have them. So the guess reads at most 2 x GUESS_WINDOWS
// windows, scans at most GUESS_SCANS times, and takes well under a second on any log; it keeps
// one window's bytes and tables in memory (about 7 MiB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/reader_table.h"

namespace imu_log {

constexpr int64_t GUESS_WINDOW_BYTES = int64_t(1) << 20;
constexpr int GUESS_WINDOWS = 16;
constexpr int GUESS_SCANS_PER_WINDOW = 4;
constexpr int GUESS_SCANS = 48;
// Frames, each back to back with another, that a length needs before it can fit: a run of three,
// or two runs of two, which chance gives about once in 2^32 tries of a place.
constexpr int64_t MIN_GUESS_FRAMES = 3;
// Every (reader, IMU count) there is: 256 counts for each array reader, one for the others.
constexpr int MAX_GUESSES = 2 * 256 + 2;

struct LogGuess {
    const ReaderEntry *reader;
    int imu_count;  // -1 for the readers that take none
    size_t frame_length;
    double fraction;  // of the window's bytes, the share inside the evidence frames
    int64_t frames;   // the evidence frames
    bool tie;         // another reader or IMU count of the list has this frame length
};

struct GuessOutcome {
    bool opened;           // false: the path names no readable file
    int error;             // 0, or the errno of a failed read or allocation
    int64_t window_start;  // where the window the guesses come from starts (the last one tried
                           // when nothing fits)
    int64_t window_bytes;  // its bytes; 0 when the offset is at or past the log's end
    int windows;           // windows scanned
    int count;             // guesses written, best first
};

// Guesses the format of the log at `path` from byte `offset` (0 or more) on, and writes up to
// MAX_GUESSES guesses into `guesses`; none when nothing fits.
GuessOutcome guess_log(const char *path, int64_t offset, LogGuess *guesses);

}  // namespace imu_log
