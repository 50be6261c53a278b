// records = record14_scan(filename)
#include "matlab/binding/gateway.h"
#include "matlab/binding/mex_export.h"

using namespace imu_log::mex;

// Only RECORD14_CALL and the reader's name are chosen here; answer_call takes the rest.
MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    answer_call(RECORD14_CALL, "record14_scan", nlhs, plhs, nrhs, prhs);
}
