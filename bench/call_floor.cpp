// [a, b, c] = call_floor(reader, imuCount, frames, path)
//
// The least a whole reader call in Octave can cost: the same outputs as `reader` makes for
// `frames` accepted frames, made the way the readers make them, with the log at `path` read once,
// and no decoding. On the threads a read takes (imu_log_threads), it
//   1. first touches every byte of the outputs (large outputs are memory of ours, advised to take
//      huge pages, as the readers' are);
//   2. reads the whole log once with pread, in pieces the threads take in turn, into the outputs'
//      memory as bytes (the pieces go round the outputs when the log is the larger);
// then, on the calling thread, hands the large outputs to Octave as its own arrays over that
// memory, as the readers do (octave_arrays.h), and the small ones as arrays Octave copies. What a
// reader spends beyond this is its scan: the checks, the decoding and the stitch of its chunks.
// Octave only; Linux (and other POSIX systems) for pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bench/bench_mex.h"
#include "imu_log/memory_advice.h"
#include "imu_log/task_pool.h"
#include "matlab/binding/octave_arrays.h"
#include "matlab/binding/thread_setting.h"

using namespace imu_log;
using namespace imu_log::mex;

namespace {

constexpr const char *USAGE = "call_floor(reader, imuCount, frames, path)";
// Outputs this large are Octave's own arrays over memory of ours, as the readers' are.
constexpr size_t OWN_ARRAY_BYTES = size_t(4) << 20;
// A stretch of the outputs one task first touches.
constexpr size_t TOUCH_PIECE_BYTES = size_t(8) << 20;
// A stretch of the log one task reads: the readers' largest chunk.
constexpr size_t READ_PIECE_BYTES = size_t(2) << 20;

// A stretch of output memory: what a task touches, or where a piece of the log lands.
struct Window {
    uint8_t *data;
    size_t bytes;
};

std::vector<Window> windows_of(uint8_t *const data[], const size_t bytes[], int count,
                               size_t piece) {
    std::vector<Window> windows;
    for (int s = 0; s < count; ++s)
        for (size_t first = 0; first < bytes[s]; first += piece)
            windows.push_back(
                {data[s] + first, bytes[s] - first < piece ? bytes[s] - first : piece});
    return windows;
}

void touch_window(void *state, int64_t index) {
    const Window &window = (*static_cast<const std::vector<Window> *>(state))[size_t(index)];
    std::memset(window.data, 0x5A, window.bytes);
}

struct LogRead {
    int fd;
    int64_t size;
    const std::vector<Window> *windows;
    int error;  // the first errno a read met; written by any thread, read once all are done
};

// Piece `index` of the log, read into window index % windows (a window shorter than the piece
// takes it in turns).
void read_piece(void *state, int64_t index) {
    LogRead &read = *static_cast<LogRead *>(state);
    const Window &window = (*read.windows)[size_t(index) % read.windows->size()];
    int64_t offset = index * int64_t(READ_PIECE_BYTES);
    int64_t left = read.size - offset < int64_t(READ_PIECE_BYTES) ? read.size - offset
                                                                 : int64_t(READ_PIECE_BYTES);
    while (left > 0) {
        const size_t want = size_t(left) < window.bytes ? size_t(left) : window.bytes;
        const ssize_t got = pread(read.fd, window.data, want, off_t(offset));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            __atomic_store_n(&read.error, got < 0 ? errno : EIO, __ATOMIC_RELAXED);
            return;
        }
        offset += got;
        left -= got;
    }
}

// Steps 1 and 2 on `threads` threads; the errno of a failed open or read, else 0. Holds its
// buffers only inside, so that the host may raise once it has returned.
int touch_and_read(uint8_t *const data[], const size_t bytes[], int count, const char *path,
                   unsigned threads) {
    std::vector<Window> touch = windows_of(data, bytes, count, TOUCH_PIECE_BYTES);
    run_tasks(int64_t(touch.size()), threads, touch_window, &touch);

    std::vector<Window> land = windows_of(data, bytes, count, READ_PIECE_BYTES);
    std::vector<uint8_t> scratch;
    if (land.empty()) {
        scratch.resize(READ_PIECE_BYTES);
        land.push_back({scratch.data(), scratch.size()});
    }
    int error = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        error = errno;
    } else {
        LogRead read = {fd, int64_t(status.st_size), &land, 0};
        const int64_t piece = int64_t(READ_PIECE_BYTES);
        const int64_t pieces = (read.size + piece - 1) / piece;
        run_tasks(pieces, threads, read_piece, &read);
        error = read.error;
    }
    if (fd >= 0) close(fd);
    return error;
}

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nrhs != 4 || !mxIsChar(prhs[0]) || !mxIsChar(prhs[3])) mexErrMsgTxt(USAGE);
    const FrameLayout layout = layout_argument(nlhs, prhs[0], prhs[1], USAGE);
    const int64_t frames = int64_t(mxGetScalar(prhs[2]));
    char path[4096];
    mxGetString(prhs[3], path, sizeof path);
    const unsigned threads = threads_in_use();

    // The outputs, as the readers make them: large ones ours, small ones the host's.
    uint8_t *data[MAX_SLOTS] = {};
    size_t bytes[MAX_SLOTS] = {};
    mxArray *small[MAX_SLOTS] = {};
    const int count = layout.slot_count;
    for (int s = 0; s < count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        bytes[s] = size_t(frames) * slot.bytes_per_frame;
        if (bytes[s] >= OWN_ARRAY_BYTES) {
            data[s] = static_cast<uint8_t *>(octave_array_memory(bytes[s]));
            if (!data[s]) {
                for (int t = 0; t < s; ++t)
                    if (!small[t] && data[t]) free_octave_array_memory(data[t]);
                mexErrMsgTxt("call_floor: out of memory");
            }
            advise_huge_pages(data[s], bytes[s]);
        } else {
            small[s] = mxCreateUninitNumericMatrix(mwSize(slot.rows),
                                                   mwSize(slot_columns(slot, frames)),
                                                   class_id(slot.element_class), mxREAL);
            data[s] = static_cast<uint8_t *>(mxGetData(small[s]));
        }
    }

    const int error = touch_and_read(data, bytes, count, path, threads);

    for (int s = 0; s < count; ++s) {
        if (error) {
            if (!small[s]) free_octave_array_memory(data[s]);
            continue;
        }
        mxArray *out = small[s];
        if (!out) {
            const OutputSlot &slot = layout.slots[s];
            out = static_cast<mxArray *>(octave_owned_array(
                data[s], slot.rows, slot_columns(slot, frames), int(class_id(slot.element_class))));
            if (!out) mexErrMsgTxt("call_floor: Octave refused an output");
        }
        hand_back(nlhs, plhs, s, out);
    }
    if (error) mexErrMsgTxt(std::strerror(error));
}
