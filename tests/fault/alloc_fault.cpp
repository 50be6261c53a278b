// An allocation fault for the end-to-end tests, loaded with LD_PRELOAD: the ALLOC_FAULT_NTH-th
// request for at least ALLOC_FAULT_MIN_BYTES bytes, counted from when either variable was last
// set, fails as an exhausted heap would (a null pointer and ENOMEM), once; every other request
// is served by the C library as usual. With either variable unset or empty nothing fails. The
// test sets both itself, from inside Octave, right before the call it means to hit, so that the
// requests Octave makes while starting up or between calls are never counted.
//
// Octave creates a MEX output with malloc, and its copy of the output on return comes from
// operator new, which libstdc++ serves with malloc too; the other entry points of the heap are
// counted alike so that a fault is never dodged by a change of entry point. The C library's own
// names for its allocator are called underneath, since looking the next malloc up with dlsym
// would itself allocate. Setting the variables is seen by catching setenv, unsetenv and putenv,
// which Octave's setenv reaches through the C library; the request path then reads only an atomic
// word or two, so the millions of small requests an Octave session makes stay cheap.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *memory, size_t size);
extern "C" void *__libc_memalign(size_t alignment, size_t size);

namespace {

constexpr const char *NTH_VARIABLE = "ALLOC_FAULT_NTH";
constexpr const char *MIN_BYTES_VARIABLE = "ALLOC_FAULT_MIN_BYTES";

// Large requests still to pass before the one that fails; negative when no fault is armed.
std::atomic<int64_t> requests_to_pass{-1};
std::atomic<uint64_t> min_bytes{0};

bool names_fault_variable(const char *name, size_t length) {
    const auto same = [&](const char *variable) {
        return length == std::strlen(variable) && std::strncmp(name, variable, length) == 0;
    };
    return name && (same(NTH_VARIABLE) || same(MIN_BYTES_VARIABLE));
}

// Arms the fault as the environment now describes it, or disarms it.
void read_fault_variables() {
    const char *nth = std::getenv(NTH_VARIABLE);
    const char *bytes = std::getenv(MIN_BYTES_VARIABLE);
    if (!nth || !*nth || !bytes || !*bytes || std::atoll(nth) < 1) {
        requests_to_pass = -1;
        return;
    }
    min_bytes = std::strtoull(bytes, nullptr, 10);
    requests_to_pass = std::atoll(nth) - 1;
}

// Whether this request is the one that fails. Only large requests count, so the Nth large one
// is found however many small ones come between.
bool fails(size_t size) {
    if (requests_to_pass.load(std::memory_order_relaxed) < 0 || size < min_bytes) return false;
    // Each large request takes one from the count; the one that finds it at 0 fails, and leaves
    // the fault spent (-1).
    int64_t left = requests_to_pass.load();
    while (left >= 0 && !requests_to_pass.compare_exchange_weak(left, left - 1)) {
    }
    if (left != 0) return false;
    errno = ENOMEM;
    return true;
}

template <typename Function>
Function next_function(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

struct FaultFromStart {
    // A fault set before Octave starts counts from the start of the process.
    FaultFromStart() { read_fault_variables(); }
} fault_from_start;

}  // namespace

extern "C" void *malloc(size_t size) {
    return fails(size) ? nullptr : __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) {
    // An overflowing product is left to the C library, which refuses it on its own.
    if (size != 0 && count > SIZE_MAX / size) return __libc_calloc(count, size);
    return fails(count * size) ? nullptr : __libc_calloc(count, size);
}

extern "C" void *realloc(void *memory, size_t size) {
    return fails(size) ? nullptr : __libc_realloc(memory, size);
}

extern "C" int posix_memalign(void **memory, size_t alignment, size_t size) {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (fails(size)) return ENOMEM;
    void *got = __libc_memalign(alignment, size);
    if (!got) return ENOMEM;
    *memory = got;
    return 0;
}

extern "C" void *aligned_alloc(size_t alignment, size_t size) {
    return fails(size) ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void *memalign(size_t alignment, size_t size) {
    return fails(size) ? nullptr : __libc_memalign(alignment, size);
}

extern "C" int setenv(const char *name, const char *value, int overwrite) {
    static const auto next = next_function<int (*)(const char *, const char *, int)>("setenv");
    const int result = next(name, value, overwrite);
    if (result == 0 && name && names_fault_variable(name, std::strlen(name)))
        read_fault_variables();
    return result;
}

extern "C" int unsetenv(const char *name) {
    static const auto next = next_function<int (*)(const char *)>("unsetenv");
    const int result = next(name);
    if (result == 0 && names_fault_variable(name, std::strlen(name))) read_fault_variables();
    return result;
}

extern "C" int putenv(char *assignment) {
    static const auto next = next_function<int (*)(char *)>("putenv");
    const int result = next(assignment);
    // "NAME=value" sets NAME; glibc also takes a bare "NAME" as unsetting it.
    const char *equals = std::strchr(assignment, '=');
    const size_t length = equals ? size_t(equals - assignment) : std::strlen(assignment);
    if (result == 0 && names_fault_variable(assignment, length)) read_fault_variables();
    return result;
}
