// MATLAB's names, UTF-16 code units, as the UTF-8 names open_log takes: every kind of character
// byte for byte, names that have no UTF-8 form, and the room the gateway gives them.
#include "imu_log/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imu_log;

namespace {

struct NameCase {
    const char *what;
    std::u16string units;
    const char *utf8;  // null: the name has no UTF-8 form
};

const NameCase NAME_CASES[] = {
    {"ASCII", u"log_01.bin", "log_01.bin"},
    {"empty", u"", ""},
    {"two bytes", u"caf\u00E9", "caf\xC3\xA9"},
    {"last of two bytes", u"\u07FF", "\xDF\xBF"},
    {"three bytes", u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"last of 16 bits", u"\uFFFF", "\xEF\xBF\xBF"},
    {"a surrogate pair", u"\U0001F600.bin", "\xF0\x9F\x98\x80.bin"},
    {"the last character", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"Windows path", u"C:\\Users\\J\u00F6rg\\log.bin", "C:\\Users\\J\xC3\xB6rg\\log.bin"},
    {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), nullptr},
    {"high surrogate before a letter", std::u16string(1, char16_t(0xD83D)) + u"a", nullptr},
    {"two high surrogates", std::u16string{char16_t(0xD83D), char16_t(0xD83D)}, nullptr},
    {"low surrogate alone", std::u16string(u"a") + char16_t(0xDE00) + u"b", nullptr},
    {"pair in the wrong order", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, nullptr},
};

TEST(FileName, Utf16BecomesUtf8) {
    for (const NameCase &c : NAME_CASES) {
        // The gateway's room: four bytes per unit and the NUL.
        std::vector<char> out(c.units.size() * 4 + 1, '#');
        const size_t written =
            utf8_from_utf16(c.units.data(), c.units.size(), out.data(), out.size());
        if (!c.utf8) {
            EXPECT_EQ(written, NO_UTF8_NAME) << c.what;
            continue;
        }
        ASSERT_EQ(written, std::string(c.utf8).size()) << c.what;
        EXPECT_EQ(std::string(out.data(), written), c.utf8) << c.what;
        EXPECT_EQ(out[written], '\0') << c.what;
    }
}

TEST(FileName, NeverCutShort) {
    for (const NameCase &c : NAME_CASES) {
        if (!c.utf8) continue;
        const size_t needed = std::string(c.utf8).size() + 1;
        std::vector<char> out(needed + 8, '#');
        EXPECT_EQ(utf8_from_utf16(c.units.data(), c.units.size(), out.data(), needed), needed - 1)
            << c.what;
        for (size_t room = 0; room < needed; ++room)
            EXPECT_EQ(utf8_from_utf16(c.units.data(), c.units.size(), out.data(), room),
                      NO_UTF8_NAME)
                << c.what << " in " << room << " bytes";
        EXPECT_EQ(out[needed], '#') << c.what << ": nothing written past the room given";
    }
}

TEST(FileName, NulUnitsAreConvertedLikeOthers) {
    // The gateway refuses names holding NUL before converting; the converter does not judge.
    const std::u16string units = {u'a', 0, u'b'};
    char out[13];
    ASSERT_EQ(utf8_from_utf16(units.data(), units.size(), out, sizeof out), 3u);
    EXPECT_EQ(std::string(out, 3), std::string("a\0b", 3));
}

}  // namespace
