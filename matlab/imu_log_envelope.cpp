// e = imu_log_envelope(filename, reader, imuCount, Name, Value, ...)
#include "matlab/binding/mex_export.h"
#include "matlab/binding/range_call.h"

using namespace imu_log::mex;

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_envelope(nlhs, plhs, nrhs, prhs);
}
