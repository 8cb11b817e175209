#include "io/GArchive.h"

#include "platform/win32/FileTimes.h"
#include "platform/posix/PosixFile.h"

#include "StreamTestSupport.h"
#include "support/RecordingReporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace streamtest;
namespace fs = std::filesystem;

namespace {

std::set<std::string> treeBelow(const std::string& root)
{
    std::set<std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(item.path(), root).string());
    return out;
}

Bytes concat2(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using testsupport::Level;
using testsupport::RecordingReporter;

// Whether some error holds the UTF-8 text.
bool mentions(const RecordingReporter& reporter, const std::string& text)
{
    return reporter.saw(Level::Error, utf8ToStdWide(text));
}

}

TEST(UnzipToFolder, ExtractsOnlyEntriesThatStayInsideTheFolder)
{
    TempFolder dir;
    const std::string stray = "telvora-stray-" + fs::path(dir.path()).filename().string();
    writeZip(dir.file("pack.zip"), {
                                       {"world.wrl", "#VRML V2.0 utf8\n"},
                                       {"../" + stray, "up"},
                                       {"/tmp/" + stray, "absolute"},
                                       {"\\" + stray, "absolute"},
                                       {"..\\" + stray, "up"},
                                       {"C:/" + stray, "drive"},
                                       {"c:" + stray, "drive"},
                                       {"textures/../../" + stray, "up"},
                                       {"textures/wood/grain.png", "png"},
                                       {"sounds\\ding.wav", "wav"},
                                       {"empty/", ""},
                                       {"..", ""},
                                       {"notes..txt", "dots inside a name are fine"},
                                   });
    RecordingReporter reporter;
    EXPECT_EQ(unzipToFolder(dir.wide("pack.zip").c_str(), dir.wide("out").c_str(), &reporter), 0);

    const std::string out = dir.file("out");
    EXPECT_EQ(textOf(readFile(out + "/world.wrl")), "#VRML V2.0 utf8\n");
    EXPECT_EQ(textOf(readFile(out + "/textures/wood/grain.png")), "png");
    EXPECT_EQ(textOf(readFile(out + "/sounds/ding.wav")), "wav");
    EXPECT_TRUE(fs::is_directory(out + "/empty"));
    EXPECT_EQ(treeBelow(out), (std::set<std::string>{"world.wrl", "textures", "textures/wood",
                                                     "textures/wood/grain.png", "sounds", "sounds/ding.wav",
                                                     "empty", "notes..txt"}));
    // Nothing beside the folder, above it, or at an absolute place.
    EXPECT_EQ(treeBelow(dir.path()).count(stray), 0u);
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / stray));
    EXPECT_FALSE(fs::exists("/tmp/" + stray));
    EXPECT_FALSE(fs::exists("/" + stray));
    EXPECT_TRUE(reporter.errors().empty());
}

TEST(UnzipToFolder, AnEntryIsNotWrittenThroughALink)
{
    TempFolder dir;
    writeFile(dir.file("outside.txt"), bytesOf("keep"));
    fs::create_directory(dir.file("out"));
    fs::create_symlink(dir.file("outside.txt"), dir.file("out/link.txt"));
    writeZip(dir.file("pack.zip"), {{"link.txt", "overwritten"}, {"after.txt", "after"}});
    EXPECT_EQ(unzipToFolder(dir.wide("pack.zip").c_str(), dir.wide("out").c_str(), nullptr), 0);
    EXPECT_EQ(textOf(readFile(dir.file("outside.txt"))), "keep");
    EXPECT_EQ(textOf(readFile(dir.file("out/after.txt"))), "after");
}

TEST(UnzipToFolder, SecondExtractionOnlyTouchesTheWriteTime)
{
    TempFolder dir;
    writeZip(dir.file("pack.zip"), {{"a/b/world.wrl", "#VRML V2.0 utf8\n"}});
    const std::wstring archive = dir.wide("pack.zip");
    const std::wstring folder = dir.wide("out/");
    ASSERT_EQ(unzipToFolder(archive.c_str(), folder.c_str(), nullptr), 0);
    const std::string file = dir.file("out/a/b/world.wrl");
    ASSERT_EQ(textOf(readFile(file)), "#VRML V2.0 utf8\n");

    FILETIME created{};
    if (!readCreationTimeAttribute(file.c_str(), &created))
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 2;
    local.tm_hour = 10;
    local.tm_min = 30;
    local.tm_sec = 14;
    local.tm_isdst = -1;
    EXPECT_EQ(fileTimeToUInt64(created), fileTimeToUInt64(fileTimeFromUnix(std::mktime(&local))));

    // Mark the copy so a rewrite would show, and age its write time.
    writeFile(file, bytesOf("edited"));
    ASSERT_TRUE(writeCreationTimeAttribute(file.c_str(), created));
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(file, old);

    ASSERT_EQ(unzipToFolder(archive.c_str(), folder.c_str(), nullptr), 0);
    EXPECT_EQ(textOf(readFile(file)), "edited");
    EXPECT_GT(fs::last_write_time(file), old + std::chrono::hours(24));

    // A copy whose creation time differs is extracted again.
    FILETIME other = fileTimeFromUnix(0);
    ASSERT_TRUE(writeCreationTimeAttribute(file.c_str(), other));
    ASSERT_EQ(unzipToFolder(archive.c_str(), folder.c_str(), nullptr), 0);
    EXPECT_EQ(textOf(readFile(file)), "#VRML V2.0 utf8\n");
}

