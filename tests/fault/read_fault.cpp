// A read fault for the end-to-end tests, loaded with LD_PRELOAD: reads of the one file named by
// READ_FAULT_FILE fail with EIO once READ_FAULT_AFTER bytes of it have been read, as a disk or a
// network share that fails in the middle of a log would. Everything else reads as usual, and
// with READ_FAULT_FILE unset or empty nothing is touched; the test sets both variables itself.
// Likewise a status query on the path named by STAT_FAULT_FILE fails with EACCES, as one does
// for a log whose folder loses its permissions, or that is renamed, once the log is open.
// And every status query that finds the file named by STAT_SIZE_FILE, by path or by descriptor,
// reports STAT_SIZE_BYTES as its size, while its reads still go on to its real end: a log that
// a recorder is still writing, which grows between the reader's size query and its last read.
// And with READ_DELAY_MICROSECONDS set, every read of READ_FAULT_FILE first waits that long, as a
// slow disk or share makes a read last (without READ_FAULT_AFTER, such reads never fail): a call
// long enough to be interrupted midway.
//
// fread is what is intercepted: the readers' stream is unbuffered, so each fread goes straight
// to the file, and the C library reaches the system's read through internal calls that a
// preloaded read would never see.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using fread_function = size_t (*)(void *, size_t, size_t, FILE *);

fread_function real_fread() {
    static fread_function real = reinterpret_cast<fread_function>(dlsym(RTLD_NEXT, "fread"));
    return real;
}

// Whether `file` is the file the fault names (compared as resolved paths).
bool is_faulty(FILE *file) {
    const char *name = std::getenv("READ_FAULT_FILE");
    if (!name || !*name) return false;
    char wanted[PATH_MAX], link[64], opened[PATH_MAX];
    if (!realpath(name, wanted)) return false;
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
    const ssize_t length = readlink(link, opened, sizeof opened - 1);
    if (length < 0) return false;
    opened[length] = '\0';
    return std::strcmp(wanted, opened) == 0;
}

bool same_file(const char *path, const char *variable) {
    const char *name = std::getenv(variable);
    return name && *name && path && std::strcmp(name, path) == 0;
}

// Whether a query on `path` fails for STAT_FAULT_FILE (setting errno as it does). A query on a
// descriptor (an empty path with AT_EMPTY_PATH) never does: the fault is in the path alone.
bool path_refused(const char *path, int flags = 0) {
    if ((flags & AT_EMPTY_PATH) && path && !*path) return false;
    if (!same_file(path, "STAT_FAULT_FILE")) return false;
    errno = EACCES;
    return true;
}

template <typename Function>
Function next_function(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The size STAT_SIZE_BYTES gives a status that describes the file STAT_SIZE_FILE names, or -1.
// Whatever the query's form, the status is matched by device and inode, so that paths, links and
// descriptors all find the same file.
long long reported_size(unsigned long long device, unsigned long long inode) {
    const char *name = std::getenv("STAT_SIZE_FILE");
    const char *bytes = std::getenv("STAT_SIZE_BYTES");
    if (!name || !*name || !bytes || !*bytes) return -1;
    using query = int (*)(const char *, struct stat64 *);
    static const query real = next_function<query>("stat64");
    struct stat64 named;
    if (real(name, &named) != 0) return -1;
    if (named.st_dev != device || named.st_ino != inode) return -1;
    return std::atoll(bytes);
}

template <typename Status>
void report_size(Status *status) {
    const long long size = reported_size(status->st_dev, status->st_ino);
    if (size >= 0) status->st_size = size;
}

}  // namespace

// The status queries as the C library names them. Each wrapper looks its own real query up
// once and runs it through one of these, which apply the faults around it; `Status` is struct
// stat or struct stat64, whichever the name fills in.
template <typename Status>
int path_query(int (*real)(const char *, Status *), const char *path, Status *status) {
    if (path_refused(path)) return -1;
    const int result = real(path, status);
    if (result == 0) report_size(status);
    return result;
}

template <typename Status>
int descriptor_query(int (*real)(int, Status *), int descriptor, Status *status) {
    const int result = real(descriptor, status);
    if (result == 0) report_size(status);
    return result;
}

template <typename Status>
int at_query(int (*real)(int, const char *, Status *, int), int directory, const char *path,
             Status *status, int flags) {
    if (path_refused(path, flags)) return -1;
    const int result = real(directory, path, status, flags);
    if (result == 0) report_size(status);
    return result;
}

// The same with the leading version argument of the names that programs built against a C
// library older than 2.33 still call.
template <typename Status>
int versioned_path_query(int (*real)(int, const char *, Status *), int version, const char *path,
                         Status *status) {
    if (path_refused(path)) return -1;
    const int result = real(version, path, status);
    if (result == 0) report_size(status);
    return result;
}

template <typename Status>
int versioned_descriptor_query(int (*real)(int, int, Status *), int version, int descriptor,
                               Status *status) {
    const int result = real(version, descriptor, status);
    if (result == 0) report_size(status);
    return result;
}

template <typename Status>
int versioned_at_query(int (*real)(int, int, const char *, Status *, int), int version,
                       int directory, const char *path, Status *status, int flags) {
    if (path_refused(path, flags)) return -1;
    const int result = real(version, directory, path, status, flags);
    if (result == 0) report_size(status);
    return result;
}

// The real query behind a wrapper; the wrapper itself is passed only for its type.
template <typename Function>
Function next_query(Function, const char *name) {
    return next_function<Function>(name);
}

// Both names of each query, whichever one the caller was compiled against.
extern "C" int stat64(const char *path, struct stat64 *status) {
    static const auto real = next_query(&stat64, "stat64");
    return path_query(real, path, status);
}

