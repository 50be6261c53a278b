#include "matlab/binding/octave_arrays.h"

#include <new>

// Octave's own interface: its arrays, values and the mxArray class that mex.h keeps opaque.
// mxarray.h before mexproto.h, which would otherwise leave the class undefined.
// clang-format off
#include <octave/oct.h>
#include <octave/mxarray.h>
#include <octave/mexproto.h>
// clang-format on

namespace imu_log::mex {

namespace {

// The array of Octave's element type T over `data`: Array's constructor from a pointer takes
// ownership of memory from operator new and gives it back with operator delete.
template <typename Values, typename T>
octave_value adopt(void *data, int64_t rows, int64_t columns) {
    return octave_value(Values(Array<T>(
        static_cast<T *>(data), dim_vector(octave_idx_type(rows), octave_idx_type(columns)))));
}

octave_value adopted_value(void *data, int64_t rows, int64_t columns, mxClassID id) {
    switch (id) {
        case mxINT16_CLASS:
            return adopt<int16NDArray, octave_int16>(data, rows, columns);
        case mxUINT32_CLASS:
            return adopt<uint32NDArray, octave_uint32>(data, rows, columns);
        case mxINT32_CLASS:
            return adopt<int32NDArray, octave_int32>(data, rows, columns);
        case mxSINGLE_CLASS:
            return adopt<FloatNDArray, float>(data, rows, columns);
        case mxDOUBLE_CLASS:
            return adopt<NDArray, double>(data, rows, columns);
        default:
            return adopt<uint8NDArray, octave_uint8>(data, rows, columns);
    }
}

const char *class_name(mxClassID id) {
    switch (id) {
        case mxINT16_CLASS:
            return "int16";
        case mxUINT32_CLASS:
            return "uint32";
        case mxINT32_CLASS:
            return "int32";
        case mxSINGLE_CLASS:
            return "single";
        case mxDOUBLE_CLASS:
            return "double";
        default:
            return "uint8";
    }
}

}  // namespace

void *octave_array_memory(size_t bytes) {
    return ::operator new(bytes, std::nothrow);
}

void free_octave_array_memory(void *data) {
    ::operator delete(data);
}

void *octave_owned_array(void *data, int64_t rows, int64_t columns, int class_id) {
    const mxClassID id = static_cast<mxClassID>(class_id);
    // An array made from an octave_value is not one the call keeps account of, so it would
    // outlive the call, memory and all. Passed through Octave's own conversion to its class
    // (which gives back the same value, sharing its memory), it comes back as an array the call
    // does keep account of; the first one is then destroyed, and Octave's value lives on in the
    // second alone.
    mxArray *held = new mxArray(true, adopted_value(data, rows, columns, id));
    mxArray *in[2] = {mxCreateString(class_name(id)), held};
    mxArray *out = nullptr;
    mxArray *trapped = mexCallMATLABWithTrap(1, &out, 2, in, "builtin");
    mxDestroyArray(in[0]);
    mxDestroyArray(held);
    if (trapped) {
        // The value, and the memory with it, went with the first array.
        mxDestroyArray(trapped);
        return nullptr;
    }
    return out;
}

}  // namespace imu_log::mex
