// [a, b, c] = host_floor(reader, imuCount, frames)
//
// What the host itself must spend to hand back a reader's outputs: creates the same outputs as
// `reader` does for `frames` accepted frames and writes each of their bytes once. A reader's
// whole call is measured against this. It is the floor on 4 KiB pages: it gives its outputs no
// memory advice, and whole_call_bench calls it with huge pages disallowed for the process.
#include <cstring>

#include "bench/bench_mex.h"

using namespace imu_log;
using namespace imu_log::mex;

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nrhs != 3 || !mxIsChar(prhs[0])) mexErrMsgTxt("host_floor(reader, imuCount, frames)");
    const FrameLayout layout =
        layout_argument(nlhs, prhs[0], prhs[1], "host_floor(reader, imuCount, frames)");
    const int64_t frames = int64_t(mxGetScalar(prhs[2]));
    for (int s = 0; s < layout.slot_count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        mxArray *out = mxCreateUninitNumericMatrix(mwSize(slot.rows),
                                                   mwSize(slot_columns(slot, frames)),
                                                   class_id(slot.element_class), mxREAL);
        std::memset(mxGetData(out), 0x5A, size_t(frames) * slot.bytes_per_frame);
        hand_back(nlhs, plhs, s, out);
    }
}
