// guesses = imu_log_guess(filename)
#include "matlab/binding/companion_call.h"

using namespace imu_log::mex;

// The host enters here, and the arguments pass unchanged to answer_guess.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_guess(nlhs, plhs, nrhs, prhs);
}
