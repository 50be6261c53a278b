#include "imu_log/memory_advice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "imu_log/formats/float_frame.h"
#include "imu_log/formats/inertial_frame.h"
#include "imu_log/formats/record14_frame.h"
#include "imu_log/formats/thermal_frame.h"
#include "imu_log/frame_layout.h"
#include "test_support.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

using namespace imu_log;

namespace {

constexpr size_t HUGE_PAGE = HUGE_PAGE_BYTES;
constexpr size_t PAGE = 4096;

// Ranges given as offsets from a huge-page boundary, and the huge pages inside them, as offsets
// from the same boundary. The first rows are the small and straddling ranges that get nothing.
struct SpanCase {
    size_t offset;
    size_t bytes;
    size_t advised_offset;
    size_t advised_bytes;
};
const SpanCase SPAN_CASES[] = {
    {0, 0, 0, 0},
    {0, 1, 0, 0},
    {0, HUGE_PAGE - 1, 0, 0},
    {1, HUGE_PAGE, 0, 0},
    {PAGE, HUGE_PAGE, 0, 0},
    {1, 2 * HUGE_PAGE - 2, 0, 0},
    {PAGE, 2 * HUGE_PAGE - 2 * PAGE, 0, 0},
    {HUGE_PAGE - 1, HUGE_PAGE, 0, 0},
    {0, HUGE_PAGE, 0, HUGE_PAGE},
    {HUGE_PAGE - 1, HUGE_PAGE + 1, HUGE_PAGE, HUGE_PAGE},
    {HUGE_PAGE - 1, 2 * HUGE_PAGE + 1, HUGE_PAGE, 2 * HUGE_PAGE},
    {1, 2 * HUGE_PAGE - 1, HUGE_PAGE, HUGE_PAGE},
    {1, 3 * HUGE_PAGE, HUGE_PAGE, 2 * HUGE_PAGE},
    {PAGE, 4 * HUGE_PAGE - PAGE, HUGE_PAGE, 3 * HUGE_PAGE},
    {0, 4 * HUGE_PAGE + PAGE, 0, 4 * HUGE_PAGE},
};

TEST(HugePageSpan, OnlyWholeHugePagesInsideTheRange) {
    // Plain numbers, not memory: the span is arithmetic on the addresses alone.
    for (uintptr_t boundary : {uintptr_t(HUGE_PAGE), uintptr_t(0x7f3a00000000)}) {
        for (const SpanCase &c : SPAN_CASES) {
            const HugePageSpan span = huge_page_span(boundary + c.offset, c.bytes);
            ASSERT_EQ(span.bytes, c.advised_bytes) << c.offset << " + " << c.bytes;
            if (c.advised_bytes != 0) {
                EXPECT_EQ(span.start, boundary + c.advised_offset) << c.offset << " + " << c.bytes;
            }
        }
    }
}

TEST(HugePageSpan, RangesAtTheTopOfTheAddressSpace) {
    const uintptr_t last_boundary = ~uintptr_t(HUGE_PAGE - 1);
    EXPECT_EQ(huge_page_span(last_boundary, HUGE_PAGE - 1).bytes, 0u);
    EXPECT_EQ(huge_page_span(last_boundary - HUGE_PAGE, 2 * HUGE_PAGE - 1).bytes, HUGE_PAGE);
    EXPECT_EQ(huge_page_span(last_boundary - HUGE_PAGE, 2 * HUGE_PAGE - 1).start,
              last_boundary - HUGE_PAGE);
    // A range that would wrap past the end is no memory anyone holds.
    EXPECT_EQ(huge_page_span(last_boundary, HUGE_PAGE).bytes, 0u);
    EXPECT_EQ(huge_page_span(last_boundary - HUGE_PAGE, SIZE_MAX).bytes, 0u);
}

TEST(MemoryAdvice, ContentsAreKeptAroundAndInsideAdvisedRanges) {
    // Memory already written, then advised over every range of the table and over empty ones.
    std::vector<uint8_t> memory(10 * HUGE_PAGE);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 131 + (i >> 12));
    const std::vector<uint8_t> before = memory;
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory.data());
    uint8_t *boundary = memory.data() + (HUGE_PAGE - address % HUGE_PAGE) % HUGE_PAGE;
    for (const SpanCase &c : SPAN_CASES) advise_huge_pages(boundary + c.offset, c.bytes);
    advise_huge_pages(nullptr, 0);
    advise_huge_pages(memory.data() + 3, 0);
    EXPECT_TRUE(memory == before);
}

// Four formats with outputs of several MiB each, so that every output of the per-frame matrices
// holds whole huge pages wherever the allocator puts it.
struct LayoutCase {
    const char *name;
    FrameLayout layout;
};

std::vector<uint8_t *> allocate_outputs(const FrameLayout &layout, int64_t frames, bool advise) {
    std::vector<uint8_t *> outputs;
    for (int s = 0; s < layout.slot_count; ++s) {
        const size_t bytes = size_t(frames) * layout.slots[s].bytes_per_frame;
        uint8_t *data = static_cast<uint8_t *>(std::malloc(bytes));
        if (!data) std::abort();
        if (advise) advise_huge_pages(data, bytes);
        outputs.push_back(data);
    }
    return outputs;
}

