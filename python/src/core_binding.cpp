// The Python binding: the host-free core as the extension module imu_log_readers._core.
//
// Every call does its file and scanning work with the GIL released, so that threads read logs in
// parallel. The arrays a read returns own the memory the scan wrote into: the core's read path
// (core/log_reading.h) has this binding's allocator make it for as many frames as the log can
// hold, scans into it and shrinks it to the K frames accepted, and it is handed to numpy with a
// capsule that frees it, so nothing is copied on return. Until its array takes it, every block
// has an owner here that frees it should building the result raise (a MemoryError). Failures come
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

#include "core/cpu_count.h"
#include "core/frame_layout.h"
#include "core/frame_scanner.h"
#include "core/log_file.h"
#include "core/log_guess.h"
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

// An array over `block`, which it owns from then on. Until then the block stays `block`'s
// owner's: making the capsule or the array may raise (a MemoryError), and each step leaves the
// block with exactly one owner that frees it, the caller's or the capsule.
py::array owning_array(const py::dtype &dtype, std::vector<py::ssize_t> shape,
                       std::vector<py::ssize_t> strides, void *&block) {
    py::capsule owner = owner_of(block);
    void *data = block;
    block = nullptr;
    return py::array(dtype, std::move(shape), std::move(strides), data, owner);
}

// One row per frame: the bytes of a frame's field are contiguous in the slot (column-major on
// the MATLAB side, one column per frame), so a row-major numpy array holds them as they are.
// The time stamps, one element per frame, are a vector.
py::array slot_array(const OutputSlot &slot, bool vector, int64_t frames, void *&block) {
    const size_t element = element_size(slot.element_class);
    const py::ssize_t per_frame = py::ssize_t(slot.bytes_per_frame / element);
    const py::dtype dtype = slot_dtype(slot.element_class);
    if (vector) return owning_array(dtype, {py::ssize_t(frames)}, {py::ssize_t(element)}, block);
    return owning_array(dtype, {py::ssize_t(frames), per_frame},
                        {py::ssize_t(slot.bytes_per_frame), py::ssize_t(element)}, block);
}

// A read's blocks, one per output, owned here until each is handed to its array: whatever
// raises before then (a MemoryError while the result is built) frees what is still here.
struct ReadBlocks {
    void *slots[MAX_SLOTS];
    void *offsets;
    ~ReadBlocks() {
        for (void *slot : slots) std::free(slot);
        std::free(offsets);
    }
};

// A survey's list of rejected runs, owned likewise until its array takes it.
struct RunsBlock {
    void *runs;
    ~RunsBlock() { std::free(runs); }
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

// read(path, reader, imu_count, start, max_frames, raw, headers, offsets) -> dict: a part.
py::dict read_log(const std::string &path, const std::string &reader_name, int imu_count,
                  int64_t start, int64_t max_frames, bool raw, bool headers, bool offsets) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = part_layout(reader, checked_count(imu_count), raw, headers);
    ReadBlocks blocks = {};
    // Python copies nothing on return: room for the outputs once.
    const OutputAllocator allocator = {allocate_output, trim_output, release_outputs, &blocks, 1};
    const ReadRequest request = {layout, start, max_frames, offsets, nullptr, nullptr};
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
    if (!done.opened || done.error != 0) return result;
    // Each block is owned by its array from the moment the array exists.
    py::list arrays;
    const int reader_slots = reader.layout_for(0).slot_count;
    for (int s = 0; s < layout.slot_count; ++s) {
        // A part keeps the reader's slots before the raw records in place, so the names hold.
        const bool vector =
            s < reader_slots && std::strcmp(reader.output_names[s], "time_stamps") == 0;
        arrays.append(slot_array(layout.slots[s], vector, done.scan.frames, blocks.slots[s]));
    }
    result["slots"] = arrays;
    if (offsets) {
        result["offsets"] = owning_array(py::dtype::of<int64_t>(), {py::ssize_t(done.scan.frames)},
                                         {py::ssize_t(sizeof(int64_t))}, blocks.offsets);
    } else {
        result["offsets"] = py::none();
    }
    return result;
}

