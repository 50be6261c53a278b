// Argument handling shared by the benchmark's stand-in MEX files (host_floor, call_floor,
// straightforward_scan); included only by their mexFunction files.
#pragma once

#include "bench/bench_formats.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/mex_export.h"

// The layout of the reader named by `reader` for the IMU count in `imu_count`; raises `usage`
// when the name is none of the readers' or more outputs are asked for than it has.
inline imu_log::FrameLayout layout_argument(int nlhs, const mxArray *reader,
                                            const mxArray *imu_count, const char *usage) {
    char name[64];
    mxGetString(reader, name, sizeof name);
    imu_log::FrameLayout layout;
    if (!layout_by_name(name, uint8_t(mxGetScalar(imu_count)), &layout) || nlhs > layout.slot_count)
        mexErrMsgTxt(usage);
    return layout;
}

// Stores output `s` in its slot when the caller asked for it, and frees it otherwise.
inline void hand_back(int nlhs, mxArray *plhs[], int s, mxArray *out) {
    if (s < (nlhs > 0 ? nlhs : 1))
        plhs[s] = out;
    else
        mxDestroyArray(out);
}
