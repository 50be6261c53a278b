// The Python binding: the host-free core as the extension module imu_log_readers._core.
//
// Every call does its file and scanning work with the GIL released, so that threads read logs in
// parallel. The arrays a read returns own the memory the scan wrote into: the core's read path
// (core/log_reading.h) has this binding's allocator make it for as many frames as the log can
// hold, scans into it and shrinks it to the K frames accepted, and it is handed to numpy with a
// capsule that frees it, so nothing is copied on return. Failures come
// back as errno values (0: none) for the Python side to raise as the exception a Python user
// expects; the binding itself raises only for a reader name or IMU count that the Python side
// would have refused already.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_layout.h"
#include "core/cpu_count.h"
#include "core/frame_scanner.h"
#include "core/log_file.h"
#include "core/log_guess.h"
#include "core/log_plan.h"
#include "core/log_reading.h"
#include "core/log_survey.h"
#include "core/reader_table.h"

namespace py = pybind11;
using namespace imu_log;

namespace {

// Slot memory for K = 0 frames and for fields of no bytes: malloc(0) may give null, which would
// read as a failed allocation.
constexpr size_t SMALLEST_BLOCK = 1;

py::dtype slot_dtype(ElementClass element_class) {
    switch (element_class) {
        case ElementClass::INT16:
            return py::dtype::of<int16_t>();
        case ElementClass::UINT32:
            return py::dtype::of<uint32_t>();
        case ElementClass::UINT8:
            return py::dtype::of<uint8_t>();
        case ElementClass::SINGLE:
            return py::dtype::of<float>();
        case ElementClass::INT32:
            return py::dtype::of<int32_t>();
    }
    return py::dtype::of<uint8_t>();
}

void *allocate_block(size_t bytes) {
    return std::malloc(bytes > 0 ? bytes : SMALLEST_BLOCK);
}

// Gives back what a block made for the capacity does not need for the frames kept. A shrink that
// realloc refuses leaves the block as it was, still valid and large enough.
void *shrink_block(void *block, size_t kept_bytes) {
    void *kept = std::realloc(block, kept_bytes > 0 ? kept_bytes : SMALLEST_BLOCK);
    return kept ? kept : block;
}

// Memory that a Python object owns from now on, freed when numpy lets go of the array.
py::capsule owner_of(void *block) {
    return py::capsule(block, [](void *p) { std::free(p); });
}

// One row per frame: the bytes of a frame's field are contiguous in the slot (column-major on
// the MATLAB side, one column per frame), so a row-major numpy array holds them as they are.
// The time stamps, one element per frame, are a vector.
py::array slot_array(const OutputSlot &slot, bool vector, int64_t frames, void *block) {
    const size_t element = element_size(slot.element_class);
    const py::ssize_t per_frame = py::ssize_t(slot.bytes_per_frame / element);
    py::capsule owner = owner_of(block);
    const py::dtype dtype = slot_dtype(slot.element_class);
    if (vector)
        return py::array(dtype, {py::ssize_t(frames)}, {py::ssize_t(element)}, block, owner);
    return py::array(dtype, {py::ssize_t(frames), per_frame},
                     {py::ssize_t(slot.bytes_per_frame), py::ssize_t(element)}, block, owner);
}

struct ReadBlocks {
    void *slots[MAX_SLOTS];
    void *offsets;
};

void free_blocks(ReadBlocks &blocks) {
    for (void *&slot : blocks.slots) {
        std::free(slot);
        slot = nullptr;
    }
    std::free(blocks.offsets);
    blocks.offsets = nullptr;
}

// The core's allocator for a read: plain memory, one block per output, that the arrays own once
// the read is done.
bool allocate_output(void *state, int output, int64_t, size_t bytes, uint8_t **data) {
    ReadBlocks &blocks = *static_cast<ReadBlocks *>(state);
    void *&block = output == OFFSETS_OUTPUT ? blocks.offsets : blocks.slots[output];
    block = allocate_block(bytes);
    *data = static_cast<uint8_t *>(block);
    return block != nullptr;
}

void trim_output(void *state, int output, int64_t, size_t kept_bytes) {
    ReadBlocks &blocks = *static_cast<ReadBlocks *>(state);
    void *&block = output == OFFSETS_OUTPUT ? blocks.offsets : blocks.slots[output];
    block = shrink_block(block, kept_bytes);
}

void release_outputs(void *state) {
    free_blocks(*static_cast<ReadBlocks *>(state));
}

const ReaderEntry &reader_named(const std::string &name) {
    const ReaderEntry *reader = find_reader(name.c_str());
    if (!reader) throw py::value_error("unknown reader: " + name);
    return *reader;
}

// The Python side checks the count; this keeps a wrong one from ever reaching a layout.
uint8_t checked_count(int imu_count) {
    if (imu_count < 0 || imu_count > 255) throw py::value_error("imu_count must be 0 to 255");
    return uint8_t(imu_count);
}

// Threads as the Python side passes them: 0 or less for every usable CPU, which the core looks
// up only for a log long enough to be cut into chunks.
unsigned thread_count(int threads) {
    return threads >= 1 ? unsigned(threads) : 0;
}

// read(path, reader, imu_count, start, max_frames, raw, headers, offsets, threads, stop) -> dict:
// a part, scanned on `threads` threads (0: every usable CPU) with the GIL released.
py::dict read_log(const std::string &path, const std::string &reader_name, int imu_count,
                  int64_t start, int64_t max_frames, bool raw, bool headers, bool offsets,
                  int threads, int64_t stop) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = part_layout(reader, checked_count(imu_count), raw, headers);
    ReadBlocks blocks = {};
    // Python copies nothing on return: room for the outputs once.
    const OutputAllocator allocator = {allocate_output, trim_output, release_outputs, &blocks, 1};
    ReadRequest request = {layout, start, max_frames, offsets, nullptr, nullptr};
    request.stop = stop;
    request.threads = thread_count(threads);
    ReadResult done;
    {
        py::gil_scoped_release unlocked;
        done = read_log_part(path.c_str(), request, allocator);
    }
    py::dict result;
    result["opened"] = done.opened;
    result["error"] = done.error;
    result["size"] = done.size;
    result["frames"] = done.scan.frames;
    result["marks"] = done.scan.marks;
    result["next"] = done.scan.next;
    result["tail_bytes"] = done.scan.tail_bytes;
    result["reached_end"] = done.scan.reached_end;
    result["stopped"] = done.scan.stopped;
    if (!done.opened || done.error != 0) return result;
    // Each block is owned by its array from the moment the array exists.
    py::list arrays;
    const int reader_slots = reader.layout_for(0).slot_count;
    for (int s = 0; s < layout.slot_count; ++s) {
        void *block = blocks.slots[s];
        blocks.slots[s] = nullptr;
        // A part keeps the reader's slots before the raw records in place, so the names hold.
        const bool vector =
            s < reader_slots && std::strcmp(reader.output_names[s], "time_stamps") == 0;
        arrays.append(slot_array(layout.slots[s], vector, done.scan.frames, block));
    }
    result["slots"] = arrays;
    if (offsets) {
        void *block = blocks.offsets;
        blocks.offsets = nullptr;
        result["offsets"] = py::array(py::dtype::of<int64_t>(), {py::ssize_t(done.scan.frames)},
                                      {py::ssize_t(sizeof(int64_t))}, block, owner_of(block));
    } else {
        result["offsets"] = py::none();
    }
    return result;
}