TEST(UnzipToFolder, FailuresAreReported)
{
    TempFolder dir;
    RecordingReporter reporter;
    EXPECT_EQ(unzipToFolder(dir.wide("missing.zip").c_str(), dir.wide("out").c_str(), &reporter), -1);
    EXPECT_TRUE(mentions(reporter, "unzip OpenError for " + dir.file("missing.zip") + " \n"));

    writeZip(dir.file("pack.zip"), {{"a.txt", "a"}});
    writeFile(dir.file("file"), bytesOf("not a folder"));
    EXPECT_EQ(unzipToFolder(dir.wide("pack.zip").c_str(), dir.wide("file/out").c_str(), &reporter), -2);
    EXPECT_TRUE(mentions(reporter, "Error changing into " + dir.file("file/out") +
                                              ", aborting with unzip file " + dir.file("pack.zip")));

    writeFile(dir.file("junk.zip"), bytesOf("PK\x03\x04 but nothing else"));
    EXPECT_EQ(unzipToFolder(dir.wide("junk.zip").c_str(), dir.wide("out").c_str(), &reporter), -1);
}

TEST(GunzipFile, DecompressesIntoTheTarget)
{
    TempFolder dir;
    const Bytes text = pseudoRandomBytes(100000, 7);
    writeFile(dir.file("world.wrz"), concat2(gzipMember(text), gzipOf("tail")));
    RecordingReporter reporter;
    EXPECT_EQ(gunzipFile(dir.wide("world.wrz").c_str(), dir.wide("world.wrl").c_str(), &reporter), 0);
    Bytes expected = text;
    const Bytes tail = bytesOf("tail");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(readFile(dir.file("world.wrl")), expected);
    EXPECT_TRUE(reporter.errors().empty());
    EXPECT_EQ(treeBelow(dir.path()), (std::set<std::string>{"world.wrz", "world.wrl"}));
}

TEST(GunzipFile, FailuresLeaveNoPartialTarget)
{
    TempFolder dir;
    RecordingReporter reporter;
    writeFile(dir.file("world.wrz"), gzipOf("#VRML V2.0 utf8\n"));

    EXPECT_EQ(gunzipFile(dir.wide("missing.wrz").c_str(), dir.wide("out.wrl").c_str(), &reporter), -1);
    EXPECT_TRUE(mentions(reporter, "gzip uncompress: can't gzopen " + dir.file("missing.wrz")));

    EXPECT_EQ(gunzipFile(dir.wide("world.wrz").c_str(), dir.wide("no/such/out.wrl").c_str(), &reporter), -3);
    EXPECT_TRUE(mentions(reporter, "gzip OpenError for " + dir.file("no/such/out.wrl") + " \n" +
                                              errnoText(ENOENT)));

    // A corrupt archive fails and an existing target keeps its content; no temporary file stays behind.
    Bytes bad = gzipMember(pseudoRandomBytes(50000, 2));
    bad[bad.size() - 6] ^= 0x40;  // stored CRC
    writeFile(dir.file("bad.wrz"), bad);
    writeFile(dir.file("out.wrl"), bytesOf("previous"));
    reporter.clear();
    EXPECT_EQ(gunzipFile(dir.wide("bad.wrz").c_str(), dir.wide("out.wrl").c_str(), &reporter), -1);
    EXPECT_TRUE(mentions(reporter, "Unzip-Error: "));
    EXPECT_EQ(textOf(readFile(dir.file("out.wrl"))), "previous");

    // Cut short: zlib reports it at close, which counts as a failure without a message.
    const Bytes whole = gzipMember(pseudoRandomBytes(50000, 3));
    writeFile(dir.file("cut.wrz"), Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    EXPECT_EQ(gunzipFile(dir.wide("cut.wrz").c_str(), dir.wide("out.wrl").c_str(), &reporter), -1);
    EXPECT_EQ(textOf(readFile(dir.file("out.wrl"))), "previous");

    EXPECT_EQ(treeBelow(dir.path()), (std::set<std::string>{"world.wrz", "bad.wrz", "cut.wrz", "out.wrl"}));
}
