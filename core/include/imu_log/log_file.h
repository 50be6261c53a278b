// Opening a log: the named file, opened for binary reading, with its size.
//
// open_log opens `path` ("rb") and measures it: first by a status query on the path, and when
// that fails by one on the open file, so the size is never left unset. A path that cannot be
// opened, or that names a directory (which some platforms let a stream open), gives a LogFile
// whose file is null; the caller cannot tell these apart, and does not need to. Sizes are 64-bit
// so that logs of 2 GiB and more are measured like any other. On Windows `path` is UTF-8 (any
// name, whatever the user's code page; one that is not UTF-8 names no file); elsewhere it is the
// name's bytes as the file system holds them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace imu_log {

struct LogFile {
    FILE *file;    // null when the path names no readable file
    int64_t size;  // bytes; 0 for a stream whose size is unknown, such as a pipe
};

LogFile open_log(const char *path);

// Moves an open log to byte `offset` from its start (64-bit on every platform), so that a scan
// can begin inside a log. False when the stream cannot be positioned there (a pipe, say).
bool seek_log(LogFile &log, int64_t offset);

// Creates (or replaces) the file `path` names, open for binary writing, with names taken as
// open_log takes them; null when it cannot be made. For the small files the companions write on
// request (an index), never for a log.
FILE *create_file(const char *path);

// Closes the file if one is open; safe to call twice.
void close_log(LogFile &log);

}  // namespace imu_log
