// A read fault for the end-to-end tests, loaded with LD_PRELOAD: reads of the one file named by
// READ_FAULT_FILE fail with EIO once READ_FAULT_AFTER bytes of it have been read, as a disk or a
// network share that fails in the middle of a log would. Everything else reads as usual, and
// with READ_FAULT_FILE unset or empty nothing is touched; the test sets both variables itself.
// Likewise a status query on the path named by STAT_FAULT_FILE fails with EACCES, as one does
// for a log whose folder loses its permissions, or that is renamed, once the log is open.
//
// fread is what is intercepted: the readers' stream is unbuffered, so each fread goes straight
// to the file, and the C library reaches the system's read through internal calls that a
// preloaded read would never see.
#include <dlfcn.h>
#include <sys/stat.h>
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

}  // namespace

// The status query named `real_name`, failing for the path STAT_FAULT_FILE names.
template <typename Status>
int status_query(const char *real_name, const char *path, Status *status) {
    using function = int (*)(const char *, Status *);
    static function real = reinterpret_cast<function>(dlsym(RTLD_NEXT, real_name));
    if (same_file(path, "STAT_FAULT_FILE")) {
        errno = EACCES;
        return -1;
    }
    return real(path, status);
}

// Both names of the status query, whichever one the caller was compiled against.
extern "C" int stat64(const char *path, struct stat64 *status) {
    return status_query("stat64", path, status);
}

extern "C" int stat(const char *path, struct stat *status) {
    return status_query("stat", path, status);
}

extern "C" size_t fread(void *into, size_t size, size_t count, FILE *file) {
    if (size == 0 || count == 0 || !is_faulty(file))
        return real_fread()(into, size, count, file);
    const char *after = std::getenv("READ_FAULT_AFTER");
    const long long good = after ? std::atoll(after) : 0;
    const off_t position = lseek(fileno(file), 0, SEEK_CUR);
    const long long left = position < 0 || position >= good ? 0 : good - position;
    // A read that ends before the fault, or a file that ends before it, never meets it.
    struct stat status;
    const bool beyond = fstat(fileno(file), &status) == 0 && status.st_size > good;
    if (!beyond || left >= (long long)(size * count)) return real_fread()(into, size, count, file);
    // The bytes before the fault arrive, then the stream reports the error like a real one.
    const size_t got = left >= (long long)size ? real_fread()(into, size, size_t(left) / size, file) : 0;
    file->_flags |= _IO_ERR_SEEN;
    errno = EIO;
    return got;
}
