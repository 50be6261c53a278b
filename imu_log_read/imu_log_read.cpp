// part = imu_log_read(filename, reader, imuCount, Name, Value, ...)
#include "mexhost/companion_call.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_read(nlhs, plhs, nrhs, prhs);
}
