// [inertial, time_stamps, raw] = array_inertial_scan(filename, imuCount)
#include "imu_log/formats/inertial_frame.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log;
using namespace imu_log::mex;

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(ARRAY_CALL, inertial_layout, nlhs, plhs, nrhs, prhs);
}