// survey(path, reader, imu_count) -> dict: what a whole read would accept and reject.
py::dict survey(const std::string &path, const std::string &reader_name, int imu_count) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = reader.layout_for(checked_count(imu_count));
    LogSurvey found = {};
    bool opened = false;
    int64_t size = 0;
    {
        py::gil_scoped_release unlocked;
        LogFile log = open_log(path.c_str());
        if (log.file) {
            opened = true;
            size = log.size;
            // The room a reader makes, so that the survey stops exactly where the read would.
            found = survey_log(log.file, layout.frame_length, log.size);
            close_log(log);
        }
    }
    RunsBlock runs = {found.runs};
    found.runs = nullptr;
    py::dict result;
    result["opened"] = opened;
    result["error"] = found.error;
    result["size"] = size;
    result["frame_length"] = int64_t(layout.frame_length);
    result["frames"] = found.frames;
    result["marks"] = found.marks;
    result["tail_bytes"] = found.tail_bytes;
    if (!opened || found.error != 0) return result;
    // The runs are three int64 fields each, back to back: an S x 3 array as they lie.
    static_assert(sizeof(RejectedRun) == 3 * sizeof(int64_t), "runs are three packed fields");
    if (!runs.runs) runs.runs = allocate_block(0);
    if (!runs.runs) {
        result["error"] = ENOMEM;
        return result;
    }
    result["rejected"] =
        owning_array(py::dtype::of<int64_t>(), {py::ssize_t(found.run_count), py::ssize_t(3)},
                     {py::ssize_t(sizeof(RejectedRun)), py::ssize_t(sizeof(int64_t))}, runs.runs);
    py::object first = py::none(), last = py::none();
    if (reader.has_time_stamps && found.frames > 0) {
        first = py::int_(frame_time_stamp(found.first_frame));
        last = py::int_(frame_time_stamp(found.last_frame));
    }
    result["first_time_stamp"] = first;
    result["last_time_stamp"] = last;
    return result;
}

// guess(path, offset) -> dict with the guesses as (reader, imu_count or None, frame_length,
// fraction, tie, offset) and the window they come from.
py::dict guess(const std::string &path, int64_t offset) {
    std::vector<LogGuess> guesses(MAX_GUESSES);
    GuessOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = guess_log(path.c_str(), offset, guesses.data());
    }
    py::list found;
    for (int g = 0; g < outcome.count; ++g) {
        const LogGuess &one = guesses[size_t(g)];
        py::object count = one.imu_count < 0 ? py::object(py::none()) : py::int_(one.imu_count);
        found.append(py::make_tuple(std::string(one.reader->name), count, int64_t(one.frame_length),
                                    one.fraction, one.tie, outcome.window_start));
    }
    py::dict result;
    result["opened"] = outcome.opened;
    result["error"] = outcome.error;
    result["window_start"] = outcome.window_start;
    result["window_bytes"] = outcome.window_bytes;
    result["guesses"] = found;
    return result;
}

// The reader table, so that the Python side names readers and outputs from the one source.
py::list reader_table() {
    py::list table;
    for (const ReaderEntry &reader : READERS) {
        py::list names, row_vectors;
        const FrameLayout layout = reader.layout_for(0);
        for (int s = 0; s < layout.slot_count; ++s) {
            names.append(std::string(reader.output_names[s]));
            // MATLAB's shape of the output: frames along one row, or one column per frame.
            row_vectors.append(layout.slots[s].row_vector);
        }
        py::dict entry;
        entry["name"] = std::string(reader.name);
        entry["takes_imu_count"] = reader.takes_imu_count;
        entry["output_names"] = names;
        entry["raw_slot"] = reader.raw_slot;
        entry["has_time_stamps"] = reader.has_time_stamps;
        entry["row_vectors"] = row_vectors;
        table.append(entry);
    }
    return table;
}

int64_t frame_length(const std::string &reader_name, int imu_count) {
    return int64_t(reader_named(reader_name).layout_for(checked_count(imu_count)).frame_length);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The readers' host-free core; use the functions of imu_log_readers instead.";
    m.def("read", &read_log, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("start"), py::arg("max_frames"), py::arg("raw"), py::arg("headers"),
          py::arg("offsets"));
    m.def("survey", &survey, py::arg("path"), py::arg("reader"), py::arg("imu_count"));
    m.def("guess", &guess, py::arg("path"), py::arg("offset"));
    m.def("reader_table", &reader_table);
    m.def("frame_length", &frame_length, py::arg("reader"), py::arg("imu_count"));
    m.def("usable_cpu_count", &usable_cpu_count);
    m.attr("GUESS_WINDOW_BYTES") = GUESS_WINDOW_BYTES;
    m.attr("GUESS_WINDOWS") = GUESS_WINDOWS;
    m.attr("MIN_GUESS_FRAMES") = MIN_GUESS_FRAMES;
}
