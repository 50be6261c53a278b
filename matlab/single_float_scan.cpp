// [inertial, time_stamps, raw] = single_float_scan(filename)
#include "matlab/binding/gateway.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log::mex;

// Only SINGLE_FLOAT_CALL and the reader's name are chosen here; answer_call takes everything else.
MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(SINGLE_FLOAT_CALL, "single_float_scan", nlhs, plhs, nrhs, prhs);
}
