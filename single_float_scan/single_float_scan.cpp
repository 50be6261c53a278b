// [inertial, time_stamps, raw] = single_float_scan(filename)
#include "mexhost/gateway.h"
#include "single_float_scan/float_frame.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    // float_layout ignores its uint8_t argument, so the layout is the same whatever is passed.
    answer_call(SINGLE_FLOAT_CALL, float_layout, nlhs, plhs, nrhs, prhs);
}
