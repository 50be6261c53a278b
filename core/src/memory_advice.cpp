#include "imu_log/memory_advice.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace imu_log {

HugePageSpan huge_page_span(uintptr_t start, size_t bytes) {
    constexpr uintptr_t MASK = uintptr_t(HUGE_PAGE_BYTES) - 1;
    // A range that wraps around the address space is no memory anyone holds.
    if (bytes < HUGE_PAGE_BYTES || start > UINTPTR_MAX - bytes) return {start, 0};
    const uintptr_t end = (start + bytes) & ~MASK;
    // start + MASK cannot wrap: start + bytes does not, and bytes > MASK.
    const uintptr_t first = (start + MASK) & ~MASK;
    if (end <= first) return {first, 0};
    return {first, size_t(end - first)};
}

void advise_huge_pages(void *data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const HugePageSpan span = huge_page_span(reinterpret_cast<uintptr_t>(data), bytes);
    if (span.bytes == 0) return;
    // A refusal (no huge page support, an address the kernel does not map) leaves the memory as
    // it was, which is all the caller needs.
    (void)madvise(reinterpret_cast<void *>(span.start), span.bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace imu_log
