// Opening a log: the named file, opened for binary reading, with its size.
//
// open_log opens `path` ("rb") and measures it: first by a status query on the path, and when
// that fails by one on the open file, so the size is never left unset. Only a regular file is
// opened: a path that cannot be opened, or that names a folder (which some platforms let a
// stream open), a named pipe, a device or a socket, gives a LogFile whose file is null, and
// nothing has been read from it. The open never waits: a named pipe with no writer, which an
// ordinary open would wait on for ever, is refused at once (names_stream tells the caller
// that this is why). Sizes are 64-bit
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

// Whether `path` names a file that exists and is neither a regular file nor a folder (a named
// pipe, a device, a socket): one that open_log refuses for what it is, which a face's message
// names. Asks for the path's status only, which never waits.
bool names_stream(const char *path);

// Asks the system to start reading bytes [offset, offset + bytes) of `file` into its page cache
// and returns at once, so that the storage works on what comes next while the caller scans what
// it has: how a cold log comes in at the storage's rate on one thread. A hint only: where the
// system has none, or refuses it (a stream that is not a file), nothing changes, and what is
// read never does.
void advise_will_need(FILE *file, int64_t offset, int64_t bytes);

// Closes the file if one is open; safe to call twice.
void close_log(LogFile &log);

}  // namespace imu_log
