#include "io/GFileFunctions.h"

#include "platform/win32/CodePage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder that stands in for the user's home, configuration, data and temporary folders.
class FileFunctions : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root_.empty());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? old : "", old != nullptr});
        }
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        fs::create_directory(root_ + "/tmp");
        setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    }

    void TearDown() override
    {
        for (const Saved& s : saved_) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        // Tests may take the permissions away; the folder is removed afterwards.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    }

    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    GString widePath(const std::string& relative) const { return stringFromUtf8(path(relative)); }

    void writeFile(const std::string& relative, const std::string& text) const
    {
        std::ofstream(path(relative), std::ios::binary) << text;
    }

    testsupport::TempFolder folder_{"telvora-files"};
    const std::string root_{folder_.path()};

private:
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> saved_;
};

uint64_t ticks(const FILETIME& t) { return fileTimeToUInt64(t); }

}

TEST_F(FileFunctions, CreateDirectoryAcceptsOnlyFolders)
{
    GString dir = widePath("sub");
    EXPECT_TRUE(createDirectory(dir));
    EXPECT_TRUE(fs::is_directory(path("sub")));
    EXPECT_TRUE(dir.endsWith(L"sub/"));

    // Existing folder: true, and the trailing separator stays single.
    EXPECT_TRUE(createDirectory(dir));
    EXPECT_TRUE(dir.endsWith(L"sub/"));
    EXPECT_FALSE(dir.endsWith(L"//"));

    writeFile("file", "x");
    GString file = widePath("file");
    EXPECT_FALSE(createDirectory(file));

    GString missingParent = widePath("a/b");
    EXPECT_FALSE(createDirectory(missingParent));

    GString empty;
    EXPECT_FALSE(createDirectory(empty));
    EXPECT_FALSE(isDirectory(empty));

    GString backslashed = stringFromUtf8(root_);
    backslashed.append(L"\\sub");
    EXPECT_TRUE(isDirectory(backslashed));
    EXPECT_TRUE(backslashed.endsWith(L"\\sub/"));
    GString fileAsDir = widePath("file");
    EXPECT_FALSE(isDirectory(fileAsDir));
}

TEST_F(FileFunctions, MakePathBelowCreatesFoldersButNotTheFile)
{
    GString out;
    const GString root = widePath("cache");
    ASSERT_TRUE(makePathBelow(root.text(), L"/a/b/c.wrl", out));
    EXPECT_STREQ(out.text(), widePath("cache/a/b/c.wrl").text());
    EXPECT_TRUE(fs::is_directory(path("cache/a/b")));
    EXPECT_FALSE(fs::exists(path("cache/a/b/c.wrl")));

    ASSERT_TRUE(makePathBelow(root.text(), L"\\host\\x\\y.png", out));
    EXPECT_STREQ(out.text(), widePath("cache/host/x/y.png").text());
    EXPECT_TRUE(fs::is_directory(path("cache/host/x")));

    // A relative path that climbs out of the root is refused before anything is created.
    EXPECT_FALSE(makePathBelow(root.text(), L"a/../../escape/f", out));
    EXPECT_FALSE(makePathBelow(root.text(), L"..\\escape\\f", out));
    EXPECT_FALSE(fs::exists(path("escape")));

    // Dots inside names are fine.
    EXPECT_TRUE(makePathBelow(root.text(), L"a..b/..c/f", out));

    writeFile("blocker", "x");
    EXPECT_FALSE(makePathBelow(root.text(), stringFromUtf8("/x/" + std::string(300, 'n') + "/f").text(), out));
    EXPECT_FALSE(makePathBelow(widePath("blocker").text(), L"a/f", out));
}

TEST_F(FileFunctions, RemoveFileDeletesFilesOnly)
{
    writeFile("f.txt", "x");
    fs::create_directory(path("d"));
    EXPECT_TRUE(removeFile(widePath("f.txt").text()));
    EXPECT_FALSE(fs::exists(path("f.txt")));
    EXPECT_FALSE(removeFile(widePath("f.txt").text()));
    EXPECT_FALSE(removeFile(widePath("d").text()));
    EXPECT_TRUE(fs::is_directory(path("d")));
}

TEST_F(FileFunctions, AttributesAndErrors)
{
    writeFile("f.bin", "12345");
    fs::create_directory(path("d"));
    EXPECT_TRUE(isPlainFile(widePath("f.bin").text()));
    EXPECT_FALSE(isPlainFile(widePath("d").text()));
    EXPECT_FALSE(isPlainFile(widePath("missing").text()));
    EXPECT_FALSE(isPlainFile(nullptr));

    WIN32_FILE_ATTRIBUTE_DATA data{};
    uint32_t error = 0;
    GString text;
    ASSERT_TRUE(getFileAttributesWithError(widePath("f.bin").text(), &data, &error, &text));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    EXPECT_FALSE(getFileAttributesWithError(widePath("missing").text(), &data, &error, &text));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(text.text(), L"The system cannot find the file specified.");
}

