#include "mexhost/gateway.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framescan/file_name.h"
#include "framescan/frame_scanner.h"
#include "framescan/log_file.h"

namespace {

// Narrow bytes that one character of a name can need. MATLAB holds a name as UTF-16 and converts
// it to the user's encoding, where one unit can take up to four bytes; Octave holds it as bytes.
constexpr size_t NAME_BYTES_PER_CHAR = 4;
// Marks are printed in batches: one host call per batch instead of one per rejected candidate.
constexpr int MARKS_PER_PRINT = 4096;

CallFacts call_facts(int nlhs, int nrhs, const mxArray *prhs[]) {
    CallFacts facts = {nlhs, nrhs, false, false};
    facts.filename_is_char = nrhs > IN_FILENAME && mxIsChar(prhs[IN_FILENAME]);
    facts.imu_count_is_uint8_scalar = nrhs > IN_IMU_COUNT &&
                                      mxGetNumberOfElements(prhs[IN_IMU_COUNT]) == 1 &&
                                      mxIsUint8(prhs[IN_IMU_COUNT]);
    return facts;
}

void make_empty_outputs(const FrameLayout &layout, mxArray *plhs[]) {
    for (int s = 0; s < layout.slot_count; ++s)
        plhs[s] = mxCreateNumericMatrix(0, 0, class_id(layout.slots[s].element_class), mxREAL);
}

// Bytes the outputs take for `frames` frames, or -1 when that is more than memory can address.
int64_t output_bytes(const FrameLayout &layout, int64_t frames) {
    int64_t total = 0;
    for (int s = 0; s < layout.slot_count; ++s) {
        const int64_t per_frame = int64_t(layout.slots[s].bytes_per_frame);
        if (per_frame != 0 && frames > (INT64_MAX - total) / per_frame) return -1;
        total += frames * per_frame;
    }
    if (uint64_t(total) > uint64_t(SIZE_MAX)) return -1;
    return total;
}

// The host raises its own error, which does not return, when it cannot create an output; the
// open file would be left behind. Asking for the same memory first, and giving it back at once,
// lets a log too large for memory be reported by the call itself, with the file closed.
bool memory_available(int64_t bytes) {
    if (bytes < 0) return false;
    if (bytes == 0) return true;
    void *trial = std::malloc(size_t(bytes));
    if (!trial) return false;
    std::free(trial);
    return true;
}

// Every byte of the first K columns is written by the scan, and the rest is trimmed away, so
// the outputs need no zero fill.
void create_outputs(const FrameLayout &layout, int64_t frames, mxArray *plhs[],
                    uint8_t *data[]) {
    for (int s = 0; s < layout.slot_count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        plhs[s] = mxCreateUninitNumericMatrix(mwSize(slot.rows), mwSize(slot_columns(slot, frames)),
                                              class_id(slot.element_class), mxREAL);
        data[s] = static_cast<uint8_t *>(mxGetData(plhs[s]));
    }
}

void destroy_outputs(const FrameLayout &layout, mxArray *plhs[]) {
    for (int s = 0; s < layout.slot_count; ++s) {
        mxDestroyArray(plhs[s]);
        plhs[s] = nullptr;
    }
}

// Shrinks an output made for `capacity` frames to `frames`, giving the unused memory back.
void trim_output(mxArray *&output, const OutputSlot &slot, int64_t capacity, int64_t frames) {
    if (frames == capacity) return;
    const mwSize columns = mwSize(slot_columns(slot, frames));
    if (slot.bytes_per_frame == 0) {
        mxSetN(output, columns);
        return;
    }
    if (frames == 0) {
        mxDestroyArray(output);
        output = mxCreateNumericMatrix(mwSize(slot.rows), 0, class_id(slot.element_class), mxREAL);
        return;
    }
    mxSetN(output, columns);
    void *kept = mxRealloc(mxGetData(output), size_t(frames) * slot.bytes_per_frame);
    if (kept) mxSetData(output, kept);
}

struct OutputSink {
    const FrameLayout *layout;
    uint8_t *data[MAX_SLOTS];
};

void take_frames(void *state, const uint8_t *frames, int64_t first, int64_t count) {
    const OutputSink *sink = static_cast<const OutputSink *>(state);
    store_frames(*sink->layout, sink->data, frames, first, count);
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

// Raises the error for a log that could not be read whole. The message lives in host memory,
// which the host releases after the error, so the name can be let go of first.
void raise_file_error(char *name, int error) {
    const char *reason = error == ENOMEM ? "out of memory" : std::strerror(error);
    const char *what = error == ENOMEM ? "out of memory while reading " : "cannot read ";
    const size_t length = std::strlen(what) + std::strlen(name) + std::strlen(reason) + 3;
    char *message = static_cast<char *>(mxMalloc(length));
    if (error == ENOMEM)
        std::snprintf(message, length, "%s%s", what, name);
    else
        std::snprintf(message, length, "%s%s: %s", what, name, reason);
    mxFree(name);
    mexErrMsgTxt(message);
}

}  // namespace

mxClassID class_id(ElementClass element_class) {
    switch (element_class) {
        case ElementClass::INT16: return mxINT16_CLASS;
        case ElementClass::UINT32: return mxUINT32_CLASS;
        case ElementClass::UINT8: return mxUINT8_CLASS;
        case ElementClass::SINGLE: return mxSINGLE_CLASS;
        case ElementClass::INT32: return mxINT32_CLASS;
    }
    return mxUINT8_CLASS;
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

void answer_call(const CallContract &contract, LayoutForCount layout_for, int nlhs,
                 mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    // Check the arguments.
    const char *message = check_inputs(call_facts(nlhs, nrhs, prhs), contract);
    if (message) mexErrMsgTxt(message);
    const uint8_t imu_count =
        contract.imu_count_message ? *static_cast<const uint8_t *>(mxGetData(prhs[IN_IMU_COUNT]))
                                   : 0;
    const FrameLayout layout = layout_for(imu_count);

    // Do the work.
    char *name = fetch_file_name(prhs[IN_FILENAME]);
    LogFile log = name ? open_log(name) : LogFile{nullptr, 0};
    if (!log.file) {
        if (name) mxFree(name);
        make_empty_outputs(layout, plhs);
        return;
    }
    const int64_t capacity = frame_capacity(log.size, layout.frame_length);
    if (!memory_available(output_bytes(layout, capacity))) {
        close_log(log);
        raise_file_error(name, ENOMEM);
    }
    OutputSink outputs = {&layout, {}};
    create_outputs(layout, capacity, plhs, outputs.data);
    const FrameSink sink = {take_frames, print_marks, &outputs, capacity};
    const ScanResult scan = scan_frames(log.file, layout.frame_length, sink);
    close_log(log);
    if (scan.error != 0) {
        destroy_outputs(layout, plhs);
        raise_file_error(name, scan.error);
    }
    mxFree(name);
    for (int s = 0; s < layout.slot_count; ++s)
        trim_output(plhs[s], layout.slots[s], capacity, scan.frames);
}
