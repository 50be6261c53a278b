// Helpers for the host-free tests: building frames, logs in temporary files, and a sink that
// records what the scanner hands it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imu_log/frame_layout.h"
#include "imu_log/frame_scanner.h"
#include "imu_log/log_reading.h"

using Bytes = std::vector<uint8_t>;

// A valid frame of `length` bytes: header, `body` from byte 1 (zero-padded or cut to fit), and
// the checksum word.
Bytes make_frame(size_t length, const Bytes &body);

// The frame with bytes 1 .. length - 3 drawn from `seed`, none of them 0xAA unless allowed.
Bytes random_frame(size_t length, uint32_t seed, bool allow_header_bytes);

Bytes concat(std::initializer_list<Bytes> parts);

// A layout of `length`-byte frames with one output: every byte of each frame, as a channel of
// its own, so that a comparison of outputs compares whole frames.
imu_log::FrameLayout byte_frames(size_t length);

// `value` big-endian into bytes[at] .. bytes[at + 3], as a frame stores its stamp.
void put_be32(Bytes &bytes, size_t at, uint32_t value);

// Six values drawn from `reading`, as big-endian floats into body[7] .. body[30]: the float
// format's fields, finite, so that statistics over them hold something.
void put_float_readings(Bytes &body, std::mt19937 &random,
                        std::normal_distribution<float> &reading);

// The damage a generated log carries at a frame: in the frame (a flipped byte, a hit checksum,
// a cut) or just before it (junk, a stray byte, false headers, a run of header bytes).
enum class Damage {
    NONE,
    FLIPPED_BYTE,   // a byte after the header changed
    HIT_CHECKSUM,   // the last byte's low bit flipped
    JUNK,           // up to four random bytes before it
    STRAY_BYTE,     // one random byte before it
    FALSE_HEADER,   // AA x 00 before it
    DOUBLE_HEADER,  // AA AA 01 before it
    CUT_FRAME,      // only its first 1 .. length - 1 bytes kept
    HEADER_RUN,     // up to twice its length of 0xAA before it
};

// Appends `frame` to `log` with `damage` done, drawing where and how much from `random` in a
// fixed order, so that a generator's logs stay the same bytes from run to run.
void append_damaged(Bytes &log, Bytes frame, Damage damage, std::mt19937 &random);

// AA 00 55 02 31 repeated: with 10-byte frames every 0xAA starts a passing frame, at offsets 0
// and 5 modulo 10, two chains that never meet, so that a chunk cut on the wrong one must be
// scanned again from its entry.
Bytes two_chain_log(size_t periods);

// A damaged log of `frames` frames of `length` bytes whose stamps wrap past 2^32, step back now
// and then and skip a lost frame or two, with junk, false headers, hit checksums, cut frames and
// runs of header bytes between frames, and a cut tail; float readings finite where the frames
// are the float format's, so that sums over them mean something.
Bytes damaged_stamped_log(size_t length, uint32_t seed, int frames);

// Damaged stamped logs of `frames` frames for every reader (the inertial one with 1 and 8 IMUs),
// with their layouts; seeds from `first_seed` on.
struct ReaderLog {
    std::string name;
    Bytes bytes;
    imu_log::FrameLayout layout;
    bool has_stamps;
};
std::vector<ReaderLog> damaged_reader_logs(uint32_t first_seed, int frames);

// A face's outputs as vectors: one per slot (each byte 0xEE until the scan writes it) and the
// offsets (-1 until written), made and trimmed through vector_allocator.
struct VectorOutputs {
    std::vector<std::vector<uint8_t>> slots;
    std::vector<int64_t> offsets;
};
bool vector_allocate(void *outputs, int output, int64_t frames, size_t bytes, uint8_t **data);
void vector_trim(void *outputs, int output, int64_t frames, size_t kept_bytes);
void vector_release(void *outputs);
// An allocator (one copy: no host) over `outputs`, which must outlive it; `slot_count` slots.
imu_log::OutputAllocator vector_allocator(VectorOutputs &outputs, int slot_count);

// Whether the tests run under an emulator (qemu-user, Wine: scripts/cross_test.sh sets
// READERS_EMULATED), where the longest sweeps, which run whole natively, take a share of their
// cases so that a cross run stays within minutes.
bool emulated_run();

// A temporary file holding `bytes`, open for reading at its start; closed by the caller.
FILE *stream_of(const Bytes &bytes);

// Writes `bytes` to a new file under the system's temporary folder and returns its path, in
// UTF-8 on Windows (what open_log takes there) and as the file system's bytes elsewhere.
std::string temp_file_with(const Bytes &bytes);

// The system's temporary folder, named as temp_file_with names files, without a final separator.
std::string temp_folder();

// fopen and remove for a path named that way.
FILE *open_file(const std::string &path, const char *mode);
bool remove_file(const std::string &path);

struct Recorded {
    size_t frame_length = 0;
    std::vector<Bytes> frames;               // every frame handed on, in order
    std::vector<int64_t> offsets;            // where each of them starts in the log
    std::vector<imu_log::RejectedRun> runs;  // every run of rejected candidates reported, in order
    int64_t marks = 0;
    int64_t mark_calls = 0;
    int64_t next_first = 0;  // the index the next run must start at
    bool order_broken = false;
};

// A sink that records into `recorded`, which must outlive it.
imu_log::FrameSink recording_sink(Recorded &recorded, size_t frame_length,
                                  int64_t capacity = INT64_MAX);
