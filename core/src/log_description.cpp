/*
 * Reads the JSON text lying beside a log, at the log's path plus DESCRIPTION_SUFFIX, and settles
 * which reader and IMU count it gives. read_described_layout loads the text and
 * parse_described_layout walks it once with a Cursor, which the helpers only move forward; the
 * first one to return false ends the parse. Strings are spans of the text, so the text must
 * outlive them. take_described_layout then fills in what the caller left open.
 */
#include "imu_log/log_description.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imu_log/log_file.h"

namespace imu_log {

namespace {

// A cursor over the text: every step checks `at < end` before it reads.
struct Cursor {
    const char *at;
    const char *end;
};

void skip_space(Cursor &c) {
    while (c.at < c.end && (*c.at == ' ' || *c.at == '\t' || *c.at == '\n' || *c.at == '\r'))
        ++c.at;
}

// A miss leaves the cursor on the unmatched character with the space before it skipped, so callers
// can try one character and then another, as the loops do with ',' and then the closing bracket.
bool take(Cursor &c, char wanted) {
    skip_space(c);
    if (c.at >= c.end || *c.at != wanted) return false;
    ++c.at;
    return true;
}

// A string's raw bytes between its quotes (escapes left as they are: the members this module
// reads hold none), the cursor after it.
bool string_span(Cursor &c, const char **begin, size_t *length) {
    if (!take(c, '"')) return false;
    const char *first = c.at;
    while (c.at < c.end && *c.at != '"') {
        // Stepping over the backslash first keeps an escaped quote from ending the string: a\"b
        // between quotes is one span of 4 raw bytes.
        if (*c.at == '\\') ++c.at;  // the escaped character, whatever it is, is not the end
        if (c.at < c.end) ++c.at;
    }
    if (c.at >= c.end) return false;
    *begin = first;
    *length = size_t(c.at - first);
    ++c.at;
    return true;
}

bool skip_value(Cursor &c, int depth);

// Called with the opening bracket already taken. After a comma another member must follow, so [1,]
// fails: skip_value finds no value at the ']'.
bool skip_members(Cursor &c, char close, int depth) {
    if (take(c, close)) return true;
    do {
        if (close == '}') {
            const char *key;
            size_t length;
            if (!string_span(c, &key, &length) || !take(c, ':')) return false;
        }
        if (!skip_value(c, depth + 1)) return false;
    } while (take(c, ','));
    return take(c, close);
}

// Any JSON value, nested at most 64 deep (a deeper one is refused rather than recursed into).
bool skip_value(Cursor &c, int depth) {
    if (depth > 64) return false;
    skip_space(c);
    if (c.at >= c.end) return false;
    const char *begin;
    size_t length;
    switch (*c.at) {
        case '"':
            return string_span(c, &begin, &length);
        case '{':
            ++c.at;
            return skip_members(c, '}', depth);
        case '[':
            ++c.at;
            return skip_members(c, ']', depth);
        default: {
            const char *first = c.at;
            while (c.at < c.end && std::strchr("+-.0123456789eEtruefalsn", *c.at)) ++c.at;
            return c.at > first;
        }
    }
}

// A number member's value, when it is a whole number written plainly; null gives -1.
bool whole_value(Cursor &c, long *value) {
    skip_space(c);
    if (c.end - c.at >= 4 && std::memcmp(c.at, "null", 4) == 0) {
        c.at += 4;
        *value = -1;
        return true;
    }
    long whole = 0;
    const char *first = c.at;
    // At most nine digits are taken, so `whole` stays at or below 999999999 and fits a 32-bit
    // long. A tenth digit is left for the check below to refuse.
    while (c.at < c.end && *c.at >= '0' && *c.at <= '9' && c.at - first < 9)
        whole = whole * 10 + (*c.at++ - '0');
    if (c.at == first) return false;
    // "2.0" is the whole number 2, as a writer of floats may give it.
    if (c.at < c.end && *c.at == '.') {
        ++c.at;
        while (c.at < c.end && *c.at == '0') ++c.at;
    }
    // What is left over tells a plain whole number from others: 2.5 stops at the 5 and 1e3 at the
    // e, and both are refused.
    if (c.at < c.end && std::strchr("0123456789.eE", *c.at)) return false;
    *value = whole;
    return true;
}

// The reasons passed in are string literals, so layout.reason needs no freeing and stays valid
// after the text is gone.
DescriptionStatus broken(DescribedLayout &layout, const char *reason) {
    layout.reason = reason;
    return DescriptionStatus::BROKEN;
}

}  // namespace

// The text needs no NUL at its end, since `size` bounds it. Members may come in any order and
// unknown ones are skipped, so what depends on several members is checked only after the closing
// brace. A repeated reader or imu_count replaces the earlier one.
DescriptionStatus parse_described_layout(const char *text, size_t size, DescribedLayout &layout) {
    layout = {nullptr, -1, nullptr};
    Cursor c = {text, text + size};
    bool marked = false;
    bool counted = false;
    long count = -1;
    if (!take(c, '{')) return broken(layout, "it is no JSON object");
    if (!take(c, '}')) {
        do {
            const char *key;
            size_t length;
            if (!string_span(c, &key, &length) || !take(c, ':'))
                return broken(layout, "it is no JSON object");
            // Lengths are compared first, so memcmp never reads past the key. Keys are matched as
            // raw bytes: one spelled with escapes counts as unknown.
            const auto is = [&](const char *name) {
                return length == std::strlen(name) && std::memcmp(key, name, length) == 0;
            };
            if (is("imu_log_description")) {
                long version = 0;
                if (!whole_value(c, &version) || version != 1)
                    return broken(layout, "its imu_log_description is not 1");
                marked = true;
            } else if (is("reader")) {
                const char *name;
                size_t name_length;
                char buffer[32];
                // Names of up to 31 bytes pass, which leaves room in the buffer for the NUL that
                // find_reader's argument gets.
                if (!string_span(c, &name, &name_length) || name_length >= sizeof buffer)
                    return broken(layout, "its reader is no reader's name");
                std::memcpy(buffer, name, name_length);
                buffer[name_length] = '\0';
                layout.reader = find_reader(buffer);
                if (!layout.reader) return broken(layout, "its reader is no reader's name");
            } else if (is("imu_count")) {
                if (!whole_value(c, &count) || count > 255)
                    return broken(layout, "its imu_count is no whole number from 0 to 255");
                // An imu_count of null leaves count at -1 and counts as not given, while 0 counts
                // as given.
                counted = count >= 0;
            } else if (!skip_value(c, 1)) {
                return broken(layout, "it is no JSON object");
            }
        } while (take(c, ','));
        if (!take(c, '}')) return broken(layout, "it is no JSON object");
    }
    skip_space(c);
    if (c.at != c.end) return broken(layout, "it is no JSON object");
    if (!marked) return broken(layout, "it has no imu_log_description: 1");
    if (!layout.reader) return broken(layout, "it names no reader");
    // The count must be there exactly when the reader takes one; a mismatch either way is refused,
    // with its own reason.
    if (layout.reader->takes_imu_count != counted)
        return broken(layout, layout.reader->takes_imu_count
                                  ? "its array reader has no imu_count"
                                  : "its reader takes no imu_count");
    layout.imu_count = int(count);
    return DescriptionStatus::DESCRIBED;
}

DescriptionStatus read_described_layout(const char *log_path, DescribedLayout &layout) {
    layout = {nullptr, -1, nullptr};
    const size_t length = std::strlen(log_path);
    const size_t suffix = std::strlen(DESCRIPTION_SUFFIX);
    char *name = static_cast<char *>(std::malloc(length + suffix + 1));
    if (!name) return broken(layout, "out of memory");
    std::memcpy(name, log_path, length);
    std::memcpy(name + length, DESCRIPTION_SUFFIX, suffix + 1);
    LogFile file = open_log(name);
    std::free(name);
    if (!file.file) return DescriptionStatus::ABSENT;
    DescriptionStatus status;
    // One byte more than the file should hold tells a file too large from one just so large.
    const size_t capacity =
        (file.size > 0 && size_t(file.size) < DESCRIPTION_MAX_BYTES ? size_t(file.size)
                                                                     : DESCRIPTION_MAX_BYTES) + 1;
    char *text = static_cast<char *>(std::malloc(capacity));
    if (!text) {
        status = broken(layout, "out of memory");
    } else {
        // The spare byte must stay unfilled. A file measured at 100 bytes gets a buffer of 101, so
        // reading 101 means it holds more than was measured, and it is refused rather than parsed
        // cut short.
        const size_t got = std::fread(text, 1, capacity, file.file);
        if (std::ferror(file.file))
            status = broken(layout, "it cannot be read");
        else if (got == capacity)
            status = broken(layout, "it is larger than a description");
        else
            status = parse_described_layout(text, got, layout);
        std::free(text);
    }
    close_log(file);
    return status;
}

bool take_described_layout(const ReaderEntry *given_reader, int given_count,
                           const DescribedLayout &described, const ReaderEntry **reader,
                           int *imu_count) {
    if (!described.reader) return false;
    // A reader the caller named is kept to: the description helps only when it names the same one
    // and just the count is missing. With no reader given, a given count still wins for an array
    // reader: 32 given against 64 described yields 32. On false the outputs are untouched.
    if (given_reader && (given_reader != described.reader || given_count >= 0 ||
                         !given_reader->takes_imu_count))
        return false;
    *reader = described.reader;
    *imu_count = given_count >= 0 && described.reader->takes_imu_count ? given_count
                                                                         : described.imu_count;
    return true;
}

}  // namespace imu_log
