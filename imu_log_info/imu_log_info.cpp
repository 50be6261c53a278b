// info = imu_log_info(filename, reader, imuCount)
#include "mexhost/companion_call.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_info(nlhs, plhs, nrhs, prhs);
}