TEST(MemoryAdvice, OutputsWrittenThroughAdvisedMemoryAreBitForBitTheSame) {
    const LayoutCase cases[] = {{"inertial N=4", inertial_layout(4)},
                                {"thermal N=64", thermal_layout(64)},
                                {"float", float_layout(0)},
                                {"record14", record14_layout(0)}};
    constexpr int64_t FRAMES = 200000;
    constexpr int64_t POOL = 4093;  // distinct frames, repeated with a prime period
    for (const LayoutCase &c : cases) {
        const size_t length = c.layout.frame_length;
        Bytes log;
        log.reserve(size_t(FRAMES) * length);
        std::vector<Bytes> pool;
        for (int64_t k = 0; k < POOL; ++k) pool.push_back(random_frame(length, uint32_t(k), true));
        for (int64_t k = 0; k < FRAMES; ++k)
            log.insert(log.end(), pool[k % POOL].begin(), pool[k % POOL].end());

        std::vector<uint8_t *> advised = allocate_outputs(c.layout, FRAMES, true);
        std::vector<uint8_t *> plain = allocate_outputs(c.layout, FRAMES, false);
        size_t advised_bytes = 0;
        for (int s = 0; s < c.layout.slot_count; ++s)
            advised_bytes += huge_page_span(reinterpret_cast<uintptr_t>(advised[s]),
                                            size_t(FRAMES) * c.layout.slots[s].bytes_per_frame)
                                 .bytes;
        ASSERT_GE(advised_bytes, 2 * HUGE_PAGE) << c.name << ": the case must reach advised memory";

        // Runs as long as the scanner hands on from a full read, each followed by a single frame.
        const int64_t run = int64_t(SCAN_READ_SIZE / length);
        int64_t turn = 0;
        for (int64_t first = 0; first < FRAMES;) {
            int64_t count = turn++ % 2 == 0 ? run : 1;
            if (count > FRAMES - first) count = FRAMES - first;
            const uint8_t *frames = log.data() + size_t(first) * length;
            store_frames(c.layout, advised.data(), frames, first, count);
            store_frames(c.layout, plain.data(), frames, first, count);
            first += count;
        }
        for (int s = 0; s < c.layout.slot_count; ++s) {
            const size_t bytes = size_t(FRAMES) * c.layout.slots[s].bytes_per_frame;
            EXPECT_EQ(std::memcmp(advised[s], plain[s], bytes), 0) << c.name << ", slot " << s;
            std::free(advised[s]);
            std::free(plain[s]);
        }
    }
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
using Stretch = std::pair<uintptr_t, uintptr_t>;  // [first, last)

// The stretches of [start, start + bytes) that /proc/self/smaps shows advised for huge pages
// ("hg" among a mapping's VmFlags), neighbours joined; false when smaps cannot be read.
bool advised_stretches(uintptr_t start, size_t bytes, std::vector<Stretch> *advised) {
    std::ifstream smaps("/proc/self/smaps");
    if (!smaps) return false;
    advised->clear();
    std::string line;
    uintptr_t low = 0, high = 0;
    while (std::getline(smaps, line)) {
        char *rest = nullptr;
        const unsigned long long from = std::strtoull(line.c_str(), &rest, 16);
        if (rest != line.c_str() && *rest == '-') {
            low = uintptr_t(from);
            high = uintptr_t(std::strtoull(rest + 1, nullptr, 16));
            continue;
        }
        if (line.compare(0, 8, "VmFlags:") != 0 || (line + " ").find(" hg ") == std::string::npos)
            continue;
        const uintptr_t first = low > start ? low : start;
        const uintptr_t last = high < start + bytes ? high : start + bytes;
        if (first >= last) continue;
        if (!advised->empty() && advised->back().second == first)
            advised->back().second = last;
        else
            advised->push_back({first, last});
    }
    return true;
}

// Whether advice given here shows in smaps: not where the kernel has no huge pages, nor under an
// emulator such as qemu-user, which accepts the call and passes nothing on.
bool kernel_shows_advice() {
    const size_t bytes = 2 * HUGE_PAGE;
    void *probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    std::vector<Stretch> advised;
    const bool shown = madvise(probe, bytes, MADV_HUGEPAGE) == 0 &&
                       advised_stretches(reinterpret_cast<uintptr_t>(probe), bytes, &advised) &&
                       !advised.empty();
    munmap(probe, bytes);
    return shown;
}

TEST(MemoryAdvice, TheKernelSeesOnlyTheWholeHugePagesAdvised) {
    if (!kernel_shows_advice()) GTEST_SKIP() << "advice does not show in this process's smaps";
    // A mapping of its own for each case, so that nothing else lies in it and no case inherits
    // another's advice.
    const size_t mapped = 10 * HUGE_PAGE;
    for (const SpanCase &c : SPAN_CASES) {
        void *memory =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
        const uintptr_t boundary = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        advise_huge_pages(reinterpret_cast<void *>(boundary + c.offset), c.bytes);
        std::vector<Stretch> advised;
        const bool read = advised_stretches(start, mapped, &advised);
        munmap(memory, mapped);
        if (!read) GTEST_SKIP() << "cannot read /proc/self/smaps";
        std::vector<Stretch> expected;
        if (c.advised_bytes != 0)
            expected.push_back(
                {boundary + c.advised_offset, boundary + c.advised_offset + c.advised_bytes});
        EXPECT_EQ(advised, expected) << c.offset << " + " << c.bytes;
    }
}
#endif

}  // namespace
