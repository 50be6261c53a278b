#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "imu_log/log_file.h"
#include "test_support.h"

using namespace imu_log;

namespace {

TEST(OpenLog, MeasuresAnOpenedFile) {
    for (size_t size : {size_t(0), size_t(1), size_t(5000)}) {
        const std::string path = temp_file_with(Bytes(size, 0x5A));
        LogFile log = open_log(path.c_str());
        ASSERT_NE(log.file, nullptr);
        EXPECT_EQ(log.size, int64_t(size));
        close_log(log);
        EXPECT_EQ(log.file, nullptr);
        close_log(log);  // a second close does nothing
        remove_file(path);
    }
}

// Names beyond ASCII, as the readers pass them: UTF-8 (on Windows, whatever the code page).
TEST(OpenLog, OpensNamesBeyondAscii) {
    const char *names[] = {
        "caf\xC3\xA9.bin",                           // in most code pages
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.bin",  // in no Western one
        "\xF0\x9F\x98\x80 log.bin",                 // beyond 16 bits: a surrogate pair in UTF-16
    };
    for (const char *name : names) {
        const std::string path = temp_folder() + "/reader_test_" + name;
        FILE *file = open_file(path, "wb");
        ASSERT_NE(file, nullptr) << path;
        ASSERT_EQ(std::fwrite("\xAA\x01\x00\xAB", 1, 4, file), 4u);
        std::fclose(file);
        LogFile log = open_log(path.c_str());
        EXPECT_NE(log.file, nullptr) << path;
        EXPECT_EQ(log.size, 4) << path;
        close_log(log);
        EXPECT_TRUE(remove_file(path)) << path;
    }
}

TEST(OpenLog, MissingFilesAndFoldersOpenNothing) {
    const std::string folder = temp_folder();
    for (const char *path : {"/nonexistent/reader/log.bin", "", "/", "/tmp", folder.c_str()}) {
        LogFile log = open_log(path);
        EXPECT_EQ(log.file, nullptr) << path;
        close_log(log);
    }
}

#if !defined(_WIN32)
// What is not a regular file is refused, and at once: a named pipe with no writer, which an
// ordinary open waits on for ever (the test would hang), and devices. names_stream tells these
// from the rest that does not open.
TEST(OpenLog, PipesAndDevicesAreRefusedAtOnce) {
    const std::string pipe = temp_folder() + "/open_log_test.pipe";
    ::unlink(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string regular = temp_file_with(Bytes(10, 0xAA));
    const struct {
        std::string path;
        bool opens;
        bool stream;
    } cases[] = {
        {pipe, false, true},          {"/dev/null", false, true}, {"/dev/zero", false, true},
        {regular, true, false},       {temp_folder(), false, false},
        {"/nonexistent/log.bin", false, false},
    };
    for (const auto &c : cases) {
        LogFile log = open_log(c.path.c_str());
        EXPECT_EQ(log.file != nullptr, c.opens) << c.path;
        close_log(log);
        EXPECT_EQ(names_stream(c.path.c_str()), c.stream) << c.path;
    }
    remove_file(regular);
    ::unlink(pipe.c_str());
}
#endif

}  // namespace
