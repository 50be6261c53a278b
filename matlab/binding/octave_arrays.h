// Octave's own arrays over memory the scan has already written.
//
// Octave copies every array a MEX file makes with mxCreate* into one of its own when the call
// returns, and fills each array it makes itself (zeros) before anything else may write it; both
// run on the calling thread, at the speed of one thread's first touch of fresh memory, which is
// a tenth or less of what the scan writes on its threads. Octave's C++ interface lets one of its
// arrays take over memory that operator new gave, as it stands. So the gateway keeps a large
// output in such memory (octave_array_memory) while the scan writes it, and once the read is
// over and nothing of the core's is held, hands it to Octave whole (octave_owned_array): no
// fill, no copy, and the memory is written first by the threads that scan.
//
// Octave only, and built only into Octave's MEX files: this file and its source speak of
// Octave's own classes, which the MEX interface (mex.h) does not know, so arrays cross it as
// `void *` (mex.h's mxArray in Octave) and classes as mxClassID's values. Octave's C++ interface
// is that of the Octave the MEX file is built for, as every Octave MEX file's is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imu_log::mex {

// `bytes` bytes for an array of Octave's to take over, untouched; null when they cannot be had.
void *octave_array_memory(size_t bytes);

// Gives back memory from octave_array_memory that no array took over.
void free_octave_array_memory(void *data);

// An Octave array (an mxArray) of class `class_id` (an mxClassID), rows x columns, that takes
// over `data`: memory from octave_array_memory of exactly rows * columns elements of that
// class, written as the array's values. The array belongs to the call as any array made with
// mxCreate* does. Null when Octave refused (its error is trapped, not raised); `data` is then
// given back too.
void *octave_owned_array(void *data, int64_t rows, int64_t columns, int class_id);

}  // namespace imu_log::mex
