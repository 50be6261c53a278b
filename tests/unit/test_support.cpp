/*
 * Builds frames and deliberately damaged logs in memory, puts them into temporary files, and
 * collects what a scan or a read hands back so that tests can compare it. Frames come from
 * make_frame, pass through append_damaged into a growing log, and reach the readers as a path or
 * an open stream. Results land in a Recorded or VectorOutputs that the caller owns, reached
 * through the state pointer of the callbacks. Random draws come from seeded generators, so a seed
 * fixes a log's bytes. A file that can't be made or filled aborts the run instead of failing a
 * test.
 */
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "imu_log/reader_table.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace imu_log;

Bytes make_frame(size_t length, const Bytes &body) {
    Bytes frame(length, 0);
    frame[0] = FRAME_HEADER;
    // The second bound keeps the body out of the checksum word: with length 10 it fills bytes 1 to
    // 7 at most. Length must be at least 3, or the unsigned subtraction wraps or the header is
    // overwritten.
    for (size_t i = 0; i < body.size() && i + 1 < length - 2; ++i) frame[i + 1] = body[i];
    // The sum covers the header too and is stored high byte first.
    const uint16_t sum = frame_checksum(frame.data(), length - 2);
    frame[length - 2] = uint8_t(sum >> 8);
    frame[length - 1] = uint8_t(sum & 0xFF);
    return frame;
}

Bytes random_frame(size_t length, uint32_t seed, bool allow_header_bytes) {
    std::mt19937 random(seed);
    Bytes body(length - 3);
    for (auto &b : body) {
        do b = uint8_t(random());
        while (!allow_header_bytes && b == FRAME_HEADER);
    }
    // A redraw derives its seed from the last one, so it repeats from run to run; the added 1
    // keeps seed 0 from yielding itself. A 3-byte frame has no body to redraw and would recurse
    // forever.
    Bytes frame = make_frame(length, body);
    // The checksum word itself may come out as 0xAA; redraw rather than test around it. (The
    // shortest frames always hold one, as their sum is the header's.)
    if (!allow_header_bytes && length > 3 &&
        (frame[length - 2] == FRAME_HEADER || frame[length - 1] == FRAME_HEADER))
        return random_frame(length, seed * 2654435761u + 1, allow_header_bytes);
    return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

FrameLayout byte_frames(size_t length) {
    FrameLayout layout = {};
    layout.frame_length = length;
    layout.slot_count = 1;
    layout.slots[0] = byte_columns(int64_t(length), 0);
    return layout;
}

void put_be32(Bytes &bytes, size_t at, uint32_t value) {
    for (size_t j = 0; j < 4; ++j) bytes[at + j] = uint8_t(value >> (24 - 8 * j));
}

void put_float_readings(Bytes &body, std::mt19937 &random,
                        std::normal_distribution<float> &reading) {
    for (size_t v = 0; v < 6; ++v) {
        const float x = reading(random);
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        // make_frame moves the body up by one, so value v lands at frame byte 8 + 4 * v. The sixth
        // ends at body[30], the last body byte of a 34-byte frame.
        put_be32(body, 7 + 4 * v, bits);
    }
}

void append_damaged(Bytes &log, Bytes frame, Damage damage, std::mt19937 &random) {
    const size_t length = frame.size();
    switch (damage) {
        case Damage::NONE:
            break;
        case Damage::FLIPPED_BYTE:
            // The index starts at 1, sparing the header, and the mask is 1 to 255, never 0, so the
            // byte is sure to change.
            frame[1 + random() % (length - 1)] ^= uint8_t(1 + random() % 255);
            break;
        case Damage::HIT_CHECKSUM:
            frame[length - 1] ^= 1;
            break;
        case Damage::JUNK:
            // The count is drawn once, before the loop, and may be 0, which leaves the log as it
            // was.
            for (int k = int(random() % 5); k > 0; --k) log.push_back(uint8_t(random()));
            break;
        case Damage::STRAY_BYTE:
            log.push_back(uint8_t(random()));
            break;
        case Damage::FALSE_HEADER:
            log.insert(log.end(), {0xAA, uint8_t(random()), 0x00});
            break;
        case Damage::DOUBLE_HEADER:
            log.insert(log.end(), {0xAA, 0xAA, 0x01});
            break;
        case Damage::CUT_FRAME:
            // At least the header stays and at least one byte goes.
            frame.resize(1 + random() % (length - 1));
            break;
        case Damage::HEADER_RUN:
            log.insert(log.end(), size_t(random() % (2 * length)), 0xAA);
            break;
    }
    // Bytes inserted above already precede the frame here, and changes to the frame itself touch
    // this function's own copy.
    log.insert(log.end(), frame.begin(), frame.end());
}

Bytes two_chain_log(size_t periods) {
    Bytes log;
    // Across two periods the first eight bytes, AA 00 55 02 31 AA 00 55, add up to 561, or 0x0231,
    // which is the 02 31 that follows as checksum word. Starting five bytes later gives the same
    // ten bytes.
    for (size_t i = 0; i < periods; ++i) log.insert(log.end(), {0xAA, 0x00, 0x55, 0x02, 0x31});
    return log;
}

#if defined(_WIN32)
// Windows names files in UTF-16; the tests name them in UTF-8, as the readers do.
static std::wstring wide(const std::string &path) {
    // The first call measures, the second converts. A length of -1 counts the terminator as well,
    // so "a.bin" gives 6 units and is trimmed to 5 below. Malformed UTF-8 yields 0 and aborts.
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (units <= 0) std::abort();
    std::wstring name(size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &name[0], units);
    name.resize(size_t(units - 1));
    return name;
}

static std::string utf8(const wchar_t *name) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) std::abort();
    std::string path(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, &path[0], bytes, nullptr, nullptr);
    path.resize(size_t(bytes - 1));
    return path;
}