TEST_F(FileFunctions, PlainFileWithError)
{
    writeFile("f.bin", "12345");
    fs::create_directory(path("d"));
    uint32_t error = 0;
    GString text;
    EXPECT_TRUE(isPlainFileWithError(widePath("f.bin").text(), &error, &text));
    EXPECT_FALSE(isPlainFileWithError(widePath("d").text(), &error, &text));
    EXPECT_EQ(error, 0u) << "a folder is read without error";
    EXPECT_FALSE(isPlainFileWithError(widePath("missing").text(), &error, &text));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(isPlainFileWithError(widePath("missing").text(), nullptr, nullptr));
}

TEST_F(FileFunctions, FormatMessageText)
{
    GString text;
    ASSERT_TRUE(formatMessageText(ERROR_FILE_NOT_FOUND, text, true));
    EXPECT_STREQ(text.text(), L"The system cannot find the file specified.");
    ASSERT_TRUE(formatMessageText(uint32_t(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), text, true));
    EXPECT_STREQ(text.text(), L"Access is denied.");
    ASSERT_TRUE(formatMessageText(uint32_t(E_FAIL), text, true));
    EXPECT_STREQ(text.text(), L"Unspecified error");
    EXPECT_FALSE(formatMessageText(99999, text, true));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(formatMessageText(ERROR_FILE_NOT_FOUND, text, false));
}

TEST_F(FileFunctions, CreationTimeIsStoredAndWriteTimeRenewed)
{
    writeFile("f", "x");
    // An old write time, so that the renewal shows.
    const FILETIME old = fileTimeFromUnix(1000000000);
    ASSERT_TRUE(setFileAccessAndWriteTimes(path("f").c_str(), &old, &old));

    WIN32_FILE_ATTRIBUTE_DATA data{};
    bool stored = true;
    ASSERT_TRUE(getFileAttributeData(path("f").c_str(), &data, nullptr, &stored));
    EXPECT_FALSE(stored);
    EXPECT_EQ(ticks(data.ftCreationTime), ticks(old));  // no creation time yet: the write time

    const int64_t timestamp = 1234567890123456;  // microseconds since 1970
    ASSERT_TRUE(setFileCreationTime(widePath("f").text(), timestamp));
    ASSERT_TRUE(getFileAttributeData(path("f").c_str(), &data, nullptr, &stored));
    EXPECT_TRUE(stored);
    EXPECT_EQ(ticks(data.ftCreationTime), uint64_t(timestamp * 10 + kFileTimeUnixEpoch));
    EXPECT_GT(ticks(data.ftLastWriteTime), ticks(old));
    EXPECT_GT(ticks(data.ftLastAccessTime), ticks(old));

    FILETIME creation{};
    ASSERT_TRUE(readCreationTimeAttribute(path("f").c_str(), &creation));
    EXPECT_EQ(ticks(creation), ticks(data.ftCreationTime));

    EXPECT_FALSE(setFileCreationTime(widePath("missing").text(), timestamp));
    EXPECT_FALSE(fs::exists(path("missing")));
    fs::create_directory(path("d"));
    EXPECT_FALSE(setFileCreationTime(widePath("d").text(), timestamp));
}

TEST_F(FileFunctions, SystemFolders)
{
    GString temp;
    ASSERT_TRUE(getTempPath(temp));
    EXPECT_STREQ(temp.text(), widePath("tmp/").text());

    GString current;
    ASSERT_TRUE(getCurrentDirectory(current));
    EXPECT_STREQ(current.text(), stringFromUtf8(fs::current_path().string()).text());

    GString local;
    EXPECT_TRUE(FAILED(getLocalAppDataLowPath(0, local)));
    ASSERT_EQ(getLocalAppDataLowPath(KF_FLAG_CREATE | KF_FLAG_NO_ALIAS, local), S_OK);
    EXPECT_STREQ(local.text(), widePath("data").text());
    EXPECT_TRUE(fs::is_directory(path("data")));
    EXPECT_EQ(getLocalAppDataLowPath(0, local), S_OK);
}

TEST_F(FileFunctions, SetFilePointer64)
{
    writeFile("f", "0123456789");
    const int fd = openExistingForUpdate(path("f").c_str());
    ASSERT_GE(fd, 0);
    int64_t position = -1;
    EXPECT_TRUE(setFilePointer64(fd, 4, FILE_BEGIN, &position));
    EXPECT_EQ(position, 4);
    EXPECT_TRUE(setFilePointer64(fd, 3, FILE_CURRENT, &position));
    EXPECT_EQ(position, 7);
    EXPECT_TRUE(setFilePointer64(fd, -2, FILE_END, &position));
    EXPECT_EQ(position, 8);
    EXPECT_FALSE(setFilePointer64(fd, -20, FILE_BEGIN, &position));
    EXPECT_FALSE(setFilePointer64(fd, 0, 7, &position));
    closeFileDescriptor(fd);
    EXPECT_FALSE(setFilePointer64(-1, 0, FILE_BEGIN));
}
