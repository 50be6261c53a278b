// guesses = imu_log_guess(filename)
#include "mexhost/companion_call.h"

// MATLAB's entry point, which leaves the whole call to answer_guess.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_guess(nlhs, plhs, nrhs, prhs);
}
