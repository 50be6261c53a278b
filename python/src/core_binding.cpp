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
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imu_log/cpu_count.h"
#include "imu_log/csv_text.h"
#include "imu_log/frame_clock.h"
#include "imu_log/frame_layout.h"
#include "imu_log/frame_scanner.h"
#include "imu_log/layout_check.h"
#include "imu_log/log_description.h"
#include "imu_log/log_envelope.h"
#include "imu_log/log_file.h"
#include "imu_log/log_guess.h"
#include "imu_log/log_index.h"
#include "imu_log/log_ranges.h"
#include "imu_log/log_plan.h"
#include "imu_log/log_reading.h"
#include "imu_log/log_summary.h"
#include "imu_log/log_survey.h"
#include "imu_log/reader_table.h"
#include "imu_log/stamp_fields.h"
#include "imu_log/task_pool.h"
#include "imu_log/thread_count.h"
#include "imu_log/time_stamps.h"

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

// pybind11 makes an instance of a bound class without checking that its memory came (its
// make_new_instance reads the new object at once), so a refused allocation would crash. The
// binding's classes take their memory through checked_alloc instead, which raises std::bad_alloc
// (a MemoryError) where the binding makes the object itself (new_object), through its own C++
// frames only; elsewhere (an instance Python makes, as unpickling does) it answers as Python's
// own allocation does.
thread_local int making_objects = 0;

PyObject *checked_alloc(PyTypeObject *type, Py_ssize_t items) {
    PyObject *made = PyType_GenericAlloc(type, items);
    if (!made && making_objects > 0) {
        PyErr_Clear();
        throw std::bad_alloc();
    }
    return made;
}

template <class Class>
Class &allocating_checked(Class &bound) {
    reinterpret_cast<PyTypeObject *>(bound.ptr())->tp_alloc = checked_alloc;
    return bound;
}

// A bound class's value as a new Python object, a MemoryError when its memory cannot be had.
template <class Value>
py::object new_object(const Value &value) {
    struct Making {
        Making() { ++making_objects; }
        ~Making() { --making_objects; }
    } making;
    return py::cast(value);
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

// Ctrl-C during a call on the core's threads. Python runs a signal's handler only on its main
// thread, between bytecodes, which a call with the GIL released never reaches: so the calling
// thread watches the core's runs of tasks (task_pool.h), and between its waits takes the GIL to
// let Python run any pending handler (PyErr_CheckSignals). Once one raises (KeyboardInterrupt
// for SIGINT), the core begins no task more, its threads end, and the call raises what the
// handler raised instead of answering. Made and raised with the GIL held, on the calling thread
// alone.
class SignalWatch {
  public:
    SignalWatch() : watch_{stop_asked, this, false}, outer_(watch_tasks(&watch_)) {}
    ~SignalWatch() {
        watch_tasks(outer_);
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(trace_);
    }
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    bool signalled() const { return type_ != nullptr; }

    // Raises what a signal's handler raised during the call, if one did.
    void raise_if_signalled() {
        if (!type_) return;
        PyErr_Restore(type_, value_, trace_);
        type_ = value_ = trace_ = nullptr;
        throw py::error_already_set();
    }

  private:
    static bool stop_asked(void *state) {
        SignalWatch &self = *static_cast<SignalWatch *>(state);
        py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() == 0) return false;
        PyErr_Fetch(&self.type_, &self.value_, &self.trace_);
        return true;
    }

    TaskWatch watch_;
    TaskWatch *outer_;  // a call's own, when a signal's handler made this one
    PyObject *type_ = nullptr;
    PyObject *value_ = nullptr;
    PyObject *trace_ = nullptr;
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

// The answers below are typed objects with read-only fields, one class each, made only here:
// what a read, a survey, a summary, a guess and an index answer. Every field is written once,
// in its struct and its class; the stamps' fields and the index's come from the core's tables
// (stamp_fields.h, log_index.h).

// A field of the stamps' table as Python holds it: None where it has no value.
py::object stamp_value(const StampField &field) {
    if (!field.present) return py::none();
    return field.is_real ? py::object(py::float_(field.real)) : py::object(py::int_(field.whole));
}

// The stamps' fields of an answer that has none to give (a log that failed).
void no_stamp_fields(StampField *fields) {
    for (int f = 0; f < STAMP_FIELD_COUNT; ++f) fields[f] = STAMP_FIELDS[f];
}

// The stamps' fields of the table, as read-only properties of an answer's class.
template <class Answer, class Class>
void def_stamp_fields(Class &bound) {
    for (int f = 0; f < STAMP_FIELD_COUNT; ++f)
        bound.def_property_readonly(STAMP_FIELDS[f].name,
                                    [f](const Answer &a) { return stamp_value(a.stamps[f]); });
}

// What read and read_range answer: whether the log opened, the errno value that ended the read
// (0: none), the scan's counts and where it ended, the bytes the outputs needed (for the message
// of a read that ran out of memory), the part on the log's clock (the clock at its first frame,
// where its stamps unwrap from and its seconds count from, with a stamp range's bounds; and the
// clock at `next`, for the part after it), and once the log was read the outputs in slot order
// and the offsets (or None).
struct PartAnswer {
    bool opened = false;
    int error = 0;
    int64_t size = 0;
    int64_t frames = 0;
    int64_t marks = 0;
    int64_t next = 0;
    int64_t tail_bytes = 0;
    bool reached_end = false;
    bool stopped = false;
    int64_t needed_bytes = 0;
    FrameClock clock = {};
    FrameClock next_clock = {};
    bool by_stamps = false;
    int64_t stamp_first = 0;
    int64_t stamp_last = 0;
    py::list slots;
    py::object offsets = py::none();
};

PartAnswer part_answer(const ReadResult &done, int64_t tail_bytes, const FrameLayout &layout,
                       bool offsets) {
    PartAnswer answer;
    answer.opened = done.opened;
    answer.error = done.error;
    answer.size = done.size;
    answer.frames = done.scan.frames;
    answer.marks = done.scan.marks;
    answer.next = done.scan.next;
    answer.tail_bytes = tail_bytes;
    answer.reached_end = done.scan.reached_end;
    answer.stopped = done.scan.stopped;
    // Python copies nothing on return: the outputs once.
    answer.needed_bytes = part_output_bytes(layout, done.capacity, offsets, 1);
    answer.clock = done.clock;
    answer.next_clock = done.next_clock;
    answer.by_stamps = done.by_stamps;
    answer.stamp_first = done.stamp_first;
    answer.stamp_last = done.stamp_last;
    return answer;
}

// The part's blocks as its arrays, in answer.slots and answer.offsets.
void part_arrays(PartAnswer &answer, const ReaderEntry &reader, const FrameLayout &layout,
                 ReadBlocks &blocks, int64_t frames, bool offsets) {
    // Each block is owned by its array from the moment the array exists.
    const int reader_slots = reader.layout_for(0).slot_count;
    for (int s = 0; s < layout.slot_count; ++s) {
        // A part keeps the reader's slots before the raw records in place, so the names hold.
        const bool vector =
            s < reader_slots && std::strcmp(reader.output_names[s], "time_stamps") == 0;
        answer.slots.append(slot_array(layout.slots[s], vector, frames, blocks.slots[s]));
    }
    if (offsets)
        answer.offsets = owning_array(py::dtype::of<int64_t>(), {py::ssize_t(frames)},
                                      {py::ssize_t(sizeof(int64_t))}, blocks.offsets);
}

// read(path, reader, imu_count, start, max_frames, raw, headers, offsets, threads, stop, clock,
// next_clock) -> PartAnswer: a part, scanned on `threads` threads (0: every usable CPU) with the
// GIL released; `clock` is the log's clock at `start` (None: not known, which only a start of 0
// makes known); without next_clock the answer's is not worked out (a whole read, that no part
// follows).
py::object read_log(const std::string &path, const std::string &reader_name, int imu_count,
                    int64_t start, int64_t max_frames, bool raw, bool headers, bool offsets,
                    int threads, int64_t stop, const std::optional<FrameClock> &clock,
                    bool next_clock) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = part_layout(reader, checked_count(imu_count), raw, headers);
    ReadBlocks blocks = {};
    // Python copies nothing on return: room for the outputs once.
    const OutputAllocator allocator = {allocate_output, trim_output, release_outputs, &blocks, 1};
    ReadRequest request = {layout, start, max_frames, offsets, nullptr, nullptr};
    request.stop = stop;
    request.threads = thread_count(threads);
    request.clock = clock ? *clock : unknown_clock();
    request.next_clock = next_clock;
    ReadResult done;
    SignalWatch signals;
    {
        py::gil_scoped_release unlocked;
        done = read_log_part(path.c_str(), request, allocator);
    }
    signals.raise_if_signalled();
    PartAnswer answer = part_answer(done, done.scan.tail_bytes, layout, offsets);
    if (done.opened && done.error == 0)
        part_arrays(answer, reader, layout, blocks, done.scan.frames, offsets);
    return new_object(answer);
}

