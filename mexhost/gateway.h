// The gateway: how every reader answers a call from MATLAB or Octave.
//
//   1. Check the arguments against the reader's contract; the first failing test raises its
//      message before anything is acquired.
//   2. Array readers read the IMU count, which fixes the frame layout.
//   3. Copy the file name and open the log. A name that names no file (empty, or holding a NUL
//      character) and a log that cannot be opened give 0 x 0 outputs of the slots' classes.
//   4. Create the outputs for as many frames as the file can hold, scan the log once straight
//      into them, and trim them to the K frames accepted.
// A read that fails before the end of the log, and memory that runs out, raise an error naming
// the file; like every error here it is raised only once the call holds no file and no buffer
// of its own, because the raising call does not return. Nothing survives the call.
#pragma once

#include <cstdint>

#include "mex.h"
#include "mexhost/call_contract.h"
#include "mexhost/frame_layout.h"

using LayoutForCount = FrameLayout (*)(uint8_t imu_count);

// Runs one call of a reader. Readers without an IMU count get layout_for(0).
void answer_call(const CallContract &contract, LayoutForCount layout_for, int nlhs,
                 mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// The name as a narrow string in host memory (release with mxFree), or null when the name names
// no file. Sized for the host's encoding, so that no name is ever cut short.
char *fetch_file_name(const mxArray *name);

// The host's class identifier for a slot's element class.
mxClassID class_id(ElementClass element_class);
