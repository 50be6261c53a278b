// [temperatures, time_stamps, raw] = array_thermal_scan(filename, imuCount)
#include "matlab/binding/gateway.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log::mex;

// MATLAB's entry point; it shares ARRAY_CALL with array_inertial_scan, so the name string tells
// the two apart.
MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(ARRAY_CALL, "array_thermal_scan", nlhs, plhs, nrhs, prhs);
}
