#include "io/GFileInfo.h"

#include "base/GString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class FileInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "telvora-info-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string root_;
};

TEST_F(FileInfoTest, ReadsTimesAndSizeOfFilesOnly)
{
    const std::string file = root_ + "/f.txt";
    std::ofstream(file, std::ios::binary) << "12345";
    GFileInfo info;
    ASSERT_TRUE(getFileInfo(stringFromUtf8(file).text(), &info));
    EXPECT_EQ(info.size, 5);
    EXPECT_GT(info.lastWriteTime, 0);
    EXPECT_TRUE(getFileInfo(stringFromUtf8(file).text(), nullptr));
    EXPECT_FALSE(getFileInfo(stringFromUtf8(root_).text(), &info)) << "a folder is no file";
    EXPECT_FALSE(getFileInfo(stringFromUtf8(root_ + "/missing").text(), nullptr));
    EXPECT_FALSE(getFileInfo(nullptr, &info));
}

TEST(FileInfo, LatestTimeIsTheLaterOfWriteAndCreation)
{
    GFileInfo info;
    info.creationTime = 20;
    info.lastWriteTime = 10;
    EXPECT_EQ(info.latestTime(), 20);
    info.lastWriteTime = 30;
    EXPECT_EQ(info.latestTime(), 30);
}

}  // namespace