// survey(path, reader, imu_count, threads) -> dict: what a whole read would accept and reject.
py::dict survey(const std::string &path, const std::string &reader_name, int imu_count,
                int threads) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = reader.layout_for(checked_count(imu_count));
    LogSurvey found = {};
    bool opened = false;
    int64_t size = 0;
    {
        py::gil_scoped_release unlocked;
        // The room a reader makes, so that the survey stops exactly where the read would.
        const SurveyOutcome outcome =
            survey_log_file(path.c_str(), layout.frame_length, thread_count(threads));
        opened = outcome.opened;
        size = outcome.size;
        found = outcome.survey;
    }
    py::dict result;
    result["opened"] = opened;
    result["error"] = found.error;
    result["size"] = size;
    result["frame_length"] = int64_t(layout.frame_length);
    result["frames"] = found.frames;
    result["marks"] = found.marks;
    result["tail_bytes"] = found.tail_bytes;
    if (!opened || found.error != 0) {
        release_survey(found);
        return result;
    }
    // The runs are three int64 fields each, back to back: an S x 3 array as they lie.
    static_assert(sizeof(RejectedRun) == 3 * sizeof(int64_t), "runs are three packed fields");
    void *runs = found.runs ? static_cast<void *>(found.runs) : allocate_block(0);
    const int64_t run_count = found.run_count;
    found.runs = nullptr;
    if (!runs) {
        result["error"] = ENOMEM;
        return result;
    }
    result["rejected"] = py::array(
        py::dtype::of<int64_t>(), {py::ssize_t(run_count), py::ssize_t(3)},
        {py::ssize_t(sizeof(RejectedRun)), py::ssize_t(sizeof(int64_t))}, runs, owner_of(runs));
    py::object first = py::none(), last = py::none();
    if (reader.has_time_stamps && found.frames > 0) {
        first = py::int_(frame_time_stamp(found.first_frame));
        last = py::int_(frame_time_stamp(found.last_frame));
    }
    result["first_time_stamp"] = first;
    result["last_time_stamp"] = last;
    return result;
}