// What a survey answers: what a whole read would accept and reject, the first and last frames'
// raw stamps, the stamps' time and the share of the log in frames.
struct SurveyAnswer {
    bool opened = false;
    int error = 0;
    int64_t size = 0;
    int64_t frame_length = 0;
    int64_t frames = 0;
    int64_t marks = 0;
    int64_t tail_bytes = 0;
    py::object rejected = py::none();  // S x 3 int64, once the log was surveyed
    py::object first_time_stamp = py::none();
    py::object last_time_stamp = py::none();
    StampField stamps[STAMP_FIELD_COUNT];
    double fraction = 0;
};

// survey(path, reader, imu_count, threads) -> SurveyAnswer.
py::object survey(const std::string &path, const std::string &reader_name, int imu_count,
                  int threads) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = reader.layout_for(checked_count(imu_count));
    LogSurvey found = {};
    bool opened = false;
    int64_t size = 0;
    StampStats stamp_stats = new_stamp_stats();
    SignalWatch signals;
    {
        py::gil_scoped_release unlocked;
        // The room a reader makes, so that the survey stops exactly where the read would.
        const SurveyOutcome outcome =
            survey_log_file(path.c_str(), layout.frame_length, thread_count(threads), 0,
                            reader.has_time_stamps ? &stamp_stats : nullptr);
        opened = outcome.opened;
        size = outcome.size;
        found = outcome.survey;
    }
    RunsBlock runs = {found.runs};
    found.runs = nullptr;
    const StampSummary stamps = summarise_stamps(stamp_stats);
    release_stamp_stats(stamp_stats);
    signals.raise_if_signalled();
    SurveyAnswer answer;
    answer.opened = opened;
    answer.error = found.error;
    answer.size = size;
    answer.frame_length = int64_t(layout.frame_length);
    answer.frames = found.frames;
    answer.marks = found.marks;
    answer.tail_bytes = found.tail_bytes;
    no_stamp_fields(answer.stamps);
    // The runs are three int64 fields each, back to back: an S x 3 array as they lie.
    static_assert(sizeof(RejectedRun) == 3 * sizeof(int64_t), "runs are three packed fields");
    if (opened && found.error == 0 && !runs.runs) runs.runs = allocate_block(0);
    if (opened && found.error == 0 && !runs.runs) answer.error = ENOMEM;
    if (!opened || answer.error != 0) return new_object(answer);
    answer.rejected =
        owning_array(py::dtype::of<int64_t>(), {py::ssize_t(found.run_count), py::ssize_t(3)},
                     {py::ssize_t(sizeof(RejectedRun)), py::ssize_t(sizeof(int64_t))}, runs.runs);
    if (reader.has_time_stamps && found.frames > 0) {
        answer.first_time_stamp = py::int_(frame_time_stamp(found.first_frame));
        answer.last_time_stamp = py::int_(frame_time_stamp(found.last_frame));
    }
    stamp_fields(stamps, reader.has_time_stamps, answer.stamps);
    answer.fraction = frame_fraction(found.frames, layout.frame_length, size);
    return new_object(answer);
}

// The index as the Python side holds it: its fields (INDEX_FIELDS), the blocks as a B x 5 int64
// array (INDEX_BLOCK_COLUMN_NAMES), the core's blocks as they lie.
static_assert(sizeof(IndexBlock) == INDEX_BLOCK_COLUMNS * sizeof(int64_t),
              "blocks are the columns, packed");

py::object index_field_object(const LogIndex &index, int f) {
    const int64_t value = index_field_value(index, f);
    switch (INDEX_FIELDS[f].kind) {
        case IndexFieldKind::READER:
            return py::str(index.reader);
        case IndexFieldKind::IMU_COUNT:
            return value < 0 ? py::object(py::none()) : py::int_(value);
        case IndexFieldKind::COUNT:
            return py::int_(value);
        case IndexFieldKind::FLAG:
            return py::bool_(value != 0);
        case IndexFieldKind::BLOCKS: {
            py::array_t<int64_t> blocks({py::ssize_t(index.block_count),
                                         py::ssize_t(INDEX_BLOCK_COLUMNS)});
            if (index.block_count > 0)
                std::memcpy(blocks.mutable_data(), index.blocks,
                            size_t(index.block_count) * sizeof(IndexBlock));
            return blocks;
        }
        case IndexFieldKind::CHECKSUM: {
            char text[INDEX_CHECKSUM_DIGITS + 1];
            index_checksum_text(index, text);
            return py::str(text);
        }
    }
    return py::none();
}

py::dict index_dict(const LogIndex &index) {
    py::dict d;
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        d[INDEX_FIELDS[f].name] = index_field_object(index, f);
    return d;
}

// The blocks of a Python index, a B x 5 int64 array, into `storage`; a ValueError for another
// shape.
void take_index_blocks(const py::object &value, LogIndex &index, std::vector<IndexBlock> &storage) {
    // Whole numbers only, as they are: a float or a uint64 beyond int64 is never cast.
    const py::array given = py::array::ensure(value);
    const char kind = given ? given.dtype().kind() : '?';
    if (kind != 'i' && !(kind == 'u' && given.itemsize() < 8))
        throw py::value_error("not an index: blocks must be an int64 array B x 5");
    const auto blocks =
        value.cast<py::array_t<int64_t, py::array::c_style | py::array::forcecast>>();
    if (blocks.ndim() != 2 || (blocks.shape(0) > 0 && blocks.shape(1) != INDEX_BLOCK_COLUMNS))
        throw py::value_error("not an index: blocks must be B x 5");
    storage.resize(size_t(blocks.shape(0)));
    if (!storage.empty())
        std::memcpy(storage.data(), blocks.data(), storage.size() * sizeof(IndexBlock));
    index.blocks = storage.data();
    index.block_count = int64_t(storage.size());
    index.block_capacity = index.block_count;
}

