#include "matlab/binding/gateway.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imu_log/file_name.h"
#include "imu_log/layout_check.h"
#include "imu_log/log_reading.h"
#include "imu_log/memory_advice.h"
#include "imu_log/task_pool.h"
#include "matlab/binding/thread_setting.h"
#if defined(HAVE_OCTAVE)
#include "matlab/binding/octave_arrays.h"
#endif

namespace imu_log::mex {

namespace {

// Narrow bytes that one character of a name can need. MATLAB holds a name as UTF-16, and its
// UTF-8 form takes up to four bytes a unit (three, or four for a pair); Octave holds it as bytes.
constexpr size_t NAME_BYTES_PER_CHAR = 4;
// Marks are printed in batches: one host call per batch instead of one per rejected candidate.
constexpr int MARKS_PER_PRINT = 4096;
const char *const IMPLAUSIBLE_LAYOUT_ID = "imu_log_readers:implausible_layout";
// Room for the warning's one line.
constexpr size_t WARNING_BUFFER = 512;
// Octave copies an output made with mxCreate* once when the call returns (the large ones are
// Octave's arrays over memory of ours instead, below, but one cut down to fewer frames is
// copied once before Octave takes it), so the memory a call needs is twice its outputs there;
// MATLAB hands them over as they are.
#if defined(HAVE_OCTAVE)
constexpr int HOST_COPIES = 2;
#else
constexpr int HOST_COPIES = 1;
#endif

CallFacts call_facts(int nlhs, int nrhs, const mxArray *prhs[]) {
    CallFacts facts = {nlhs, nrhs, false, false};
    facts.filename_is_char = nrhs > IN_FILENAME && mxIsChar(prhs[IN_FILENAME]);
    facts.imu_count_is_uint8_scalar = nrhs > IN_IMU_COUNT &&
                                      mxGetNumberOfElements(prhs[IN_IMU_COUNT]) == 1 &&
                                      mxIsUint8(prhs[IN_IMU_COUNT]);
    return facts;
}

void destroy_outputs(const FrameLayout &layout, Part &part) {
    for (int s = 0; s < layout.slot_count; ++s) {
        if (part.slots[s]) mxDestroyArray(part.slots[s]);
        part.slots[s] = nullptr;
    }
    if (part.offsets) mxDestroyArray(part.offsets);
    part.offsets = nullptr;
}

// Points an output at memory the host gave back from mxRealloc. The interleaved interface has a
// setter per class and discourages the untyped one.
void set_output_data(mxArray *output, mxClassID id, void *data) {
#if MX_HAS_INTERLEAVED_COMPLEX
    switch (id) {
        case mxINT16_CLASS:
            mxSetInt16s(output, static_cast<mxInt16 *>(data));
            return;
        case mxUINT32_CLASS:
            mxSetUint32s(output, static_cast<mxUint32 *>(data));
            return;
        case mxUINT8_CLASS:
            mxSetUint8s(output, static_cast<mxUint8 *>(data));
            return;
        case mxSINGLE_CLASS:
            mxSetSingles(output, static_cast<mxSingle *>(data));
            return;
        case mxINT32_CLASS:
            mxSetInt32s(output, static_cast<mxInt32 *>(data));
            return;
        case mxDOUBLE_CLASS:
            mxSetDoubles(output, static_cast<mxDouble *>(data));
            return;
        default:
            mxSetData(output, data);
            return;
    }
#else
    static_cast<void>(id);
    mxSetData(output, data);
#endif
}

// Shrinks an output to `columns` columns of `kept_bytes` in all, giving the unused memory back.
void trim_output(mxArray *&output, mxClassID id, int64_t rows, int64_t columns, size_t kept_bytes) {
    if (kept_bytes == 0) {
        // Nothing to keep, or an output with no bytes per frame (an array of no IMUs).
        if (mxGetNumberOfElements(output) == 0) {
            mxSetN(output, mwSize(columns));
            return;
        }
        mxDestroyArray(output);
        output = mxCreateNumericMatrix(mwSize(rows), mwSize(columns), id, mxREAL);
        return;
    }
    mxSetN(output, mwSize(columns));
    void *kept = mxRealloc(mxGetData(output), kept_bytes);
    if (kept) set_output_data(output, id, kept);
}

// The part's outputs as the core's allocator makes them: host arrays, of the slots' classes and
// shapes, and the offsets as a 1 x K double, MATLAB's class for them. In Octave a large output
// is first memory of its own (octave_arrays.h), which an Octave array takes over once the read
// is over (hand_over_held).
struct HostOutputs {
    const FrameLayout *layout;
    Part *part;
    int64_t capacity;                  // frames the outputs were made for
    int64_t frames;                    // frames the read kept, once it trimmed the outputs
    void *held[MAX_SLOTS + 1];         // per output: memory no array holds yet, or null
    size_t held_bytes[MAX_SLOTS + 1];  // its size
};

// An output's class and shape for `frames` frames.
struct OutputShape {
    mxClassID id;
    int64_t rows;
    int64_t columns;
};

OutputShape output_shape(const FrameLayout &layout, int output, int64_t frames) {
    if (output == OFFSETS_OUTPUT) return {mxDOUBLE_CLASS, 1, frames};
    const OutputSlot &slot = layout.slots[output];
    return {class_id(slot.element_class), slot.rows, slot_columns(slot, frames)};
}

mxArray *&output_array(Part &part, int output) {
    return output == OFFSETS_OUTPUT ? part.offsets : part.slots[output];
}

#if defined(HAVE_OCTAVE)
// Outputs of this many bytes or more are Octave's own arrays over memory of ours; below it,
// Octave's copy on return is cheap and the call into the interpreter that makes an array its own
// is not.
constexpr size_t OWN_ARRAY_BYTES = size_t(4) << 20;
// Stretches of a copy that threads take in turn.
constexpr size_t COPY_PIECE_BYTES = size_t(8) << 20;

struct PieceCopy {
    uint8_t *to;
    const uint8_t *from;
    size_t bytes;
};

void copy_piece(void *state, int64_t index) {
    const PieceCopy &copy = *static_cast<const PieceCopy *>(state);
    const size_t first = size_t(index) * COPY_PIECE_BYTES;
    const size_t count =
        copy.bytes - first < COPY_PIECE_BYTES ? copy.bytes - first : COPY_PIECE_BYTES;
    std::memcpy(copy.to + first, copy.from + first, count);
}

// Memory of exactly `bytes` holding the first `bytes` of `data`, which it gives back; null when
// there is no room (data is then given back too). The copy runs on the read's threads: fresh
// memory written by one thread fills at a fraction of the speed of many.
void *fitted_copy(void *data, size_t bytes) {
    void *fitted = octave_array_memory(bytes);
    if (fitted) {
        advise_huge_pages(fitted, bytes);
        PieceCopy copy = {static_cast<uint8_t *>(fitted), static_cast<const uint8_t *>(data),
                          bytes};
        run_tasks(int64_t((bytes + COPY_PIECE_BYTES - 1) / COPY_PIECE_BYTES), threads_in_use(),
                  copy_piece, &copy);
    }
    free_octave_array_memory(data);
    return fitted;
}

bool make_held_output(HostOutputs &host, int output, size_t bytes, uint8_t **data) {
    if (bytes < OWN_ARRAY_BYTES) return false;
    void *memory = octave_array_memory(bytes);
    // No room: an ordinary array would find none either, and the core reports it.
    host.held[output] = memory;
    host.held_bytes[output] = bytes;
    *data = static_cast<uint8_t *>(memory);
    return true;
}

void free_held(HostOutputs &host) {
    for (int output = 0; output <= MAX_SLOTS; ++output) {
        if (host.held[output]) free_octave_array_memory(host.held[output]);
        host.held[output] = nullptr;
    }
}

// The bytes of an output of `frames` frames, as the layout gives them (offsets: 8 a frame).
size_t output_bytes(const FrameLayout &layout, int output, int64_t frames) {
    const size_t per_frame =
        output == OFFSETS_OUTPUT ? sizeof(int64_t) : layout.slots[output].bytes_per_frame;
    return size_t(frames) * per_frame;
}

// Makes Octave arrays of the held outputs, on the calling thread once the read holds nothing.
// An output the read cut down is copied into memory of its size first. False when memory ran
// out or Octave refused: every output is then gone.
bool hand_over_held(HostOutputs &host) {
    for (int output = 0; output <= MAX_SLOTS; ++output) {
        void *memory = host.held[output];
        if (!memory) continue;
        host.held[output] = nullptr;
        const OutputShape shape = output_shape(*host.layout, output, host.frames);
        const size_t bytes = output_bytes(*host.layout, output, host.frames);
        mxArray *array = nullptr;
        if (bytes == 0) {
            free_octave_array_memory(memory);
            array =
                mxCreateNumericMatrix(mwSize(shape.rows), mwSize(shape.columns), shape.id, mxREAL);
        } else {
            if (bytes != host.held_bytes[output]) memory = fitted_copy(memory, bytes);
            if (memory)
                array = static_cast<mxArray *>(
                    octave_owned_array(memory, shape.rows, shape.columns, int(shape.id)));
        }
        if (!array) {
            destroy_outputs(*host.layout, *host.part);
            free_held(host);
            return false;
        }
        output_array(*host.part, output) = array;
    }
    return true;
}
#else
bool make_held_output(HostOutputs &, int, size_t, uint8_t **) {
    return false;
}

void free_held(HostOutputs &) {}

bool hand_over_held(HostOutputs &) {
    return true;
}
#endif

// The outputs need no zero fill: every byte of the first K columns is written by the scan, and
// the rest is trimmed away. The host raises its own error if it cannot make one.
bool make_host_output(void *state, int output, int64_t frames, size_t bytes, uint8_t **data) {
    HostOutputs &host = *static_cast<HostOutputs *>(state);
    host.capacity = frames;
    if (make_held_output(host, output, bytes, data)) return *data != nullptr;
    const OutputShape shape = output_shape(*host.layout, output, frames);
    mxArray *array =
        mxCreateUninitNumericMatrix(mwSize(shape.rows), mwSize(shape.columns), shape.id, mxREAL);
    output_array(*host.part, output) = array;
    *data = static_cast<uint8_t *>(mxGetData(array));
    return true;
}

// The core writes offsets as int64_t; MATLAB's class for them is double, of the same size, so
// they turn over in place.
void offsets_to_doubles(uint8_t *bytes, int64_t frames) {
    for (int64_t k = 0; k < frames; ++k) {
        int64_t offset;
        std::memcpy(&offset, bytes + 8 * k, 8);
        const double value = double(offset);
        std::memcpy(bytes + 8 * k, &value, 8);
    }
}

// Shrinks an output made for the capacity to the frames the scan accepted; a held one is cut
// when it is handed over.
void trim_host_output(void *state, int output, int64_t frames, size_t kept_bytes) {
    HostOutputs &host = *static_cast<HostOutputs *>(state);
    host.frames = frames;
    static_assert(sizeof(double) == sizeof(int64_t), "offsets turn over in place");
    mxArray *&array = output_array(*host.part, output);
    if (output == OFFSETS_OUTPUT)
        offsets_to_doubles(
            static_cast<uint8_t *>(host.held[output] ? host.held[output] : mxGetData(array)),
            frames);
    if (host.held[output] || frames == host.capacity) return;
    const OutputShape shape = output_shape(*host.layout, output, frames);
    trim_output(array, shape.id, shape.rows, shape.columns, kept_bytes);
}

void release_host_outputs(void *state) {
    HostOutputs &host = *static_cast<HostOutputs *>(state);
    destroy_outputs(*host.layout, *host.part);
    free_held(host);
}

void print_marks(void *, int64_t count) {
    char stars[MARKS_PER_PRINT];
    std::memset(stars, '*', sizeof stars);
    while (count > 0) {
        const int batch = count < MARKS_PER_PRINT ? int(count) : MARKS_PER_PRINT;
        mexPrintf("%.*s", batch, stars);
        count -= batch;
    }
}

}  // namespace

// Raises the error for a log that could not be read whole. The message lives in host memory,
// which the host releases after the error.
void raise_file_error(const char *name, int error) {
    const bool memory = error == ENOMEM;
    const char *reason = memory ? "" : std::strerror(error);
    const char *what = memory ? "out of memory while reading " : "cannot read ";
    const size_t length = std::strlen(what) + std::strlen(name) + std::strlen(reason) + 3;
    char *message = static_cast<char *>(mxMalloc(length));
    if (memory)
        std::snprintf(message, length, "%s%s", what, name);
    else
        std::snprintf(message, length, "%s%s: %s", what, name, reason);
    raise_error(memory ? OUT_OF_MEMORY_ID : CANNOT_READ_ID, message);
}

void raise_out_of_memory(const char *name, const FrameLayout &layout, int64_t frames,
                         bool offsets, const WaysOut &ways) {
    const int64_t bytes = part_output_bytes(layout, frames, offsets, HOST_COPIES);
    char need[64];
    if (bytes < 0)
        std::snprintf(need, sizeof need, "more bytes than memory can address");
    else
        std::snprintf(need, sizeof need, "%lld bytes", static_cast<long long>(bytes));
    // The ways out the core gives for the function called, in MATLAB's words.
    const char *phrases[3];
    int count = 0;
    if (ways.parts)
        phrases[count++] = "read it in parts with imu_log_reader (or imu_log_read with 'MaxBytes')";
    if (ways.shorter_range) phrases[count++] = "read a shorter range ('Frames' or 'TimeStamps')";
    if (ways.no_raw) phrases[count++] = "leave the raw records out with 'Raw', false";
    char advice[256] = "";
    for (int i = 0; i < count; ++i) {
        const size_t used = std::strlen(advice);
        std::snprintf(advice + used, sizeof advice - used, "%s%s", i > 0 ? ", or " : "",
                      phrases[i]);
    }
    const char *const format = "out of memory while reading %s: its outputs need %s; %s";
    const size_t length =
        std::strlen(format) + std::strlen(name) + std::strlen(need) + std::strlen(advice) + 1;
    char *message = static_cast<char *>(mxMalloc(length));
    std::snprintf(message, length, format, name, need, advice);
    raise_error(OUT_OF_MEMORY_ID, message);
}

mxClassID class_id(ElementClass element_class) {
    switch (element_class) {
        case ElementClass::INT16:
            return mxINT16_CLASS;
        case ElementClass::UINT32:
            return mxUINT32_CLASS;
        case ElementClass::UINT8:
            return mxUINT8_CLASS;
        case ElementClass::SINGLE:
            return mxSINGLE_CLASS;
        case ElementClass::INT32:
            return mxINT32_CLASS;
    }
    return mxUINT8_CLASS;
}

void raise_error(const char *id, const char *message) {
    mexErrMsgIdAndTxt(id, "%s", message);
    std::abort();  // not reached: the host's error does not return
}

void make_empty_outputs(const FrameLayout &layout, mxArray *outputs[]) {
    for (int s = 0; s < layout.slot_count; ++s)
        outputs[s] = mxCreateNumericMatrix(0, 0, class_id(layout.slots[s].element_class), mxREAL);
}

char *fetch_file_name(const mxArray *array) {
    const size_t count = mxGetNumberOfElements(array);
    if (count == 0 || count > (SIZE_MAX - 1) / NAME_BYTES_PER_CHAR) return nullptr;
    // A NUL inside the name would end the narrow copy early and open some other file.
    const mxChar *chars = mxGetChars(array);
    for (size_t i = 0; i < count; ++i)
        if (chars[i] == 0) return nullptr;
    const size_t capacity = count * NAME_BYTES_PER_CHAR + 1;
    char *name = static_cast<char *>(mxMalloc(capacity));
#if defined(HAVE_OCTAVE)
    const bool copied = mxGetString(array, name, mwSize(capacity)) == 0;
#else
    // MATLAB's narrow copy is in the user's code page, which cannot spell every name; its
    // characters are UTF-16, whose UTF-8 form open_log takes on every platform.
    static_assert(sizeof(mxChar) == sizeof(char16_t), "MATLAB characters are UTF-16 units");
    const bool copied = utf8_from_utf16(reinterpret_cast<const char16_t *>(chars), count, name,
                                        capacity) != NO_UTF8_NAME;
#endif
    if (!copied) {
        mxFree(name);
        return nullptr;
    }
    return name;
}

Part read_part(const char *name, const PartRequest &request, const WaysOut &ways) {
    Part part = {};
    HostOutputs host = {&request.layout, &part, 0, 0, {}, {}};
    const OutputAllocator allocator = {make_host_output, trim_host_output, release_host_outputs,
                                       &host, HOST_COPIES};
    ReadRequest read = {request.layout, request.start, request.max_frames, request.offsets,
                        request.print_marks ? print_marks : nullptr, nullptr};
    read.stop = request.stop;
    read.threads = read_threads();
    read.clock = request.clock;
    read.next_clock = request.next_clock;
    const ReadResult result = read_log_part(name, read, allocator);
    part.result = result;
    const bool handed_over = !result.opened || result.error != 0 || hand_over_held(host);
    // Raised once the read holds nothing: the file is closed and the outputs are gone.
    if (result.error == ENOMEM || !handed_over)
        raise_out_of_memory(name, request.layout, result.capacity, request.offsets, ways);
    if (result.error != 0) raise_file_error(name, result.error);
    return part;
}

ReadResult read_part_selection(const char *name, const FrameLayout &layout, bool has_stamps,
                               bool offsets, const LogIndex &index, const Selection &selection,
                               Part &part) {
    part = Part{};
    HostOutputs host = {&layout, &part, 0, 0, {}, {}};
    const OutputAllocator allocator = {make_host_output, trim_host_output, release_host_outputs,
                                       &host, HOST_COPIES};
    // The scan runs on threads, but only the calling thread asks the host for memory: the
    // outputs are made before it and handed over after it.
    ReadResult result = read_selection(name, layout, has_stamps, offsets, index, selection,
                                       allocator, SelectionThreads{read_threads(), 0});
    if (result.opened && result.error == 0 && !hand_over_held(host)) result.error = ENOMEM;
    part.result = result;
    return result;
}

void warn_if_implausible(const char *name, const ReaderEntry &reader, int imu_count,
                         int64_t frames, int64_t size) {
    const size_t length = reader.layout_for(uint8_t(imu_count < 0 ? 0 : imu_count)).frame_length;
    if (!layout_is_implausible(frames, length, size)) return;
    char text[WARNING_BUFFER];
    describe_implausible_layout(name, reader, imu_count, frame_fraction(frames, length, size),
                                text, sizeof text);
    // The host names the function before the text, as it does for errors.
    mexWarnMsgIdAndTxt(IMPLAUSIBLE_LAYOUT_ID, "%s", text);
}

void answer_call(const CallContract &contract, const char *reader_name, int nlhs, mxArray *plhs[],
                 int nrhs, const mxArray *prhs[]) {
    // Check the arguments.
    const CallFailure failure = check_call(call_facts(nlhs, nrhs, prhs), contract);
    if (failure.message) raise_error(failure.id, failure.message);
    const ReaderEntry &reader = *find_reader(reader_name);
    const uint8_t imu_count = contract.imu_count_message
                                  ? *static_cast<const uint8_t *>(mxGetData(prhs[IN_IMU_COUNT]))
                                  : 0;
    const FrameLayout layout = reader.layout_for(imu_count);
    warn_about_thread_setting();

    // Do the work.
    char *name = fetch_file_name(prhs[IN_FILENAME]);
    // A reader takes no options: its ways out of memory are the part readers'.
    const WaysOut ways = ways_out_of_memory(ReadKind::WHOLE_LOG, false, true);
    const Part part =
        name ? read_part(name, PartRequest{layout, 0, INT64_MAX, true, false, INT64_MAX, {}, false},
                         ways)
             : Part{};
    if (!part.result.opened) {
        if (name) mxFree(name);
        make_empty_outputs(layout, plhs);
        return;
    }
    for (int s = 0; s < layout.slot_count; ++s) plhs[s] = part.slots[s];
    // Warned last, when the outputs are the caller's: the marks and outputs stay as they are.
    warn_if_implausible(name, reader, reader.takes_imu_count ? int(imu_count) : -1,
                        part.result.scan.frames, part.result.size);
    mxFree(name);
}

}  // namespace imu_log::mex
