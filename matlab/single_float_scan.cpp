// [inertial, time_stamps, raw] = single_float_scan(filename)
#include "imu_log/formats/float_frame.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log;
using namespace imu_log::mex;

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(SINGLE_FLOAT_CALL, float_layout, nlhs, plhs, nrhs, prhs);
}