[[noreturn]] void raise_python(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// A whole number of an index's fields: a Python integer (operator.index, no bool, no float),
// never cast. ValueError for anything else and OverflowError past int64, naming the field.
int64_t index_whole(const py::handle &value, const char *field) {
    const std::string what = std::string("not an index: its ") + field;
    if (PyBool_Check(value.ptr()) || PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        raise_python(PyExc_ValueError, what + " must be a whole number, not " +
                                           std::string(py::str(py::repr(value))));
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow != 0)
        raise_python(PyExc_OverflowError, what + " " + std::string(py::str(whole)) +
                                              " lies outside -2**63 to 2**63 - 1");
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return int64_t(n);
}

// Field `f` of INDEX_FIELDS from a Python index (the blocks into `storage`); false for a value
// that does not fit the field.
bool take_index_field(const py::dict &d, int f, LogIndex &index,
                      std::vector<IndexBlock> &storage) {
    // Fields without a checksum (made by hand, or by an earlier version) are unsealed: they
    // are taken, and every read through them refused, as an edited index is.
    if (INDEX_FIELDS[f].kind == IndexFieldKind::CHECKSUM && !d.contains(INDEX_FIELDS[f].name))
        return true;
    const py::object value = d[INDEX_FIELDS[f].name];
    switch (INDEX_FIELDS[f].kind) {
        case IndexFieldKind::READER: {
            const std::string reader = value.cast<std::string>();
            return set_index_reader(index, reader.data(), reader.size());
        }
        case IndexFieldKind::IMU_COUNT:
            return set_index_field_value(
                index, f, value.is_none() ? -1 : index_whole(value, INDEX_FIELDS[f].name));
        case IndexFieldKind::COUNT:
            return set_index_field_value(index, f, index_whole(value, INDEX_FIELDS[f].name));
        case IndexFieldKind::FLAG:
            if (!PyBool_Check(value.ptr()) &&
                !py::isinstance(value, py::module_::import("numpy").attr("bool_")))
                return false;
            return set_index_field_value(index, f, value.cast<bool>() ? 1 : 0);
        case IndexFieldKind::BLOCKS:
            take_index_blocks(value, index, storage);
            return true;
        case IndexFieldKind::CHECKSUM: {
            if (!py::isinstance<py::str>(value)) return false;
            const std::string text = value.cast<std::string>();
            return set_index_checksum_text(index, text.data(), text.size());
        }
    }
    return false;
}

// A Python index as the core's, its blocks in `storage`; a ValueError for one that does not hold
// together.
LogIndex index_of(const py::dict &d, std::vector<IndexBlock> &storage) {
    LogIndex index = {};
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        if (!take_index_field(d, f, index, storage))
            throw py::value_error(std::string("not an index: its ") + INDEX_FIELDS[f].name +
                                  " does not fit");
    if (!index_is_consistent(index)) throw py::value_error("not an index: its blocks do not hold together");
    return index;
}

// An index as the Python side holds it: the core's LogIndex, with its blocks, which it owns. It
// is made only by the core (a build, a load) or from fields that hold together (make_index), so
// the core takes it as it is.
struct IndexValue {
    LogIndex fields;  // its blocks are `blocks`, pointed at where the index is used (view)
    std::vector<IndexBlock> blocks;

    LogIndex view() const {
        LogIndex index = fields;
        index.blocks = const_cast<IndexBlock *>(blocks.data());
        index.block_count = int64_t(blocks.size());
        index.block_capacity = index.block_count;
        return index;
    }
};

IndexValue index_value(const LogIndex &index) {
    IndexValue value = {index, std::vector<IndexBlock>(index.blocks, index.blocks + index.block_count)};
    value.fields.blocks = nullptr;
    return value;
}

// make_index(fields) -> Index: an index from its fields as a dict (INDEX_FIELDS), as a pickle
// holds it; a ValueError for fields that do not hold together.
IndexValue make_index(const py::dict &d) {
    std::vector<IndexBlock> storage;
    return index_value(index_of(d, storage));
}

// What index and load_index answer: whether the log opened (a load: true), the errno value that
// ended the build or the load (0: none), and the index once made.
struct IndexAnswer {
    bool opened = false;
    int error = 0;
    py::object index = py::none();
};

// index(path, reader, imu_count, block_frames, threads) -> IndexAnswer.
py::object build_index(const std::string &path, const std::string &reader_name, int imu_count,
                       int64_t block_frames, int threads) {
    const ReaderEntry &reader = reader_named(reader_name);
    const uint8_t count = checked_count(imu_count);
    const FrameLayout layout = reader.layout_for(count);
    LogIndex index = {};
    IndexOutcome outcome;
    SignalWatch signals;
    {
        py::gil_scoped_release unlocked;
        outcome = build_log_index(path.c_str(), layout.frame_length, reader.has_time_stamps,
                                  block_frames, reader.name,
                                  reader.takes_imu_count ? int(count) : -1, index,
                                  thread_count(threads));
    }
    if (signals.signalled()) {
        release_log_index(index);
        signals.raise_if_signalled();
    }
    IndexAnswer answer = {outcome.opened, outcome.error, py::none()};
    try {
        if (outcome.opened && outcome.error == 0) answer.index = new_object(index_value(index));
    } catch (...) {
        release_log_index(index);
        throw;
    }
    release_log_index(index);
    return new_object(answer);
}

// save_index(index, path) -> errno value (0: saved).
int save_index(const IndexValue &value, const std::string &path) {
    const LogIndex index = value.view();
    py::gil_scoped_release unlocked;
    return save_log_index(index, path.c_str());
}

// load_index(path) -> IndexAnswer (opened true): the error, and the index when it is 0.
py::object load_index(const std::string &path) {
    LogIndex index = {};
    int error;
    {
        py::gil_scoped_release unlocked;
        error = load_log_index(path.c_str(), index);
    }
    IndexAnswer answer = {true, error, py::none()};
    try {
        if (error == 0) answer.index = new_object(index_value(index));
    } catch (...) {
        release_log_index(index);
        throw;
    }
    release_log_index(index);
    return new_object(answer);
}

Selection selection_of(bool by_stamps, int64_t first, int64_t stop) {
    return Selection{by_stamps, first, stop};
}

// read_range(path, reader, imu_count, raw, headers, offsets, index, by_stamps, first, stop,
// threads) -> PartAnswer as read gives it: the selection's frames, read in groups of index
// blocks on up to `threads` threads (0 or less: every usable CPU) with the GIL released.
py::object read_range(const std::string &path, const std::string &reader_name, int imu_count,
                      bool raw, bool headers, bool offsets, const IndexValue &value,
                      bool by_stamps, int64_t first, int64_t stop, int threads) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = part_layout(reader, checked_count(imu_count), raw, headers);
    const LogIndex index = value.view();
    ReadBlocks blocks = {};
    const OutputAllocator allocator = {allocate_output, trim_output, release_outputs, &blocks, 1};
    ReadResult done;
    SignalWatch signals;
    {
        py::gil_scoped_release unlocked;
        done = read_selection(path.c_str(), layout, reader.has_time_stamps, offsets, index,
                              selection_of(by_stamps, first, stop), allocator,
                              SelectionThreads{thread_count(threads), 0});
    }
    signals.raise_if_signalled();
    // A range reports no cut tail: what it counts lies between its first and its last frame.
    PartAnswer answer = part_answer(done, 0, layout, offsets);
    if (done.opened && done.error == 0)
        part_arrays(answer, reader, layout, blocks, done.scan.frames, offsets);
    return new_object(answer);
}

// selection_frames(index, by_stamps, first, stop) -> (first, stop): the frames of the whole read
// that can hold the selection (log_ranges.h), for reading it in windows of frames.
py::tuple frames_of_selection(const IndexValue &value, bool by_stamps, int64_t first,
                              int64_t stop) {
    int64_t span_first = 0, span_stop = 0;
    selection_frames(value.view(), selection_of(by_stamps, first, stop), &span_first, &span_stop);
    return py::make_tuple(span_first, span_stop);
}

