// File names as UTF-8: what open_log takes on Windows, and how Linux and macOS name files.
//
// Some hosts hold a name as UTF-16 code units. utf8_from_utf16 writes the UTF-8 form of `count`
// units, and a terminating NUL, into `out`, which has room for `capacity` bytes, and returns the
// number of bytes before the NUL. One unit takes at most 3 bytes and a surrogate pair 4, so
// 3 * count + 1 bytes are always room enough. A name with a surrogate that lacks its other half
// has no UTF-8 form and names no file, and a name without room is not cut short: both give
// NO_UTF8_NAME, and `out` then holds no name. NUL units are converted like any other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imu_log {

constexpr size_t NO_UTF8_NAME = SIZE_MAX;

size_t utf8_from_utf16(const char16_t *units, size_t count, char *out, size_t capacity);

}  // namespace imu_log
