#include "imu_log/log_file.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

// The narrow calls of Windows take names in the user's code page, which cannot spell every
// name; the wide ones take any. Names come as UTF-8 (what Octave passes, and what the gateway
// makes of MATLAB's UTF-16), so they go through their UTF-16 form. A name that is not UTF-8
// names no file.
using native_name = wchar_t *;
static native_name native_name_of(const char *path) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    wchar_t *wide = static_cast<wchar_t *>(std::malloc(size_t(units) * sizeof(wchar_t)));
    if (wide &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units) != units) {
        std::free(wide);
        return nullptr;
    }
    return wide;
}
static void release_native_name(native_name name) { std::free(name); }
static FILE *open_native(native_name name) { return _wfopen(name, L"rb"); }
static FILE *create_native(native_name name) { return _wfopen(name, L"wb"); }

using file_status = struct _stat64;
static int status_of_path(native_name name, file_status *status) { return _wstat64(name, status); }
static int status_of_file(FILE *file, file_status *status) {
    return _fstat64(_fileno(file), status);
}
static bool is_regular(const file_status &status) { return (status.st_mode & _S_IFREG) != 0; }
static bool is_directory(const file_status &status) { return (status.st_mode & _S_IFDIR) != 0; }
#else
// Elsewhere a name is bytes, passed on as they are.
using native_name = const char *;
static native_name native_name_of(const char *path) { return path; }
static void release_native_name(native_name) {}
// Opening a named pipe for reading waits until a writer comes, and a device may wait too:
// O_NONBLOCK lets the open return at once, so that the file is refused for what it is before
// anything waits. A regular file ignores the flag; it is cleared all the same, so that the
// stream reads as any other.
static FILE *open_native(native_name name) {
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
#if defined(O_CLOEXEC)
    flags |= O_CLOEXEC;
#endif
    const int fd = open(name, flags);
    if (fd < 0) return nullptr;
    struct stat status;
    const int mode = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || mode < 0 ||
        fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}
static FILE *create_native(native_name name) { return std::fopen(name, "wb"); }

using file_status = struct stat;
static int status_of_path(native_name name, file_status *status) { return stat(name, status); }
static int status_of_file(FILE *file, file_status *status) { return fstat(fileno(file), status); }
static bool is_regular(const file_status &status) { return S_ISREG(status.st_mode); }
static bool is_directory(const file_status &status) { return S_ISDIR(status.st_mode); }
#endif

namespace imu_log {

LogFile open_log(const char *path) {
    LogFile log = {nullptr, 0};
    const native_name name = native_name_of(path);
    if (!name) return log;
    FILE *file = open_native(name);
    if (!file) {
        release_native_name(name);
        return log;
    }
    // Only a regular file is a log: a folder (which some platforms open as a stream), a pipe, a
    // device or a socket is refused before anything is read from it.
    file_status opened;
    if (status_of_file(file, &opened) != 0 || !is_regular(opened)) {
        std::fclose(file);
        release_native_name(name);
        return log;
    }
    // The scanner asks for large reads; the stream's own buffer would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    file_status named;
    if (status_of_path(name, &named) == 0)
        log.size = int64_t(named.st_size);
    else if (status_of_file(file, &opened) == 0)
        log.size = int64_t(opened.st_size);
    release_native_name(name);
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

FILE *create_file(const char *path) {
    const native_name name = native_name_of(path);
    if (!name) return nullptr;
    FILE *file = create_native(name);
    release_native_name(name);
    return file;
}

void advise_will_need(FILE *file, int64_t offset, int64_t bytes) {
#if defined(POSIX_FADV_WILLNEED)
    const int fd = file ? fileno(file) : -1;
    if (fd >= 0 && offset >= 0 && bytes > 0)
        (void)posix_fadvise(fd, off_t(offset), off_t(bytes), POSIX_FADV_WILLNEED);
#else
    (void)file;
    (void)offset;
    (void)bytes;
#endif
}

bool names_stream(const char *path) {
    const native_name name = native_name_of(path);
    if (!name) return false;
    file_status status;
    const bool found = status_of_path(name, &status) == 0;
    release_native_name(name);
    return found && !is_regular(status) && !is_directory(status);
}

void close_log(LogFile &log) {
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}

}  // namespace imu_log