// What a summary answers: whether the log opened, the errno value that ended it, the frames and
// marks summarised, the channels' statistics (variance by K, numpy's default) as arrays, and the
// stamps' time.
struct SummaryAnswer {
    bool opened = false;
    int error = 0;
    int64_t frames = 0;
    int64_t marks = 0;
    py::object count = py::none();
    py::object mean = py::none();
    py::object variance = py::none();
    py::object minimum = py::none();
    py::object maximum = py::none();
    StampField stamps[STAMP_FIELD_COUNT];
};

// summary(path, reader, imu_count, index or None, by_stamps, first, stop, threads) ->
// SummaryAnswer.
py::object summarise(const std::string &path, const std::string &reader_name, int imu_count,
                     const IndexValue *value, bool by_stamps, int64_t first, int64_t stop,
                     int threads) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = reader.layout_for(checked_count(imu_count));
    LogIndex index = {};
    if (value) index = value->view();
    LogSummary summary = {};
    SelectionOutcome outcome;
    SignalWatch signals;
    {
        py::gil_scoped_release unlocked;
        outcome = summarise_log(path.c_str(), layout, reader.has_time_stamps,
                                value ? &index : nullptr, selection_of(by_stamps, first, stop),
                                summary, thread_count(threads));
    }
    if (signals.signalled()) {
        release_log_summary(summary);
        signals.raise_if_signalled();
    }
    SummaryAnswer answer;
    try {
        answer.opened = outcome.opened;
        answer.error = outcome.error;
        answer.frames = summary.count;
        answer.marks = outcome.marks;
        const py::ssize_t channels = summary.channel_count;
        py::array_t<int64_t> count(channels);
        py::array_t<double> mean(channels), variance(channels), minimum(channels),
            maximum(channels);
        for (py::ssize_t c = 0; c < channels; ++c) {
            const ChannelStatistics st = channel_statistics(summary, int(c), 0);
            count.mutable_at(c) = st.count;
            mean.mutable_at(c) = st.mean;
            variance.mutable_at(c) = st.variance;
            minimum.mutable_at(c) = st.smallest;
            maximum.mutable_at(c) = st.largest;
        }
        answer.count = count;
        answer.mean = mean;
        answer.variance = variance;
        answer.minimum = minimum;
        answer.maximum = maximum;
        stamp_fields(summarise_stamps(summary.stamps), reader.has_time_stamps, answer.stamps);
    } catch (...) {
        release_log_summary(summary);
        throw;
    }
    release_log_summary(summary);
    return new_object(answer);
}

// What an envelope answers: whether the log opened, the errno value that ended it, the frames
// selected, and the bins' fields as arrays (bins x channels for the bounds), which the core
// wrote in place.
struct EnvelopeAnswer {
    bool opened = false;
    int error = 0;
    int64_t frames = 0;
    py::object first_frame = py::none();
    py::object minimum = py::none();
    py::object maximum = py::none();
    py::object count = py::none();
    py::object first_unwrapped = py::none();
    py::object last_unwrapped = py::none();
    py::object largest_step = py::none();
    py::object rejected_bytes = py::none();
};

// envelope(path, reader, imu_count, index or None, by_stamps, first, stop, bins, threads) ->
// EnvelopeAnswer.
py::object envelope_of(const std::string &path, const std::string &reader_name, int imu_count,
                       const IndexValue *value, bool by_stamps, int64_t first, int64_t stop,
                       int64_t bins, int threads) {
    const ReaderEntry &reader = reader_named(reader_name);
    const FrameLayout layout = reader.layout_for(checked_count(imu_count));
    if (!envelope_bins_valid(bins)) throw py::value_error(ENVELOPE_BINS_MESSAGE);
    const py::ssize_t b = py::ssize_t(bins);
    const int channels = envelope_channel_count(layout);
    py::array_t<int64_t> first_frame(b), count(b), first_unwrapped(b), last_unwrapped(b),
        largest_step(b), rejected_bytes(b);
    py::array_t<double> minimum({b, py::ssize_t(channels)}), maximum({b, py::ssize_t(channels)});
    LogEnvelope envelope = {channels,
                            bins,
                            0,
                            first_frame.mutable_data(),
                            minimum.mutable_data(),
                            maximum.mutable_data(),
                            count.mutable_data(),
                            first_unwrapped.mutable_data(),
                            last_unwrapped.mutable_data(),
                            largest_step.mutable_data(),
                            rejected_bytes.mutable_data()};
    LogIndex index = {};
    if (value) index = value->view();
    SelectionOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = envelope_log(path.c_str(), layout, reader.has_time_stamps,
                               value ? &index : nullptr, selection_of(by_stamps, first, stop),
                               envelope, thread_count(threads));
    }
    EnvelopeAnswer answer;
    answer.opened = outcome.opened;
    answer.error = outcome.error;
    answer.frames = envelope.frames;
    answer.first_frame = first_frame;
    answer.minimum = minimum;
    answer.maximum = maximum;
    answer.count = count;
    answer.first_unwrapped = first_unwrapped;
    answer.last_unwrapped = last_unwrapped;
    answer.largest_step = largest_step;
    answer.rejected_bytes = rejected_bytes;
    return new_object(answer);
}

// layout_warning(path, reader, imu_count, frames, size) -> the warning's text, or None when the
// layout is plausible.
py::object layout_warning(const std::string &path, const std::string &reader_name, int imu_count,
                          int64_t frames, int64_t size) {
    const ReaderEntry &reader = reader_named(reader_name);
    const uint8_t count = checked_count(imu_count);
    const size_t length = reader.layout_for(count).frame_length;
    if (!layout_is_implausible(frames, length, size)) return py::none();
    char text[512];
    {
        py::gil_scoped_release unlocked;
        describe_implausible_layout(path.c_str(), reader, reader.takes_imu_count ? int(count) : -1,
                                    frame_fraction(frames, length, size), text, sizeof text);
    }
    return py::str(text);
}

// described_layout(path, reader, imu_count) -> what a call on the log `path` that names
// `reader` (None: none) and `imu_count` (-1: none) reads with: None when it does not take the
// log's description (there is none, or the call names another layout), else (reader,
// imu_count, -1 for none); a description that cannot be read raises ValueError with the reason.
py::object described_layout(const std::string &path, py::object reader_name, int imu_count) {
    const ReaderEntry *given = reader_name.is_none()
                                   ? nullptr
                                   : &reader_named(py::cast<std::string>(reader_name));
    DescribedLayout described;
    DescriptionStatus status;
    {
        py::gil_scoped_release unlocked;
        status = read_described_layout(path.c_str(), described);
    }
    if (status == DescriptionStatus::ABSENT) return py::none();
    if (status == DescriptionStatus::BROKEN)
        throw py::value_error(std::string("is no description of a log: ") + described.reason);
    const ReaderEntry *reader = given;
    int count = imu_count;
    if (!take_described_layout(given, imu_count, described, &reader, &count)) return py::none();
    return py::make_tuple(reader->name, count);
}

// part_frames(reader, imu_count, raw, headers, offsets, max_frames, max_bytes) -> the frames of
// a part of at most max_frames frames whose outputs take at most max_bytes bytes (INT64_MAX: no
// limit), at least one.
int64_t part_frames(const std::string &reader_name, int imu_count, bool raw, bool headers,
                    bool offsets, int64_t max_frames, int64_t max_bytes) {
    const FrameLayout layout =
        part_layout(reader_named(reader_name), checked_count(imu_count), raw, headers);
    return frames_within_bytes(max_frames, max_bytes, part_frame_bytes(layout, offsets));
}

// ways_out_of_memory(kind, takes_raw, reader, raw) -> the names of the ways out of a read of
// `kind` ("whole", "part" or "range") whose outputs do not fit, for its MemoryError's message:
// "parts", "shorter_range", "no_raw", in that order.
ReadKind read_kind_named(const std::string &kind) {
    if (kind == "whole") return ReadKind::WHOLE_LOG;
    if (kind == "part") return ReadKind::PART;
    if (kind == "range") return ReadKind::RANGE;
    throw py::value_error("unknown kind of read: " + kind);
}