FILE *open_file(const std::string &path, const char *mode) {
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

bool remove_file(const std::string &path) {
    return _wremove(wide(path).c_str()) == 0;
}

std::string temp_folder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // On success the length excludes the terminator; a larger value is the size a bigger buffer
    // would need.
    if (length == 0 || length > MAX_PATH) std::abort();
    if (folder[length - 1] == L'\\') folder[length - 1] = L'\0';
    return utf8(folder);
}

std::string temp_file_with(const Bytes &bytes) {
    wchar_t name[MAX_PATH + 1];
    // The 0 asks Windows to pick an unused name and create the file, which the open below then
    // truncates.
    if (GetTempFileNameW(wide(temp_folder()).c_str(), L"rdr", 0, name) == 0) std::abort();
    const std::string path = utf8(name);
    FILE *file = open_file(path, "wb");
    if (!file) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        std::abort();
    std::fclose(file);
    return path;
}

// tmpfile() of Windows' C library creates its file in the root of the drive, which users may
// not write to; a temporary file removed when it is closed ("D") does the same job.
FILE *stream_of(const Bytes &bytes) {
    FILE *file = open_file(temp_file_with(bytes), "rbD");
    if (!file) std::abort();
    return file;
}
#else
FILE *open_file(const std::string &path, const char *mode) {
    return std::fopen(path.c_str(), mode);
}

bool remove_file(const std::string &path) {
    return std::remove(path.c_str()) == 0;
}