extern "C" int stat(const char *path, struct stat *status) {
    static const auto real = next_query(&stat, "stat");
    return path_query(real, path, status);
}

extern "C" int lstat64(const char *path, struct stat64 *status) {
    static const auto real = next_query(&lstat64, "lstat64");
    return path_query(real, path, status);
}

extern "C" int lstat(const char *path, struct stat *status) {
    static const auto real = next_query(&lstat, "lstat");
    return path_query(real, path, status);
}

extern "C" int fstat64(int descriptor, struct stat64 *status) {
    static const auto real = next_query(&fstat64, "fstat64");
    return descriptor_query(real, descriptor, status);
}

extern "C" int fstat(int descriptor, struct stat *status) {
    static const auto real = next_query(&fstat, "fstat");
    return descriptor_query(real, descriptor, status);
}

extern "C" int fstatat64(int directory, const char *path, struct stat64 *status, int flags) {
    static const auto real = next_query(&fstatat64, "fstatat64");
    return at_query(real, directory, path, status, flags);
}

extern "C" int fstatat(int directory, const char *path, struct stat *status, int flags) {
    static const auto real = next_query(&fstatat, "fstatat");
    return at_query(real, directory, path, status, flags);
}

extern "C" int __xstat64(int version, const char *path, struct stat64 *status);
extern "C" int __xstat(int version, const char *path, struct stat *status);
extern "C" int __lxstat64(int version, const char *path, struct stat64 *status);
extern "C" int __lxstat(int version, const char *path, struct stat *status);
extern "C" int __fxstat64(int version, int descriptor, struct stat64 *status);
extern "C" int __fxstat(int version, int descriptor, struct stat *status);
extern "C" int __fxstatat64(int version, int directory, const char *path, struct stat64 *status,
                            int flags);
extern "C" int __fxstatat(int version, int directory, const char *path, struct stat *status,
                          int flags);

extern "C" int __xstat64(int version, const char *path, struct stat64 *status) {
    static const auto real = next_query(&__xstat64, "__xstat64");
    return versioned_path_query(real, version, path, status);
}

extern "C" int __xstat(int version, const char *path, struct stat *status) {
    static const auto real = next_query(&__xstat, "__xstat");
    return versioned_path_query(real, version, path, status);
}

extern "C" int __lxstat64(int version, const char *path, struct stat64 *status) {
    static const auto real = next_query(&__lxstat64, "__lxstat64");
    return versioned_path_query(real, version, path, status);
}

extern "C" int __lxstat(int version, const char *path, struct stat *status) {
    static const auto real = next_query(&__lxstat, "__lxstat");
    return versioned_path_query(real, version, path, status);
}

extern "C" int __fxstat64(int version, int descriptor, struct stat64 *status) {
    static const auto real = next_query(&__fxstat64, "__fxstat64");
    return versioned_descriptor_query(real, version, descriptor, status);
}

extern "C" int __fxstat(int version, int descriptor, struct stat *status) {
    static const auto real = next_query(&__fxstat, "__fxstat");
    return versioned_descriptor_query(real, version, descriptor, status);
}

extern "C" int __fxstatat64(int version, int directory, const char *path, struct stat64 *status,
                            int flags) {
    static const auto real = next_query(&__fxstatat64, "__fxstatat64");
    return versioned_at_query(real, version, directory, path, status, flags);
}

extern "C" int __fxstatat(int version, int directory, const char *path, struct stat *status,
                          int flags) {
    static const auto real = next_query(&__fxstatat, "__fxstatat");
    return versioned_at_query(real, version, directory, path, status, flags);
}

// statx reports the size only when asked for it, and the device as two numbers.
extern "C" int statx(int directory, const char *path, int flags, unsigned int mask,
                     struct statx *status) {
    static const auto real = next_query(&statx, "statx");
    if (path_refused(path, flags)) return -1;
    const int result = real(directory, path, flags, mask, status);
    if (result != 0 || !(status->stx_mask & STATX_SIZE)) return result;
    const long long size =
        reported_size(makedev(status->stx_dev_major, status->stx_dev_minor), status->stx_ino);
    if (size >= 0) status->stx_size = (unsigned long long)size;
    return result;
}

extern "C" size_t fread(void *into, size_t size, size_t count, FILE *file) {
    if (size == 0 || count == 0 || !is_faulty(file)) return real_fread()(into, size, count, file);
    if (const char *delay = std::getenv("READ_DELAY_MICROSECONDS")) {
        const long long micros = std::atoll(delay);
        const timespec wait = {time_t(micros / 1000000), long(micros % 1000000) * 1000};
        nanosleep(&wait, nullptr);
    }
    const char *after = std::getenv("READ_FAULT_AFTER");
    if (!after || !*after) return real_fread()(into, size, count, file);
    const long long good = after ? std::atoll(after) : 0;
    const off_t position = lseek(fileno(file), 0, SEEK_CUR);
    const long long left = position < 0 || position >= good ? 0 : good - position;
    // A read that ends before the fault, or a file that ends before it, never meets it. The
    // file's real size, whatever size the status fault makes it report.
    static const auto real_fstat = next_query(&fstat64, "fstat64");
    struct stat64 status;
    const bool beyond = real_fstat(fileno(file), &status) == 0 && status.st_size > good;
    if (!beyond || left >= (long long)(size * count)) return real_fread()(into, size, count, file);
    // The bytes before the fault arrive, then the stream reports the error like a real one.
    const size_t got =
        left >= (long long)size ? real_fread()(into, size, size_t(left) / size, file) : 0;
    file->_flags |= _IO_ERR_SEEN;
    errno = EIO;
    return got;
}