// guess(path) -> dict with the guesses as (reader, imu_count or None, frame_length, fraction).
py::dict guess(const std::string &path) {
    std::vector<LogGuess> guesses(MAX_GUESSES);
    GuessOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = guess_log(path.c_str(), guesses.data());
    }
    py::list found;
    for (int g = 0; g < outcome.count; ++g) {
        const LogGuess &one = guesses[size_t(g)];
        py::object count = one.imu_count < 0 ? py::object(py::none()) : py::int_(one.imu_count);
        found.append(py::make_tuple(std::string(one.reader->name), count, int64_t(one.frame_length),
                                    one.fraction));
    }
    py::dict result;
    result["opened"] = outcome.opened;
    result["error"] = outcome.error;
    result["sample_bytes"] = outcome.sample_bytes;
    result["guesses"] = found;
    return result;
}

// The reader table, so that the Python side names readers and outputs from the one source.
py::list reader_table() {
    py::list table;
    for (const ReaderEntry &reader : READERS) {
        py::list names;
        const int slots = reader.layout_for(0).slot_count;
        for (int s = 0; s < slots; ++s) names.append(std::string(reader.output_names[s]));
        py::dict entry;
        entry["name"] = std::string(reader.name);
        entry["takes_imu_count"] = reader.takes_imu_count;
        entry["output_names"] = names;
        entry["raw_slot"] = reader.raw_slot;
        entry["has_time_stamps"] = reader.has_time_stamps;
        table.append(entry);
    }
    return table;
}

// range_record(path, reader, imu_count, start, stop) -> dict: the record of a plan's range
// (core/log_plan.h), small enough to travel from a worker to the client that stitches the plan.
py::dict range_record(const std::string &path, const std::string &reader_name, int imu_count,
                      int64_t start, int64_t stop) {
    const ReaderEntry &reader = reader_named(reader_name);
    const size_t length = reader.layout_for(checked_count(imu_count)).frame_length;
    RangeRecord record;
    {
        py::gil_scoped_release unlocked;
        make_range_record(path.c_str(), length, reader.has_time_stamps, start, stop, record);
    }
    py::list visited;
    for (int64_t k = 0; k < record.head.count; ++k) visited.append(record.visited[k]);
    py::dict result;
    result["start"] = start;
    result["stop"] = stop;
    result["visited"] = visited;
    result["head_full"] = record.head.full;
    result["error"] = record.scan.error;
    result["frames"] = record.scan.frames;
    result["marks"] = record.scan.marks;
    result["next"] = record.scan.next;
    result["stopped"] = record.scan.stopped;
    result["has_time_stamps"] = reader.has_time_stamps;
    result["first_time_stamp"] = record.first_stamp;
    result["last_time_stamp"] = record.last_stamp;
    result["step_sum"] = record.step_sum;
    result["nondecreasing"] = record.nondecreasing;
    return result;
}

// The outputs a part of the reader makes: (name, dtype, values per frame) for each slot.
py::list part_columns(const std::string &reader_name, int imu_count, bool raw) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = part_layout(reader, checked_count(imu_count), raw, false);
    py::list columns;
    int name = 0;
    for (int s = 0; s < layout.slot_count; ++s, ++name) {
        if (!raw && name == reader.raw_slot) ++name;
        const OutputSlot &slot = layout.slots[s];
        const int64_t per_frame = int64_t(slot.bytes_per_frame / element_size(slot.element_class));
        columns.append(py::make_tuple(std::string(reader.output_names[name]),
                                      slot_dtype(slot.element_class), per_frame));
    }
    return columns;
}

int64_t frame_length(const std::string &reader_name, int imu_count) {
    return int64_t(reader_named(reader_name).layout_for(checked_count(imu_count)).frame_length);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The readers' host-free core; use the functions of imu_log_readers instead.";
    m.def("read", &read_log, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("start"), py::arg("max_frames"), py::arg("raw"), py::arg("headers"),
          py::arg("offsets"), py::arg("threads") = 1, py::arg("stop") = INT64_MAX);
    m.def("survey", &survey, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("threads") = 1);
    m.def("range_record", &range_record, py::arg("path"), py::arg("reader"),
          py::arg("imu_count"), py::arg("start"), py::arg("stop"));
    m.def("part_columns", &part_columns, py::arg("reader"), py::arg("imu_count"),
          py::arg("raw"));
    m.def("usable_cpu_count", [] { return usable_cpu_count(); });
    m.attr("HEAD_CAPACITY") = HEAD_CAPACITY;
    m.def("guess", &guess, py::arg("path"));
    m.def("reader_table", &reader_table);
    m.def("frame_length", &frame_length, py::arg("reader"), py::arg("imu_count"));
    m.attr("GUESS_SAMPLE_BYTES") = GUESS_SAMPLE_BYTES;
}
