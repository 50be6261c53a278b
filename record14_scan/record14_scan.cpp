// records = record14_scan(filename)
#include "mexhost/gateway.h"
#include "record14_scan/record14_frame.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    // The layout goes in as a function, leaving answer_call to invoke it.
    answer_call(RECORD14_CALL, record14_layout, nlhs, plhs, nrhs, prhs);
}
