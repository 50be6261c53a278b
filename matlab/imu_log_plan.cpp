// plan = imu_log_plan(filename, reader, imuCount, 'PartBytes', bytes)
#include "matlab/binding/companion_call.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log::mex;

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_plan(nlhs, plhs, nrhs, prhs);
}
