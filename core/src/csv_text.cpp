#include "imu_log/csv_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "imu_log/cpu_count.h"
#include "imu_log/task_pool.h"

namespace imu_log {

namespace {

// A table is cut into at most this many runs of rows, each a task, so that their lengths fit
// on the stack; runs have at least RUN_FEWEST_ROWS rows, so that a task is worth a thread.
constexpr int64_t MAX_RUNS = 1024;
constexpr int64_t RUN_FEWEST_ROWS = 256;

// Bytes of a cell's text, its separator left out: the longest of each kind ("-128",
// "-9223372036854775808", "-1.23456789e-308", "-2.2250738585072014e-308", or a fixed-point
// repr such as "-0.00012345678901234567").
constexpr int64_t CELL_TEXT[CSV_KIND_COUNT] = {4, 3, 6, 5, 11, 10, 20, 20, 16, 16, 24};

template <typename T>
T load(const unsigned char *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

char *put_unsigned(char *p, uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

char *put_signed(char *p, int64_t value) {
    if (value >= 0) return put_unsigned(p, static_cast<uint64_t>(value));
    *p++ = '-';
    // The magnitude in unsigned arithmetic: -INT64_MIN does not fit an int64_t.
    return put_unsigned(p, 0 - static_cast<uint64_t>(value));
}

// NaN and the infinities as Python writes them; false for a finite value.
bool put_special(char **p, double value) {
    const char *text = nullptr;
    if (std::isnan(value)) text = "nan";
    else if (std::isinf(value)) text = value < 0 ? "-inf" : "inf";
    if (text == nullptr) return false;
    const size_t n = std::strlen(text);
    std::memcpy(*p, text, n);
    *p += n;
    return true;
}

char *put_g9(char *p, double value) {
    if (put_special(&p, value)) return p;
    // to_chars with a precision is printf's %g in the C locale.
    return std::to_chars(p, p + CELL_TEXT[CSV_F64_G9], value, std::chars_format::general, 9).ptr;
}

// The shortest round-trip digits, as Python's repr lays them out: exponent form when the
// decimal point would stand more than 4 places before the first digit or more than 16 after
// it ("1e-05", "1.5e+16"), else fixed point with at least one digit after it ("3.0").
char *put_shortest(char *p, double value) {
    if (put_special(&p, value)) return p;
    char text[32];
    char *end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const char *e = static_cast<const char *>(std::memchr(text, 'e', end - text));
    int exponent = 0;
    for (const char *d = e + 2; d < end; ++d) exponent = exponent * 10 + (*d - '0');
    if (e[1] == '-') exponent = -exponent;
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= -4 || point > 16) {
        std::memcpy(p, text, end - text);  // to_chars's exponent form is repr's
        return p + (end - text);
    }
    const char *t = text;
    if (*t == '-') *p++ = *t++;
    char digits[20];
    int n = 0;
    for (; t < e; ++t) {
        if (*t != '.') digits[n++] = *t;
    }
    if (point <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int k = 0; k < -point; ++k) *p++ = '0';
        std::memcpy(p, digits, n);
        return p + n;
    }
    for (int k = 0; k < point; ++k) *p++ = k < n ? digits[k] : '0';
    *p++ = '.';
    if (point >= n) {
        *p++ = '0';
        return p;
    }
    std::memcpy(p, digits + point, n - point);
    return p + (n - point);
}

char *put_cell(char *p, CsvKind kind, const unsigned char *at) {
    switch (kind) {
        case CSV_I8: return put_signed(p, load<int8_t>(at));
        case CSV_U8: return put_unsigned(p, load<uint8_t>(at));
        case CSV_I16: return put_signed(p, load<int16_t>(at));
        case CSV_U16: return put_unsigned(p, load<uint16_t>(at));
        case CSV_I32: return put_signed(p, load<int32_t>(at));
        case CSV_U32: return put_unsigned(p, load<uint32_t>(at));
        case CSV_I64: return put_signed(p, load<int64_t>(at));
        case CSV_U64: return put_unsigned(p, load<uint64_t>(at));
        case CSV_F32_G9: return put_g9(p, load<float>(at));
        case CSV_F64_G9: return put_g9(p, load<double>(at));
        case CSV_F64_SHORTEST: return put_shortest(p, load<double>(at));
        case CSV_KIND_COUNT: break;
    }
    return p;
}

char *put_rows(const CsvBlock *blocks, int block_count, int64_t first, int64_t stop, char *p) {
    for (int64_t row = first; row < stop; ++row) {
        char *row_start = p;
        for (int b = 0; b < block_count; ++b) {
            const CsvBlock &block = blocks[b];
            const unsigned char *at = block.data + row * block.row_stride;
            for (int64_t c = 0; c < block.columns; ++c, at += block.column_stride) {
                p = put_cell(p, block.kind, at);
                *p++ = ',';
            }
        }
        if (p != row_start) p[-1] = '\n';
    }
    return p;
}

struct Runs {
    const CsvBlock *blocks;
    int block_count;
    int64_t rows;
    int64_t run_rows;
    int64_t row_bound;
    char *out;
    int64_t lengths[MAX_RUNS];
};

void format_run(void *state, int64_t index) {
    Runs *runs = static_cast<Runs *>(state);
    const int64_t first = index * runs->run_rows;
    const int64_t stop = first + runs->run_rows < runs->rows ? first + runs->run_rows : runs->rows;
    char *start = runs->out + first * runs->row_bound;
    runs->lengths[index] = put_rows(runs->blocks, runs->block_count, first, stop, start) - start;
}

}  // namespace

int64_t csv_cell_bound(CsvKind kind) {
    return kind >= 0 && kind < CSV_KIND_COUNT ? CELL_TEXT[kind] + 1 : 0;
}

int64_t csv_row_bound(const CsvBlock *blocks, int block_count) {
    int64_t bound = 0;
    for (int b = 0; b < block_count; ++b)
        bound += blocks[b].columns * csv_cell_bound(blocks[b].kind);
    return bound;
}

int64_t format_csv_rows(const CsvBlock *blocks, int block_count, int64_t rows, unsigned threads,
                        char *out, int64_t out_capacity) {
    const int64_t bound = csv_row_bound(blocks, block_count);
    if (rows < 0 || (bound > 0 && rows > out_capacity / bound)) return -1;
    if (rows == 0 || bound == 0) return 0;
    Runs work{};
    work.blocks = blocks;
    work.block_count = block_count;
    work.rows = rows;
    work.row_bound = bound;
    work.out = out;
    const int64_t wanted = (rows + MAX_RUNS - 1) / MAX_RUNS;
    work.run_rows = wanted > RUN_FEWEST_ROWS ? wanted : RUN_FEWEST_ROWS;
    const int64_t count = (rows + work.run_rows - 1) / work.run_rows;
    run_tasks(count, threads == 0 ? usable_cpu_count() : threads, format_run, &work);
    // Each run moved down to follow the one before: never past where it was written.
    int64_t length = work.lengths[0];
    for (int64_t k = 1; k < count; ++k) {
        std::memmove(out + length, out + k * work.run_rows * bound, work.lengths[k]);
        length += work.lengths[k];
    }
    return length;
}

}  // namespace imu_log
