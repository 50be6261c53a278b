// previous = huge_pages_allowed(allow)     previous = huge_pages_allowed()
//
// Whether this process may take transparent huge pages at all (Linux: prctl THP_DISABLE), so that
// one Octave session can time the same MEX file on 4 KiB pages and on huge pages, whatever its
// memory advice and whatever the malloc tunables: with huge pages disallowed, every fault maps
// 4 KiB. Returns the setting before the call; elsewhere always false, and setting it does nothing.
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "matlab/binding/mex_export.h"
#include "mex.h"

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    (void)nlhs;
    if (nrhs > 1) mexErrMsgTxt("huge_pages_allowed(allow)");
    bool allowed = false;
#if defined(__linux__) && defined(PR_GET_THP_DISABLE)
    allowed = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 0;
    if (nrhs == 1 && prctl(PR_SET_THP_DISABLE, mxGetScalar(prhs[0]) != 0 ? 0 : 1, 0, 0, 0) != 0)
        mexErrMsgTxt("huge_pages_allowed: this kernel cannot disallow huge pages");
#else
    (void)prhs;
#endif
    plhs[0] = mxCreateLogicalScalar(allowed);
}
