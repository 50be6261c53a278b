// [inertial, time_stamps, raw] = array_inertial_scan(filename, imuCount)
#include "matlab/binding/gateway.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log::mex;

// MATLAB's entry point; under ARRAY_CALL a call needs three outputs and two inputs, file name
// first.
MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(ARRAY_CALL, "array_inertial_scan", nlhs, plhs, nrhs, prhs);
}
