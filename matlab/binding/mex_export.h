// The one name a MEX file gives its host: MEX_EXPORT marks mexFunction for export.
//
// Everything else is built with hidden visibility (CMake's CXX_VISIBILITY_PRESET, and the same
// flags in build_readers.m and the Octave package's Makefile), so that a MEX file keeps the core
// to itself: a host that loads several MEX files, or two builds of different versions, in one
// session never binds one file's functions to another's. On ELF a linker version script keeps
// the weak instantiations of the standard library local too (matlab/binding/mex_exports.map).
#pragma once

#if defined(_WIN32)
#define MEX_EXPORT __declspec(dllexport)
#else
#define MEX_EXPORT __attribute__((visibility("default")))
#endif