py::tuple ways_out(const std::string &kind, bool takes_raw, const std::string &reader_name,
                   bool raw) {
    const bool raw_kept = raw && reader_named(reader_name).raw_slot >= 0;
    const WaysOut ways = ways_out_of_memory(read_kind_named(kind), takes_raw, raw_kept);
    py::list names;
    if (ways.parts) names.append("parts");
    if (ways.shorter_range) names.append("shorter_range");
    if (ways.no_raw) names.append("no_raw");
    return py::tuple(names);
}


// What a guess answers: whether the log opened, the errno value that ended it, the window the
// guesses come from, and the guesses, best first, as (reader, imu_count or None, frame_length,
// fraction, tie, offset).
struct GuessAnswer {
    bool opened = false;
    int error = 0;
    int64_t window_start = 0;
    int64_t window_bytes = 0;
    py::list guesses;
};

// guess(path, offset) -> GuessAnswer.
py::object guess(const std::string &path, int64_t offset) {
    std::vector<LogGuess> guesses(MAX_GUESSES);
    GuessOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = guess_log(path.c_str(), offset, guesses.data());
    }
    GuessAnswer answer = {outcome.opened, outcome.error, outcome.window_start,
                          outcome.window_bytes, py::list()};
    for (int g = 0; g < outcome.count; ++g) {
        const LogGuess &one = guesses[size_t(g)];
        py::object count = one.imu_count < 0 ? py::object(py::none()) : py::int_(one.imu_count);
        answer.guesses.append(py::make_tuple(std::string(one.reader->name), count,
                                             int64_t(one.frame_length), one.fraction, one.tie,
                                             outcome.window_start));
    }
    return new_object(answer);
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

// range_record(path, reader, imu_count, start, stop) -> RangeRecord: the record of a plan's
// range (log_plan.h), small enough to travel from a worker to the client that stitches the plan.
py::object range_record(const std::string &path, const std::string &reader_name, int imu_count,
                        int64_t start, int64_t stop) {
    const ReaderEntry &reader = reader_named(reader_name);
    const size_t length = reader.layout_for(checked_count(imu_count)).frame_length;
    RangeRecord record;
    {
        py::gil_scoped_release unlocked;
        make_range_record(path.c_str(), length, reader.has_time_stamps, start, stop, record);
    }
    return new_object(record);
}

// A record as a pickle holds it: its fields, the head as the candidates it visited. The head's
// pointer into the record's own array is never kept: every record is given it again where it is
// used (records_for_stitch).
py::tuple record_state(const RangeRecord &r) {
    py::list visited;
    for (int64_t k = 0; k < r.head.count && k < HEAD_CAPACITY; ++k) visited.append(r.visited[k]);
    const ScanResult &scan = r.scan;
    return py::make_tuple(r.from, r.stop, visited, r.head.full,
                          py::make_tuple(scan.frames, scan.marks, scan.next, scan.tail_bytes,
                                         scan.reached_end, scan.error, scan.stopped),
                          py::make_tuple(r.stamps, r.first_stamp, r.last_stamp, r.step_sum,
                                         r.nondecreasing));
}

RangeRecord record_from_state(const py::tuple &state) {
    if (state.size() != 6) throw py::value_error("not a RangeRecord's state");
    RangeRecord r = {};
    r.from = state[0].cast<int64_t>();
    r.stop = state[1].cast<int64_t>();
    const auto visited = state[2].cast<std::vector<int64_t>>();
    if (int64_t(visited.size()) > HEAD_CAPACITY) throw py::value_error("not a RangeRecord's state");
    for (size_t k = 0; k < visited.size(); ++k) r.visited[k] = visited[k];
    r.head = {r.visited, HEAD_CAPACITY, int64_t(visited.size()), state[3].cast<bool>()};
    const auto scan = state[4].cast<py::tuple>();
    if (scan.size() != 7) throw py::value_error("not a RangeRecord's state");
    r.scan = {scan[0].cast<int64_t>(), scan[1].cast<int64_t>(), scan[2].cast<int64_t>(),
              scan[3].cast<int64_t>(), scan[4].cast<bool>(), scan[5].cast<int>(),
              scan[6].cast<bool>(), false};
    const auto stamps = state[5].cast<py::tuple>();
    if (stamps.size() != 5) throw py::value_error("not a RangeRecord's state");
    r.stamps = stamps[0].cast<bool>();
    r.first_stamp = stamps[1].cast<uint32_t>();
    r.last_stamp = stamps[2].cast<uint32_t>();
    r.step_sum = stamps[3].cast<int64_t>();
    r.nondecreasing = stamps[4].cast<bool>();
    return r;
}

// A plan's ranges, each on the log's clock, or the errno of the first record that failed (the
// ranges from it on are then not set).
struct PlanAnswer {
    int error;
    std::vector<PlannedRange> ranges;
};

// plan(path, reader, imu_count, size, part_bytes, threads) -> Plan: the ranges of a log of
// `size` bytes in parts of about part_bytes, every record made on up to `threads` threads.
py::object plan(const std::string &path, const std::string &reader_name, int imu_count,
                int64_t size, int64_t part_bytes, int threads) {
    const ReaderEntry &reader = reader_named(reader_name);
    const size_t length = reader.layout_for(checked_count(imu_count)).frame_length;
    if (part_bytes < 1) throw py::value_error("part_bytes must be 1 or more");
    PlanAnswer answer = {0, std::vector<PlannedRange>(size_t(plan_range_count(size, part_bytes)))};
    SignalWatch signals;
    {
        py::gil_scoped_release unlocked;
        answer.error = plan_log(path.c_str(), length, reader.has_time_stamps, size, part_bytes,
                                thread_count(threads), answer.ranges.data());
    }
    signals.raise_if_signalled();
    return new_object(answer);
}

// stitch_plan(path, reader, imu_count, records) -> Plan: the plan of records made elsewhere (on
// a cluster's workers), in file order, one per cut of plan_cuts. A record whose range the true
// scan never met is made again here, from the log `path` names.
py::object stitch(const std::string &path, const std::string &reader_name, int imu_count,
                  std::vector<RangeRecord> records) {
    const ReaderEntry &reader = reader_named(reader_name);
    const size_t length = reader.layout_for(checked_count(imu_count)).frame_length;
    if (records.empty()) throw py::value_error("a plan has one record at least");
    for (RangeRecord &r : records) {
        r.head.visited = r.visited;
        r.head.capacity = HEAD_CAPACITY;
        if (r.head.count < 0 || r.head.count > HEAD_CAPACITY) r.head.count = 0;
    }
    PlanAnswer answer = {0, std::vector<PlannedRange>(records.size())};
    {
        py::gil_scoped_release unlocked;
        answer.error = stitch_plan(path.c_str(), length, reader.has_time_stamps, records.data(),
                                   int64_t(records.size()), answer.ranges.data());
    }
    return new_object(answer);
}

// plan_cuts(size, part_bytes) -> [(from, stop)]: where each range of a plan is scanned from and
// the next cut (INT64_MAX for the last), as plan_log cuts a log.
py::list plan_cuts(int64_t size, int64_t part_bytes) {
    if (part_bytes < 1) throw py::value_error("part_bytes must be 1 or more");
    const int64_t count = plan_range_count(size, part_bytes);
    py::list cuts;
    for (int64_t i = 0; i < count; ++i)
        cuts.append(py::make_tuple(i * part_bytes, i + 1 < count ? (i + 1) * part_bytes : INT64_MAX));
    return cuts;
}

