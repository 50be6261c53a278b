// Rows of numbers as CSV text: the exporters' table, formatted on threads.
//
// A table is a list of blocks, each some columns of one element type laid out in memory with a
// stride between rows and between columns (an output of one row per frame, a column of stamps).
// format_csv_rows writes `rows` lines, each the cells of every block's columns in block order
// separated by ',' and ended by '\n', into `out`, and returns the bytes written. The text of a
// number is exact and the same on every machine and locale:
//   - integers in decimal, a '-' before negative ones;
//   - CSV_F32_G9 / CSV_F64_G9: what printf's "%.9g" writes (9 significant digits tell every
//     float32 from its neighbours), except that every NaN is "nan", whatever its sign bit;
//     infinities are "inf" and "-inf";
//   - CSV_F64_SHORTEST: the shortest digits that read back as the same double, laid out as
//     Python's repr lays them out ("0.001", "1e-05", "1.5e+16", "3.0"), NaN "nan".
// `out_capacity` must hold rows * csv_row_bound(blocks, block_count) bytes, which no row
// overruns; with less, nothing is written and -1 is returned. Rows are cut into runs formatted
// on up to `threads` threads (0: every usable CPU), each into its own stretch of `out`, and
// moved together in order: the text is the same for every thread count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imu_log {

enum CsvKind : int {
    CSV_I8,
    CSV_U8,
    CSV_I16,
    CSV_U16,
    CSV_I32,
    CSV_U32,
    CSV_I64,
    CSV_U64,
    CSV_F32_G9,
    CSV_F64_G9,
    CSV_F64_SHORTEST,
    CSV_KIND_COUNT,
};

struct CsvBlock {
    const unsigned char *data;  // row 0, column 0
    int64_t row_stride;         // bytes from a row to the next
    int64_t column_stride;      // bytes from a column to the next
    int64_t columns;
    CsvKind kind;
};

// The most bytes one cell of `kind` takes, its ',' or '\n' after it included.
int64_t csv_cell_bound(CsvKind kind);

// The most bytes one row of the table takes; 0 for a table of no columns.
int64_t csv_row_bound(const CsvBlock *blocks, int block_count);

int64_t format_csv_rows(const CsvBlock *blocks, int block_count, int64_t rows, unsigned threads,
                        char *out, int64_t out_capacity);

}  // namespace imu_log
