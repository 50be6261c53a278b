// A log's description: the JSON file beside it, LOG.imu-log.json (the log's whole name with
// that suffix), that names the reader and IMU count the log's bytes do not record. The Python
// package's describe (and imu-log describe) and MATLAB/Octave's imu_log_describe write it,
// only when asked, with the tick rate, channel names, units, scale and offset that the faces
// read for themselves.
//
// This module holds the one rule of its use, for every function of both faces: a call that
// names no reader takes the described reader (and its IMU count, unless the call gives one); a
// call that names the described reader but no IMU count takes the described count; what a call
// names always wins, and a call that names another reader leaves the description out. Only then
// may a function guess.
//
// read_described_layout reads the file's top-level members "imu_log_description" (which must be
// 1), "reader" (a reader's name) and "imu_count" (a whole number from 0 to 255 for an array
// reader, null or absent otherwise); every other member is skipped, whatever JSON it holds. A
// file of more than DESCRIPTION_MAX_BYTES, or that is no JSON object, or whose members do not
// name a layout, is BROKEN, with a reason in words; no file is ABSENT. Nothing outside `text`
// is ever read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/reader_table.h"

namespace imu_log {

constexpr const char *DESCRIPTION_SUFFIX = ".imu-log.json";
constexpr size_t DESCRIPTION_MAX_BYTES = size_t(1) << 20;

enum class DescriptionStatus { ABSENT, DESCRIBED, BROKEN };

struct DescribedLayout {
    const ReaderEntry *reader;
    int imu_count;       // 0 to 255; -1 for the readers that take none
    const char *reason;  // for BROKEN: what is wrong, a static string
};

// The layout in `text` (`size` bytes of a description file).
DescriptionStatus parse_described_layout(const char *text, size_t size, DescribedLayout &layout);

// The layout in the description of the log `log_path` (the file `log_path` + ".imu-log.json").
DescriptionStatus read_described_layout(const char *log_path, DescribedLayout &layout);

// The rule above. `given_reader` is null when the call names none, `given_count` -1 when it
// gives none. True when the call takes the described layout: `reader` and `imu_count` then hold
// what it reads with (a given count kept); false leaves them as given.
bool take_described_layout(const ReaderEntry *given_reader, int given_count,
                           const DescribedLayout &described, const ReaderEntry **reader,
                           int *imu_count);

}  // namespace imu_log
