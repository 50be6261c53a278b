// part = imu_log_read(filename, reader, imuCount, Name, Value, ...)
#include "matlab/binding/companion_call.h"

using namespace imu_log::mex;

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_read(nlhs, plhs, nrhs, prhs);
}
