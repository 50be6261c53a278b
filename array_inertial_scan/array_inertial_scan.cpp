// [inertial, time_stamps, raw] = array_inertial_scan(filename, imuCount)
#include "array_inertial_scan/inertial_frame.h"
#include "mexhost/gateway.h"

// Passes the call on to the shared gateway, adding inertial_layout as this reader's frame
// description.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(ARRAY_CALL, inertial_layout, nlhs, plhs, nrhs, prhs);
}
