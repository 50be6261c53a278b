// info = imu_log_info(filename, reader, imuCount)
#include "matlab/binding/companion_call.h"

using namespace imu_log::mex;

// The host enters here, and the arguments pass unchanged to answer_info.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_info(nlhs, plhs, nrhs, prhs);
}
