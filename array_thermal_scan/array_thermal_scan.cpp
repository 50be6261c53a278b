// [temperatures, time_stamps, raw] = array_thermal_scan(filename, imuCount)
#include "array_thermal_scan/thermal_frame.h"
#include "mexhost/gateway.h"

// Passes the call on to the shared gateway, adding thermal_layout as this reader's frame
// description.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(ARRAY_CALL, thermal_layout, nlhs, plhs, nrhs, prhs);
}
