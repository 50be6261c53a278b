// n = imu_log_threads, previous = imu_log_threads(n)
#include "matlab/binding/companion_call.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log::mex;

// Forwards the host's arguments untouched; reading and setting the count both go through
// answer_threads.
MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_threads(nlhs, plhs, nrhs, prhs);
}