std::string temp_folder() {
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string temp_file_with(const Bytes &bytes) {
    std::string path = temp_folder() + "/reader_test_XXXXXX";
    // mkstemp writes the chosen name over the six X's in place, so it needs the string's own
    // writable buffer.
    const int fd = mkstemp(&path[0]);
    if (fd < 0) std::abort();
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    close(fd);
    return path;
}

FILE *stream_of(const Bytes &bytes) {
    FILE *file = std::tmpfile();
    if (!file) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        std::abort();
    // Writing left the position at the end, and a stream must be repositioned before it turns from
    // writing to reading.
    std::rewind(file);
    return file;
}
#endif

static void record_frames(void *state, const uint8_t *frames, int64_t first, int64_t count,
                          int64_t offset) {
    Recorded *r = static_cast<Recorded *>(state);
    // Runs must join up: after a run with first 0 and count 3, the next must start at 3. A break
    // stays flagged even if later runs join.
    if (first != r->next_first) r->order_broken = true;
    for (int64_t k = 0; k < count; ++k) {
        const uint8_t *frame = frames + size_t(k) * r->frame_length;
        r->frames.emplace_back(frame, frame + r->frame_length);
        // Frames of a run lie back to back, so 34-byte frames from offset 100 are recorded at 100,
        // 134 and 168.
        r->offsets.push_back(offset + k * int64_t(r->frame_length));
    }
    r->next_first = first + count;
}

static void record_marks(void *state, int64_t count) {
    Recorded *r = static_cast<Recorded *>(state);
    r->marks += count;
    r->mark_calls += 1;
}

static void record_run(void *state, const RejectedRun &run) {
    static_cast<Recorded *>(state)->runs.push_back(run);
}

FrameSink recording_sink(Recorded &recorded, size_t frame_length, int64_t capacity) {
    // record_frames cuts runs by this length. Nothing else is reset, so a second scan into the
    // same Recorded appends to it, and its restart at index 0 would count as broken order.
    recorded.frame_length = frame_length;
    return FrameSink{record_frames, record_marks, record_run, &recorded, capacity};
}

Bytes damaged_stamped_log(size_t length, uint32_t seed, int frames) {
    static const Damage DAMAGE[] = {Damage::HIT_CHECKSUM, Damage::FALSE_HEADER, Damage::STRAY_BYTE,
                                    Damage::CUT_FRAME,    Damage::HEADER_RUN,   Damage::JUNK,
                                    Damage::NONE,         Damage::NONE,         Damage::NONE,
                                    Damage::NONE};
    std::mt19937 random(seed);
    std::normal_distribution<float> reading(-3.5f, 0.25f);
    Bytes log;
    // Starting 25 ticks per frame short of the top for half the frames puts the wrap near the
    // middle: 400 frames start 5000 below 0xFFFFFFFF.
    uint32_t stamp = 0xFFFFFFFFu - 25u * uint32_t(frames / 2);
    for (int i = 0; i < frames; ++i) {
        Bytes body(length - 3);
        for (auto &b : body) b = uint8_t(random());
        // About one step in 13 goes back by 0 to 69 ticks, through unsigned wrap-around, so a
        // stamp can also repeat. The others advance by 25 to 28.
        stamp += random() % 13 == 0 ? uint32_t(-int32_t(random() % 70)) : 25 + random() % 4;
        if (random() % 19 == 0) stamp += 100;  // a lost frame or two
        // The stamp takes body[3] to body[6], which a 10-byte frame's 7-byte body just holds.
        if (length >= 10) put_be32(body, 3, stamp);
        if (length == 34) put_float_readings(body, random, reading);
        append_damaged(log, make_frame(length, body), DAMAGE[random() % 10], random);
    }
    log.insert(log.end(), {0xAA, 1, 2});
    return log;
}

std::vector<ReaderLog> damaged_reader_logs(uint32_t first_seed, int frames) {
    std::vector<ReaderLog> cases;
    const struct {
        const char *reader;
        int imu_count;
    } readers[] = {{"array_inertial_scan", 1},
                   {"array_inertial_scan", 8},
                   {"array_thermal_scan", 3},
                   {"single_float_scan", -1},
                   {"record14_scan", -1}};
    // The seed moves on with each case, so the two inertial logs differ in more than their layout.
    uint32_t seed = first_seed;
    for (const auto &r : readers) {
        const imu_log::ReaderEntry &reader = *imu_log::find_reader(r.reader);
        const imu_log::FrameLayout layout =
            reader.layout_for(uint8_t(r.imu_count < 0 ? 0 : r.imu_count));
        cases.push_back({std::string("damaged ") + r.reader + " " + std::to_string(r.imu_count),
                         damaged_stamped_log(layout.frame_length, seed++, frames), layout,
                         reader.has_time_stamps});
    }
    return cases;
}

bool vector_allocate(void *state, int output, int64_t frames, size_t bytes, uint8_t **data) {
    VectorOutputs &v = *static_cast<VectorOutputs *>(state);
    if (output == imu_log::OFFSETS_OUTPUT) {
        // Here the size comes from the frame count, as the elements are int64_t; bytes serves the
        // slots alone.
        v.offsets.assign(size_t(frames), -1);
        *data = reinterpret_cast<uint8_t *>(v.offsets.data());
    } else {
        v.slots[size_t(output)].assign(bytes, 0xEE);
        *data = v.slots[size_t(output)].data();
    }
    return true;
}

void vector_trim(void *state, int output, int64_t frames, size_t kept_bytes) {
    VectorOutputs &v = *static_cast<VectorOutputs *>(state);
    // Shrinking a vector doesn't reallocate, so pointers handed out by vector_allocate still reach
    // the kept part.
    if (output == imu_log::OFFSETS_OUTPUT)
        v.offsets.resize(size_t(frames));
    else
        v.slots[size_t(output)].resize(kept_bytes);
}

void vector_release(void *state) {
    VectorOutputs &v = *static_cast<VectorOutputs *>(state);
    // Slots are emptied but not removed, so vector_allocate can still index them afterwards.
    for (auto &slot : v.slots) slot.clear();
    v.offsets.clear();
}

imu_log::OutputAllocator vector_allocator(VectorOutputs &outputs, int slot_count) {
    // This must come before any allocation, because vector_allocate indexes slots without growing
    // them.
    outputs.slots.resize(size_t(slot_count));
    return {vector_allocate, vector_trim, vector_release, &outputs, 1};
}

bool emulated_run() {
    const char *value = std::getenv("READERS_EMULATED");
    // Unset, empty and "0" mean a native run; any other text counts as emulated.
    return value && *value && std::strcmp(value, "0") != 0;
}
