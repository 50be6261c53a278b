/*
 * Checks the text that format_csv_rows writes for numbers held in raw memory. A CsvBlock describes
 * the memory by its start, the bytes from row to row, the bytes from column to column, the number
 * of columns and the kind of number. The caller sizes the buffer with csv_row_bound, and the
 * result is the number of bytes written or -1. The tests go from single cells to many rows split
 * over threads, then to a buffer that is too small.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imu_log/csv_text.h"

using namespace imu_log;

namespace {

// One cell of `kind` holding the bytes of `value`, as text.
template <typename T>
std::string cell(CsvKind kind, T value) {
    // The formatter reads bytes, so the value is copied as it is in memory. T must have the size
    // that kind stands for, or the formatter would read past the array or see only part of the
    // value.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof value);
    const CsvBlock block{bytes, int64_t(sizeof value), int64_t(sizeof value), 1, kind};
    std::vector<char> out(size_t(csv_row_bound(&block, 1)));
    const int64_t n = format_csv_rows(&block, 1, 1, 1, out.data(), int64_t(out.size()));
    return n < 1 ? "(failed)" : std::string(out.data(), size_t(n - 1));  // without its '\n'
}

// Building the float from its bits gives exactly the NaN payloads, subnormals and signed zeros
// that the cases name. Copying the bytes avoids reading one type through a pointer to another.
float float_of_bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(CsvText, IntegersAtTheirEnds) {
    EXPECT_EQ(cell(CSV_I8, int8_t(-128)), "-128");
    EXPECT_EQ(cell(CSV_U8, uint8_t(255)), "255");
    EXPECT_EQ(cell(CSV_I16, int16_t(-32768)), "-32768");
    EXPECT_EQ(cell(CSV_U16, uint16_t(65535)), "65535");
    EXPECT_EQ(cell(CSV_I32, std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(cell(CSV_U32, uint32_t(4294967295u)), "4294967295");
    EXPECT_EQ(cell(CSV_I64, std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(cell(CSV_I64, std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(cell(CSV_U64, std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(cell(CSV_I64, int64_t(0)), "0");
}

struct FloatCase {
    const char *name;
    uint32_t bits;
    const char *text;  // printf's %.9g, NaN of any sign "nan"
};

TEST(CsvText, Float32WithNineDigits) {
    // Nine significant digits are enough to tell any two float32 values apart, which is why a
    // tenth shows its rounding as 0.100000001.
    const FloatCase cases[] = {
        {"a tenth", 0x3DCCCCCDu, "0.100000001"},
        {"negative zero", 0x80000000u, "-0"},
        {"smallest subnormal", 0x00000001u, "1.40129846e-45"},
        {"largest", 0x7F7FFFFFu, "3.40282347e+38"},
        {"2^24 + 2, exactly", 0x4B800001u, "16777218"},
        {"a thousandth", 0x3A83126Fu, "0.00100000005"},
        {"infinity", 0x7F800000u, "inf"},
        {"minus infinity", 0xFF800000u, "-inf"},
        {"quiet NaN", 0x7FC00000u, "nan"},
        {"negative NaN with a payload", 0xFFC00123u, "nan"},
        {"signalling NaN", 0x7F800001u, "nan"},
    };
    for (const FloatCase &c : cases)
        EXPECT_EQ(cell(CSV_F32_G9, float_of_bits(c.bits)), c.text) << c.name;
}

struct ShortestCase {
    double value;
    const char *text;  // Python's repr
};

TEST(CsvText, Float64ShortestAsReprLaysItOut) {
    // The fewest digits that read back to the same double. A whole number keeps its .0, and the
    // layout turns to an exponent between 1e15 and 1e16 and between 1e-4 and 1e-5.
    const ShortestCase cases[] = {
        {0.0, "0.0"},       {-0.0, "-0.0"},          {3.0, "3.0"},
        {0.1, "0.1"},       {1.0 / 3, "0.3333333333333333"},
        {1e-4, "0.0001"},   {1e-5, "1e-05"},         {-2.5e-7, "-2.5e-07"},
        {1e15, "1000000000000000.0"},                {1e16, "1e+16"},
        {1.5e16, "1.5e+16"}, {123.456, "123.456"},   {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const ShortestCase &c : cases)
        EXPECT_EQ(cell(CSV_F64_SHORTEST, c.value), c.text) << c.text;
}

TEST(CsvText, RowsOfStridedBlocksAreTheSameOnEveryThreadCount) {
    // A column of int64 stamps and a block of 3 int16 values of which every other is taken
    // (a column stride of two values), over enough rows for many runs.
    const int64_t rows = 100000;
    std::vector<int64_t> stamps(rows);
    // Each row has six values, 12 bytes, of which those at 0, 2 and 4 are written. The others hold
    // random numbers too, so a wrong stride shows up in the text.
    std::vector<int16_t> values(size_t(rows) * 6);
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(5);
    for (auto &s : stamps) s = int64_t(random());
    for (auto &v : values) v = int16_t(random());
    const CsvBlock blocks[] = {
        {reinterpret_cast<const unsigned char *>(stamps.data()), 8, 8, 1, CSV_I64},
        {reinterpret_cast<const unsigned char *>(values.data()), 12, 4, 3, CSV_I16},
    };
    std::string wanted;
    for (int64_t r = 0; r < rows; ++r) {
        wanted += std::to_string(stamps[size_t(r)]);
        for (int c = 0; c < 3; ++c) wanted += "," + std::to_string(values[size_t(r * 6 + c * 2)]);
        wanted += "\n";
    }
    const int64_t capacity = rows * csv_row_bound(blocks, 2);
    std::vector<char> out(static_cast<size_t>(capacity));
    for (unsigned threads : {1u, 3u, 16u, 0u}) {
        const int64_t n = format_csv_rows(blocks, 2, rows, threads, out.data(), capacity);
        // A refusal returns -1, which as a size_t would be an enormous length. Turning it into 0
        // makes it a plain mismatch with the wanted text.
        EXPECT_EQ(std::string(out.data(), size_t(n > 0 ? n : 0)), wanted) << threads << " threads";
    }
}

TEST(CsvText, TooSmallABufferIsRefusedUntouched) {
    const int64_t stamps[] = {1, 2, 3};
    const CsvBlock block{reinterpret_cast<const unsigned char *>(stamps), 8, 8, 1, CSV_I64};
    // One byte short of the bound for three rows. The text itself needs only six bytes, so the
    // refusal must come from the bound, before anything is written.
    std::vector<char> out(size_t(3 * csv_row_bound(&block, 1) - 1), 'x');
    EXPECT_EQ(format_csv_rows(&block, 1, 3, 1, out.data(), int64_t(out.size())), -1);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(out.size(), 'x'));
    // No rows need no room, so a capacity of 0 is enough and the answer is 0 bytes, not a refusal.
    EXPECT_EQ(format_csv_rows(&block, 1, 0, 1, out.data(), 0), 0);
}

}  // namespace
