// [a, b, c] = straightforward_scan(reader, filename, imuCount)
//
// The plain design the readers are measured against: reads of L bytes through the buffered
// stream into one frame buffer, a byte loop for the checksum, a shift of the buffer to the next
// 0xAA after a rejected candidate, one print call per mark, accumulation buffers for the fields
// as stored, and outputs created and converted from them at the end. Same outputs and marks as
// the reader named by `reader`.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "bench/bench_mex.h"
#include "byte_order.h"

using namespace imu_log;
using namespace imu_log::mex;

namespace {

bool frame_ok(const uint8_t *frame, size_t length) {
    if (frame[0] != 0xAA) return false;
    uint16_t sum = 0;
    for (size_t i = 0; i < length - 2; ++i) sum = uint16_t(sum + frame[i]);
    return sum == uint16_t((frame[length - 2] << 8) | frame[length - 1]);
}

// Returns K; buffers[s] receives each accepted frame's field of slot s.
int64_t scan(FILE *file, const FrameLayout &layout, uint8_t *const *buffers) {
    const size_t length = layout.frame_length;
    uint8_t *frame = static_cast<uint8_t *>(std::malloc(length));
    int64_t frames = 0;
    size_t want = length, at = 0;
    while (std::fread(frame + at, 1, want, file) == want) {
        if (frame_ok(frame, length)) {
            for (int s = 0; s < layout.slot_count; ++s) {
                const OutputSlot &slot = layout.slots[s];
                std::memcpy(buffers[s] + size_t(frames) * slot.bytes_per_frame,
                            frame + slot.frame_offset, slot.bytes_per_frame);
            }
            ++frames;
            want = length;
            at = 0;
            continue;
        }
        mexPrintf("*");
        const void *next = std::memchr(frame + 1, 0xAA, length - 1);
        const size_t shift = next ? size_t(static_cast<const uint8_t *>(next) - frame) : length;
        std::memmove(frame, frame + shift, length - shift);
        at = length - shift;
        want = shift;
    }
    std::free(frame);
    return frames;
}

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nrhs != 3 || !mxIsChar(prhs[0]) || !mxIsChar(prhs[1]))
        mexErrMsgTxt("straightforward_scan(reader, filename, imuCount)");
    const FrameLayout layout = layout_argument(nlhs, prhs[0], prhs[2],
                                               "straightforward_scan(reader, filename, imuCount)");
    char *name = mxArrayToString(prhs[1]);
    FILE *file = std::fopen(name, "rb");
    struct stat status;
    if (!file || stat(name, &status) != 0) mexErrMsgTxt("straightforward_scan: cannot open");
    mxFree(name);
    const int64_t capacity = int64_t(status.st_size) / int64_t(layout.frame_length);
    uint8_t *buffers[MAX_SLOTS] = {};
    for (int s = 0; s < layout.slot_count; ++s)
        buffers[s] = static_cast<uint8_t *>(
            std::malloc(size_t(capacity) * layout.slots[s].bytes_per_frame + 1));
    const int64_t frames = scan(file, layout, buffers);
    std::fclose(file);
    for (int s = 0; s < layout.slot_count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        mxArray *out = mxCreateNumericMatrix(mwSize(slot.rows), mwSize(slot_columns(slot, frames)),
                                             class_id(slot.element_class), mxREAL);
        uint8_t *data = static_cast<uint8_t *>(mxGetData(out));
        const size_t bytes = size_t(frames) * slot.bytes_per_frame;
        if (slot.conversion == Conversion::SWAP16)
            swap16_copy(data, buffers[s], bytes);
        else if (slot.conversion == Conversion::SWAP32)
            swap32_copy(data, buffers[s], bytes);
        else if (bytes > 0)
            std::memcpy(data, buffers[s], bytes);
        std::free(buffers[s]);
        hand_back(nlhs, plhs, s, out);
    }
}
