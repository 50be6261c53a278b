// Memory advice: huge pages for the outputs of a large log.
//
// A reader's whole call costs little more than the host's own first touch of its outputs, and
// that is page faults: the kernel zeroes and maps 4 KiB at a time as the scan writes its way
// through memory nobody has used yet. advise_huge_pages tells the kernel (Linux: madvise with
// MADV_HUGEPAGE) that [data, data + bytes) may be backed by transparent huge pages, one fault per
// HUGE_PAGE_BYTES instead of one per 4 KiB, and must be called before that memory is written.
//   - Only the whole huge pages inside the range are advised: the first and last partial huge
//     pages share their memory with whatever lies beside the range, which the caller does not own
//     and whose memory use must not grow.
//   - A range that holds no whole huge page costs nothing, not even a system call, so small logs
//     are read as before.
//   - The memory's contents and ownership are untouched: the advice is a hint the kernel may
//     ignore (huge pages disabled, none free, a kernel without them), and its failure is ignored.
//     On systems without the advice the call compiles to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imu_log {

// The huge page of x86-64 and of 4 KiB-page ARM64: what one page-table entry above the last
// level maps, and the unit the kernel backs advised memory with.
constexpr size_t HUGE_PAGE_BYTES = size_t(1) << 21;

// The whole huge pages inside a range: `bytes` from `start`, both multiples of HUGE_PAGE_BYTES;
// bytes is 0 when the range holds none.
struct HugePageSpan {
    uintptr_t start;
    size_t bytes;
};

// The huge pages that advise_huge_pages advises for `bytes` from address `start`.
HugePageSpan huge_page_span(uintptr_t start, size_t bytes);

// Advises the whole huge pages inside [data, data + bytes), where the system has the advice.
void advise_huge_pages(void *data, size_t bytes);

}  // namespace imu_log
