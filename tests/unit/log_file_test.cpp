#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framescan/log_file.h"
#include "test_support.h"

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
        std::remove(path.c_str());
    }
}

TEST(OpenLog, MissingFilesAndFoldersOpenNothing) {
    for (const char *path : {"/nonexistent/reader/log.bin", "", "/", "/tmp"}) {
        LogFile log = open_log(path);
        EXPECT_EQ(log.file, nullptr) << path;
        close_log(log);
    }
}

}  // namespace
