/*
 * Opens a log for binary reading and reports its size, moves to a byte offset in it, and closes
 * it. The small functions under the platform switch hide the differences between Windows and POSIX
 * status calls. A LogFile with a null file stands for a failed open, and both seeking and closing
 * accept one.
 */
#include "framescan/log_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
using file_status = struct _stat64;
static int status_of_path(const char *path, file_status *status) { return _stat64(path, status); }
static int status_of_file(FILE *file, file_status *status) {
    return _fstat64(_fileno(file), status);
}
static bool is_directory(const file_status &status) { return (status.st_mode & _S_IFDIR) != 0; }
#else
using file_status = struct stat;
static int status_of_path(const char *path, file_status *status) { return stat(path, status); }
static int status_of_file(FILE *file, file_status *status) { return fstat(fileno(file), status); }
static bool is_directory(const file_status &status) { return S_ISDIR(status.st_mode); }
#endif

LogFile open_log(const char *path) {
    LogFile log = {nullptr, 0};
    FILE *file = std::fopen(path, "rb");
    if (!file) return log;
    file_status opened;
    // Some systems let fopen open a directory for reading and fail only at the first read, so
    // directories are turned away here.
    if (status_of_file(file, &opened) == 0 && is_directory(opened)) {
        std::fclose(file);
        return log;
    }
    // The scanner asks for large reads; the stream's own buffer would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    file_status named;
    // The size stays 0 when neither status call succeeds; the open itself still counts as a
    // success.
    if (status_of_path(path, &named) == 0)
        log.size = int64_t(named.st_size);
    else if (status_of_file(file, &opened) == 0)
        log.size = int64_t(opened.st_size);
    if (log.size < 0) log.size = 0;
    log.file = file;
    return log;
}

bool seek_log(LogFile &log, int64_t offset) {
    if (!log.file || offset < 0) return false;
#if defined(_WIN32)
    return _fseeki64(log.file, offset, SEEK_SET) == 0;
#else
    return fseeko(log.file, off_t(offset), SEEK_SET) == 0;
#endif
}

// Clearing the pointer makes a second close do nothing.
void close_log(LogFile &log) {
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}