// A clock as a pickle holds it.
py::tuple clock_state(const FrameClock &c) {
    return py::make_tuple(c.known, c.frame, c.unwrap.started, c.unwrap.last_raw,
                          c.unwrap.last_unwrapped, c.has_origin, c.origin);
}

FrameClock clock_from_state(const py::tuple &state) {
    if (state.size() != 7) throw py::value_error("not a FrameClock's state");
    FrameClock c = {};
    c.known = state[0].cast<bool>();
    c.frame = state[1].cast<int64_t>();
    c.unwrap = {state[2].cast<bool>(), state[3].cast<uint32_t>(), state[4].cast<int64_t>()};
    c.has_origin = state[5].cast<bool>();
    c.origin = state[6].cast<int64_t>();
    return c;
}

bool same_clock(const FrameClock &a, const FrameClock &b) {
    return clock_state(a).equal(clock_state(b));
}

py::object optional_int(bool has, int64_t value) {
    return has ? py::object(py::int_(value)) : py::object(py::none());
}

std::string clock_repr(const FrameClock &c) {
    if (!c.known) return "FrameClock(known=False)";
    std::string text = "FrameClock(frame=" + std::to_string(c.frame);
    if (c.unwrap.started) text += ", last_unwrapped=" + std::to_string(c.unwrap.last_unwrapped);
    if (c.has_origin) text += ", origin=" + std::to_string(c.origin);
    return text + ")";
}

// clock_at_index(index, offset) -> FrameClock: known at the log's start and at each block's
// start, unknown elsewhere.
py::object index_clock(const IndexValue &value, int64_t offset) {
    return new_object(clock_at_index(value.view(), offset));
}

// unwrapped_stamps(clock, raw, by_stamps, first, last) -> int64 array: the whole log's unwrapped
// stamps of a part's raw stamps (part_unwrapped_stamps), the part read on `clock` (a stamp
// range's, with its bounds). The clock must be known.
py::array_t<int64_t> unwrapped_stamps(const FrameClock &clock,
                                      const py::array_t<uint32_t, py::array::c_style> &raw,
                                      bool by_stamps, int64_t first, int64_t last) {
    if (!clock.known) throw py::value_error("the clock is not known");
    if (raw.ndim() != 1) throw py::value_error("time stamps must be 1-D");
    ReadResult basis = {};
    basis.clock = clock;
    basis.by_stamps = by_stamps;
    basis.stamp_first = first;
    basis.stamp_last = last;
    const int64_t count = int64_t(raw.shape(0));
    py::array_t<int64_t> unwrapped(static_cast<py::ssize_t>(count));
    int64_t *out = unwrapped.mutable_data();
    const uint32_t *in = raw.data();
    py::gil_scoped_release unlocked;
    part_unwrapped_stamps(basis, in, count, out);
    return unwrapped;
}

// clock_after(clock, raw, count) -> FrameClock: the clock after `count` frames read on `clock`,
// `raw` their stamps (None for a format without them).
py::object clock_after_frames(const FrameClock &clock, const py::object &raw, int64_t count) {
    if (raw.is_none()) return new_object(clock_after(clock, nullptr, count));
    const auto stamps = raw.cast<py::array_t<uint32_t, py::array::c_style>>();
    if (stamps.ndim() != 1 || int64_t(stamps.shape(0)) != count)
        throw py::value_error("the stamps must be the frames' own, 1-D");
    FrameClock after;
    {
        py::gil_scoped_release unlocked;
        after = clock_after(clock, stamps.data(), count);
    }
    return new_object(after);
}

// seconds(clock, unwrapped, tick_hz) -> float64 array: seconds from the log's first frame of
// stamps unwrapped on `clock` (seconds_on_clock).
py::array_t<double> seconds(const FrameClock &clock,
                            const py::array_t<int64_t, py::array::c_style> &unwrapped,
                            double tick_hz) {
    if (!clock.known) throw py::value_error("the clock is not known");
    if (!tick_rate_valid(tick_hz))
        throw py::value_error("tick_hz should be a positive finite number of ticks a second");
    if (unwrapped.ndim() != 1) throw py::value_error("unwrapped stamps must be 1-D");
    const int64_t count = int64_t(unwrapped.shape(0));
    py::array_t<double> out(static_cast<py::ssize_t>(count));
    double *data = out.mutable_data();
    const int64_t *in = unwrapped.data();
    py::gil_scoped_release unlocked;
    seconds_on_clock(clock, in, count, tick_hz, data);
    return out;
}

// A table's blocks for csv_text.h: each (array, shortest) an array of one row per frame (1-D:
// one column), integers or floats; `shortest` writes float64 as repr does. The arrays stay
// referenced by the caller's list while the core reads them.
std::vector<CsvBlock> csv_blocks(const py::list &columns, int64_t *rows) {
    std::vector<CsvBlock> blocks;
    *rows = -1;
    for (const py::handle &item : columns) {
        const auto pair = item.cast<py::tuple>();
        const auto array = pair[0].cast<py::array>();
        const bool shortest = pair[1].cast<bool>();
        if (array.ndim() != 1 && array.ndim() != 2)
            throw py::value_error("a table's column block must be 1-D or 2-D");
        const int64_t count = int64_t(array.shape(0));
        if (*rows >= 0 && count != *rows)
            throw py::value_error("a table's column blocks must have as many rows");
        *rows = count;
        const char kind = array.dtype().kind();
        const int64_t size = int64_t(array.itemsize());
        CsvKind csv_kind;
        if (kind == 'f' && size == 4 && !shortest) csv_kind = CSV_F32_G9;
        else if (kind == 'f' && size == 8) csv_kind = shortest ? CSV_F64_SHORTEST : CSV_F64_G9;
        else if ((kind == 'i' || kind == 'u') && !shortest && (size == 1 || size == 2 ||
                                                             size == 4 || size == 8)) {
            const int step = size == 1 ? 0 : size == 2 ? 2 : size == 4 ? 4 : 6;
            csv_kind = static_cast<CsvKind>(CSV_I8 + step + (kind == 'u' ? 1 : 0));
        } else {
            throw py::value_error("a table's columns are integers, float32 or float64");
        }
        const int64_t columns_count = array.ndim() == 2 ? int64_t(array.shape(1)) : 1;
        blocks.push_back(CsvBlock{static_cast<const unsigned char *>(array.data()),
                                  int64_t(array.strides(0)),
                                  array.ndim() == 2 ? int64_t(array.strides(1)) : size,
                                  columns_count, csv_kind});
    }
    return blocks;
}

// csv_row_bound(columns) -> int: the most bytes a row of the table takes (csv_row_bound).
int64_t csv_bound(const py::list &columns) {
    int64_t rows = 0;
    const std::vector<CsvBlock> blocks = csv_blocks(columns, &rows);
    return csv_row_bound(blocks.data(), int(blocks.size()));
}

// format_csv(columns, first, stop, out, threads) -> int: rows [first, stop) of the table as CSV
// text in the uint8 array `out` (format_csv_rows), the bytes written; ValueError when `out`
// cannot hold them.
int64_t format_csv(const py::list &columns, int64_t first, int64_t stop,
                   py::array_t<uint8_t, py::array::c_style> &out, unsigned threads) {
    int64_t rows = 0;
    std::vector<CsvBlock> blocks = csv_blocks(columns, &rows);
    if (first < 0 || stop < first || stop > rows)
        throw py::value_error("the rows are not the table's");
    for (CsvBlock &block : blocks) block.data += first * block.row_stride;
    char *text = reinterpret_cast<char *>(out.mutable_data());
    const int64_t capacity = int64_t(out.size());
    int64_t written;
    {
        py::gil_scoped_release unlocked;
        written = format_csv_rows(blocks.data(), int(blocks.size()), stop - first, threads, text,
                                  capacity);
    }
    if (written < 0) throw py::value_error("the buffer cannot hold the rows' text");
    return written;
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

// bound_thread_count(requested) -> (threads, message): a count of threads= bounded by the core's
// limit (thread_count.h), and the warning's text when it was clamped ("" when it was not).
py::tuple bound_threads(int64_t requested) {
    const ThreadCount count = bound_thread_count(requested);
    return py::make_tuple(count.threads, std::string(count.message));
}

// The core's tables of fields, so that the Python side names them from the one source: the
// index's fields and its blocks' columns, and the stamps' fields as (name, name in a summary).
py::tuple index_field_names() {
    py::list names;
    for (const IndexField &field : INDEX_FIELDS) names.append(py::str(field.name));
    return py::tuple(names);
}

py::tuple index_block_column_names() {
    py::list names;
    for (const char *name : INDEX_BLOCK_COLUMN_NAMES) names.append(py::str(name));
    return py::tuple(names);
}

py::tuple stamp_field_names() {
    py::list names;
    for (const StampField &field : STAMP_FIELDS)
        names.append(py::make_tuple(py::str(field.name), py::str(field.summary_name)));
    return py::tuple(names);
}

int64_t frame_length(const std::string &reader_name, int imu_count) {
    return int64_t(reader_named(reader_name).layout_for(checked_count(imu_count)).frame_length);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The readers' host-free core; use the functions of imu_log_readers instead.";
    // The log's clock at a position (frame_clock.h): opaque, compared and pickled whole, made
    // only by the core.
    py::class_<FrameClock> clock_class(m, "FrameClock",
                                       "Where the whole log's count stands at a position: the "
                                       "number of the next frame and what its stamp unwraps "
                                       "from.");
    allocating_checked(clock_class)
        .def_readonly("known", &FrameClock::known)
        .def_property_readonly("frame",
                               [](const FrameClock &c) { return optional_int(c.known, c.frame); })
        .def_property_readonly("last_unwrapped",
                               [](const FrameClock &c) {
                                   return optional_int(c.known && c.unwrap.started,
                                                       c.unwrap.last_unwrapped);
                               })
        .def_property_readonly(
            "origin", [](const FrameClock &c) { return optional_int(c.known && c.has_origin, c.origin); })
        .def("__eq__", [](const FrameClock &a, const py::object &b) {
            return py::isinstance<FrameClock>(b) && same_clock(a, b.cast<const FrameClock &>());
        })
        .def("__repr__", &clock_repr)
        .def(py::pickle(&clock_state, &clock_from_state));
    m.def("clock_at_start", [] { return new_object(clock_at_start()); });
    m.def("clock_at_index", &index_clock, py::arg("index"), py::arg("offset"));
    m.def(
        "index_seal_holds",
        [](const IndexValue &value, const std::string &path) {
            const LogIndex index = value.view();
            py::gil_scoped_release unlocked;
            return index_seal_holds(index, path.c_str());
        },
        py::arg("index"), py::arg("path"));
    m.def("unwrapped_stamps", &unwrapped_stamps, py::arg("clock"), py::arg("raw"),
          py::arg("by_stamps") = false, py::arg("first") = 0, py::arg("last") = 0);
    m.def("clock_after", &clock_after_frames, py::arg("clock"), py::arg("raw"),
          py::arg("count"));
    m.def("seconds", &seconds, py::arg("clock"), py::arg("unwrapped"), py::arg("tick_hz"));
    m.def("tick_rate_valid", &tick_rate_valid, py::arg("tick_hz"));
    // A plan's record of one range (log_plan.h): opaque, pickled to travel from a worker.
    py::class_<RangeRecord> record_class(m, "RangeRecord",
                                         "What the scan of one range of a plan found.");
    allocating_checked(record_class)
        .def_readonly("start", &RangeRecord::from)
        .def_property_readonly("stop",
                               [](const RangeRecord &r) { return optional_int(r.stop != INT64_MAX, r.stop); })
        .def_property_readonly("error", [](const RangeRecord &r) { return r.scan.error; })
        .def(py::pickle(&record_state, &record_from_state));
    py::class_<PlannedRange> range_class(m, "PlannedRange",
                                         "One range of a plan, on the log's clock.");
    allocating_checked(range_class)
        .def_readonly("start", &PlannedRange::start)
        .def_property_readonly("stop",
                               [](const PlannedRange &r) { return optional_int(r.stop != INT64_MAX, r.stop); })
        .def_readonly("frames", &PlannedRange::frames)
        .def_readonly("marks", &PlannedRange::marks)
        .def_readonly("error", &PlannedRange::error)
        .def_property_readonly("clock", [](const PlannedRange &r) { return new_object(r.clock); })
        .def_property_readonly("first_frame", [](const PlannedRange &r) { return r.clock.frame; })
        .def_property_readonly("first_unwrapped",
                               [](const PlannedRange &r) { return optional_int(r.stamped, r.first_unwrapped); })
        .def_property_readonly("last_unwrapped",
                               [](const PlannedRange &r) { return optional_int(r.stamped, r.last_unwrapped); })
        .def_readonly("nondecreasing", &PlannedRange::nondecreasing);
    py::class_<PlanAnswer> plan_class(m, "Plan",
                                      "A plan's ranges in file order, or the errno that ended it.");
    allocating_checked(plan_class)
        .def_readonly("error", &PlanAnswer::error)
        .def_property_readonly("ranges", [](const PlanAnswer &p) {
            py::list ranges;
            for (const PlannedRange &r : p.ranges) ranges.append(new_object(r));
            return ranges;
        });
    // The answers of the calls below (their structs say what each field holds).
    py::class_<PartAnswer> part_class(m, "PartAnswer", "What a read of a part or a range found.");
    allocating_checked(part_class)
        .def_readonly("opened", &PartAnswer::opened)
        .def_readonly("error", &PartAnswer::error)
        .def_readonly("size", &PartAnswer::size)
        .def_readonly("frames", &PartAnswer::frames)
        .def_readonly("marks", &PartAnswer::marks)
        .def_readonly("next", &PartAnswer::next)
        .def_readonly("tail_bytes", &PartAnswer::tail_bytes)
        .def_readonly("reached_end", &PartAnswer::reached_end)
        .def_readonly("stopped", &PartAnswer::stopped)
        .def_readonly("needed_bytes", &PartAnswer::needed_bytes)
        .def_property_readonly("clock", [](const PartAnswer &a) { return new_object(a.clock); })
        .def_property_readonly("next_clock",
                               [](const PartAnswer &a) { return new_object(a.next_clock); })
        .def_readonly("by_stamps", &PartAnswer::by_stamps)
        .def_readonly("stamp_first", &PartAnswer::stamp_first)
        .def_readonly("stamp_last", &PartAnswer::stamp_last)
        .def_readonly("slots", &PartAnswer::slots)
        .def_readonly("offsets", &PartAnswer::offsets);
    py::class_<SurveyAnswer> survey_class(m, "SurveyAnswer", "What a survey of a log found.");
    allocating_checked(survey_class)
        .def_readonly("opened", &SurveyAnswer::opened)
        .def_readonly("error", &SurveyAnswer::error)
        .def_readonly("size", &SurveyAnswer::size)
        .def_readonly("frame_length", &SurveyAnswer::frame_length)
        .def_readonly("frames", &SurveyAnswer::frames)
        .def_readonly("marks", &SurveyAnswer::marks)
        .def_readonly("tail_bytes", &SurveyAnswer::tail_bytes)
        .def_readonly("rejected", &SurveyAnswer::rejected)
        .def_readonly("first_time_stamp", &SurveyAnswer::first_time_stamp)
        .def_readonly("last_time_stamp", &SurveyAnswer::last_time_stamp)
        .def_readonly("fraction", &SurveyAnswer::fraction);
    def_stamp_fields<SurveyAnswer>(survey_class);
    py::class_<SummaryAnswer> summary_class(m, "SummaryAnswer", "What a summary of a log found.");
    allocating_checked(summary_class)
        .def_readonly("opened", &SummaryAnswer::opened)
        .def_readonly("error", &SummaryAnswer::error)
        .def_readonly("frames", &SummaryAnswer::frames)
        .def_readonly("marks", &SummaryAnswer::marks)
        .def_readonly("count", &SummaryAnswer::count)
        .def_readonly("mean", &SummaryAnswer::mean)
        .def_readonly("variance", &SummaryAnswer::variance)
        .def_readonly("minimum", &SummaryAnswer::minimum)
        .def_readonly("maximum", &SummaryAnswer::maximum);
    def_stamp_fields<SummaryAnswer>(summary_class);
    py::class_<EnvelopeAnswer> envelope_class(m, "EnvelopeAnswer", "What an envelope of a log found.");
    allocating_checked(envelope_class)
        .def_readonly("opened", &EnvelopeAnswer::opened)
        .def_readonly("error", &EnvelopeAnswer::error)
        .def_readonly("frames", &EnvelopeAnswer::frames)
        .def_readonly("first_frame", &EnvelopeAnswer::first_frame)
        .def_readonly("minimum", &EnvelopeAnswer::minimum)
        .def_readonly("maximum", &EnvelopeAnswer::maximum)
        .def_readonly("count", &EnvelopeAnswer::count)
        .def_readonly("first_unwrapped", &EnvelopeAnswer::first_unwrapped)
        .def_readonly("last_unwrapped", &EnvelopeAnswer::last_unwrapped)
        .def_readonly("largest_step", &EnvelopeAnswer::largest_step)
        .def_readonly("rejected_bytes", &EnvelopeAnswer::rejected_bytes);
    py::class_<GuessAnswer> guess_class(m, "GuessAnswer", "The readers that fit a log.");
    allocating_checked(guess_class)
        .def_readonly("opened", &GuessAnswer::opened)
        .def_readonly("error", &GuessAnswer::error)
        .def_readonly("window_start", &GuessAnswer::window_start)
        .def_readonly("window_bytes", &GuessAnswer::window_bytes)
        .def_readonly("guesses", &GuessAnswer::guesses);
    // A log's index, its fields from the core's table (INDEX_FIELDS); pickled as those fields.
    py::class_<IndexValue> index_class(m, "Index", "A log's index, as the core holds it.");
    allocating_checked(index_class);
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        index_class.def_property_readonly(INDEX_FIELDS[f].name, [f](const IndexValue &v) {
            return index_field_object(v.view(), f);
        });
    index_class.def(py::pickle([](const IndexValue &v) { return index_dict(v.view()); },
                               [](const py::dict &d) { return make_index(d); }));
    m.def("make_index", [](const py::dict &d) { return new_object(make_index(d)); },
          py::arg("fields"));
    py::class_<IndexAnswer> index_answer_class(m, "IndexAnswer",
                                               "What a build or a load of an index gave.");
    allocating_checked(index_answer_class)
        .def_readonly("opened", &IndexAnswer::opened)
        .def_readonly("error", &IndexAnswer::error)
        .def_readonly("index", &IndexAnswer::index);
    m.def("plan", &plan, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("size"), py::arg("part_bytes"), py::arg("threads") = 1);
    m.def("stitch_plan", &stitch, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("records"));
    m.def("plan_cuts", &plan_cuts, py::arg("size"), py::arg("part_bytes"));
    m.def("read", &read_log, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("start"), py::arg("max_frames"), py::arg("raw"), py::arg("headers"),
          py::arg("offsets"), py::arg("threads") = 1, py::arg("stop") = INT64_MAX,
          py::arg("clock") = py::none(), py::arg("next_clock") = true);
    m.def("survey", &survey, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("threads") = 1);
    m.def("range_record", &range_record, py::arg("path"), py::arg("reader"),
          py::arg("imu_count"), py::arg("start"), py::arg("stop"));
    m.def("part_columns", &part_columns, py::arg("reader"), py::arg("imu_count"),
          py::arg("raw"));
    m.attr("HEAD_CAPACITY") = HEAD_CAPACITY;
    m.def("guess", &guess, py::arg("path"), py::arg("offset"));
    m.def("names_stream", [](const std::string &path) { return names_stream(path.c_str()); },
          py::arg("path"));
    m.def("reader_table", &reader_table);
    m.def("frame_length", &frame_length, py::arg("reader"), py::arg("imu_count"));
    m.def("usable_cpu_count", &usable_cpu_count);
    m.def("bound_thread_count", &bound_threads, py::arg("requested"));
    m.def("csv_row_bound", &csv_bound, py::arg("columns"));
    m.def("format_csv", &format_csv, py::arg("columns"), py::arg("first"), py::arg("stop"),
          py::arg("out"), py::arg("threads") = 0);
    m.attr("GUESS_WINDOW_BYTES") = GUESS_WINDOW_BYTES;
    m.attr("GUESS_WINDOWS") = GUESS_WINDOWS;
    m.attr("MIN_GUESS_FRAMES") = MIN_GUESS_FRAMES;
    m.def("index", &build_index, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("block_frames"), py::arg("threads") = 1);
    m.def("save_index", &save_index, py::arg("index"), py::arg("path"));
    m.def("load_index", &load_index, py::arg("path"));
    m.def("read_range", &read_range, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("raw"), py::arg("headers"), py::arg("offsets"), py::arg("index"),
          py::arg("by_stamps"), py::arg("first"), py::arg("stop"), py::arg("threads") = 1);
    m.def("selection_frames", &frames_of_selection, py::arg("index"), py::arg("by_stamps"),
          py::arg("first"), py::arg("stop"));
    m.def("summary", &summarise, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("index"), py::arg("by_stamps"), py::arg("first"), py::arg("stop"),
          py::arg("threads") = 1);
    m.def("envelope", &envelope_of, py::arg("path"), py::arg("reader"), py::arg("imu_count"),
          py::arg("index"), py::arg("by_stamps"), py::arg("first"), py::arg("stop"),
          py::arg("bins"), py::arg("threads") = 1);
    {
        py::tuple names(ENVELOPE_FIELD_COUNT);
        for (int f = 0; f < ENVELOPE_FIELD_COUNT; ++f) names[f] = py::str(ENVELOPE_FIELDS[f]);
        m.attr("ENVELOPE_FIELDS") = names;
    }
    m.def("layout_warning", &layout_warning, py::arg("path"), py::arg("reader"),
          py::arg("imu_count"), py::arg("frames"), py::arg("size"));
    m.def("described_layout", &described_layout, py::arg("path"), py::arg("reader"),
          py::arg("imu_count"));
    m.def("part_frames", &part_frames, py::arg("reader"), py::arg("imu_count"), py::arg("raw"),
          py::arg("headers"), py::arg("offsets"), py::arg("max_frames"), py::arg("max_bytes"));
    m.def("ways_out_of_memory", &ways_out, py::arg("kind"), py::arg("takes_raw"),
          py::arg("reader"), py::arg("raw"));
    m.attr("INDEX_BLOCK_FRAMES") = INDEX_BLOCK_FRAMES;
    m.attr("INDEX_FIELDS") = index_field_names();
    m.attr("INDEX_BLOCK_COLUMNS") = index_block_column_names();
    m.attr("STAMP_FIELDS") = stamp_field_names();
    m.attr("INDEX_MISMATCH") = INDEX_MISMATCH;
    m.attr("GAP_FACTOR") = GAP_FACTOR;
}
