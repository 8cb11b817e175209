#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GMemoryStreams.h"
#include "platform/win32/CodePage.h"

#include "StreamTestSupport.h"
#include "support/FolderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace streamtest;

namespace {

namespace fs = std::filesystem;

// The fresh folder's "in" subfolder is allowed as a local root.
class GFileLocalCopy : public foldertest::CacheFolderTest {
protected:
    GFileLocalCopy() : CacheFolderTest("telvora-copy") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CacheFolderTest::SetUp());
        addAllowedLocalRoot(utf8ToStdWide(base_ + "/in").c_str());
        fs::create_directories(path("in"));
    }
};

std::wstring text(const GString& s) { return s.text(); }

std::string fileName(const GString& path) { return fs::path(stdWideToUtf8(text(path))).filename().string(); }

// Makes the local copy of an archive the way the load sequence does and picks the file to load.
int32_t extractAndOpen(GFile& file, const std::wstring& archive, int32_t& type)
{
    GString content;
    int32_t kind = 0;
    type = 0;
    EXPECT_EQ(file.makeLocalCopy(archive.c_str(), content, kind, type), 0);
    file.contentName = content;
    file.archive = 1;
    file.archiveFolder = content;
    return file.openArchiveIndex(type);
}

}  // namespace

TEST_F(GFileLocalCopy, ClassifyNameDecidesCompressionAndType)
{
    struct Case {
        const wchar_t* name;
        uint8_t compressed;
        int32_t type;
        const wchar_t* content;
        const wchar_t* extension;
    };
    const Case cases[] = {
        {L"/w/a.wrl.gz", 1, fileTypeCode(GFileType::Vrml), L"/w/a.wrl.gz", L"gz"},
        {L"/w/a.png.GZ", 1, fileTypeCode(GFileType::Png), L"/w/a.png", L"gz"},
        {L"/w/a.gz", 1, 0, L"/w/a.gz", L"gz"},
        {L"/w/a.wrz", 1, 0, L"/w/a.wrz", L"wrz"},
        {L"/w/a.png", 0, 0, L"/w/a.png", L"png"},
    };
    for (const Case& c : cases) {
        GFileHolder file(new GFile);
        EXPECT_EQ(file->classifyName(c.name), 0);
        EXPECT_EQ(file->compressed, c.compressed) << stdWideToUtf8(c.name);
        EXPECT_EQ(file->type, c.type) << stdWideToUtf8(c.name);
        EXPECT_EQ(text(file->contentName), c.content);
        EXPECT_EQ(text(file->detectionExtension), c.extension);
    }

    // A '.' before a '_' is no extension: the compressed flag stays as it was.
    GFileHolder file(new GFile);
    file->compressed = 1;
    file->classifyName(L"/w/a.wrl_x=1");
    EXPECT_EQ(file->compressed, 1);
    EXPECT_TRUE(file->detectionExtension.isEmpty());

    // An archive takes the type of its URL.
    GFileHolder archive(new GFile);
    archive->url = L"http://h/a.kmz";
    archive->classifyName(L"/c/h/a.kmz");
    EXPECT_EQ(archive->type, fileTypeCode(GFileType::Kmz));
    EXPECT_EQ(archive->compressed, 1);
}

TEST_F(GFileLocalCopy, GzipDataWithoutExtensionIsDecompressedBesideTheCache)
{
    writeFile(path("in/world"), gzipOf("#VRML V2.0 utf8\nShape {}\n"));
    writeFile(path("in/plain"), bytesOf("#VRML V2.0 utf8\n# long enough to sniff\n"));
    GFileHolder file(new GFile);

    GString content;
    int32_t kind = 0;
    int32_t type = 0;
    EXPECT_EQ(file->makeLocalCopy(wide("in/plain").c_str(), content, kind, type), 0);
    EXPECT_EQ(type, fileTypeCode(GFileType::Vrml));
    EXPECT_TRUE(content.isEmpty());

    EXPECT_EQ(file->makeLocalCopy(wide("in/world").c_str(), content, kind, type), 0);
    EXPECT_EQ(kind, kLocalCopyCacheFile);
    EXPECT_TRUE(wideStartsWith(content.text(), cacheRoot().c_str()));
    EXPECT_NE(text(content).find(L"world"), std::wstring::npos);
    EXPECT_EQ(textOf(readFile(stdWideToUtf8(text(content)))), "#VRML V2.0 utf8\nShape {}\n");
}

// A session's compressed file is unpacked into that session's folder, which no other session opens and
// which goes with the session.
TEST_F(GFileLocalCopy, ASessionsFileIsUnpackedInsideItsFolder)
{
    const GString folder = FileCache::sessionFolder(GString(L"s-1"));
    ASSERT_FALSE(folder.isEmpty());
    const std::string source = stdWideToUtf8(text(folder)) + "h/world";
    fs::create_directories(fs::path(source).parent_path());
    writeFile(source, gzipOf("#VRML V2.0 utf8\nShape {}\n"));
    GFileHolder file(new GFile);
    file->setSessionHandle(std::make_shared<GSessionHandle>(nullptr, nullptr, folder));
    GString content;
    int32_t kind = 0;
    int32_t type = 0;
    EXPECT_EQ(file->makeLocalCopy(utf8ToStdWide(source).c_str(), content, kind, type), 0);
    EXPECT_TRUE(wideStartsWith(content.text(), folder.text())) << stdWideToUtf8(text(content));
    EXPECT_EQ(textOf(readFile(stdWideToUtf8(text(content)))), "#VRML V2.0 utf8\nShape {}\n");
    GFileHolder other(new GFile);
    const GString otherFolder = FileCache::sessionFolder(GString(L"s-2"));
    other->setSessionHandle(std::make_shared<GSessionHandle>(nullptr, nullptr, otherFolder));
    EXPECT_FALSE(other->mayOpen(content.text()));
}

TEST_F(GFileLocalCopy, CompressedCopyGoesToTheTemporaryFolderWithoutACache)
{
    writeFile(path("in/a.png.gz"), gzipOf("not really a png"));
    ASSERT_FALSE(FileCache::setCacheFolder(L""));
    GFileHolder file(new GFile);
    GString content;
    int32_t kind = 0;
    int32_t type = 0;
    EXPECT_EQ(file->makeLocalCopy(wide("in/a.png.gz").c_str(), content, kind, type), 0);
    EXPECT_EQ(kind, kLocalCopyTempFile);
    EXPECT_TRUE(wideStartsWith(content.text(), utf8ToStdWide(base_ + "/").c_str()));
    EXPECT_EQ(textOf(readFile(stdWideToUtf8(text(content)))), "not really a png");
    // The file may open its own temporary copy although the folder is no allowed root.
    EXPECT_FALSE(mayOpenLocalPath(content.text()));
    EXPECT_TRUE(file->mayOpen(content.text()));
}

TEST_F(GFileLocalCopy, SourcesOutsideTheAllowedRootsAreNotCopied)
{
    writeFile(path("outside.gz"), gzipOf("secret"));
    GFileHolder file(new GFile);
    GString content;
    int32_t kind = 0;
    int32_t type = 0;
    EXPECT_EQ(file->makeLocalCopy(wide("outside.gz").c_str(), content, kind, type), -1);
    EXPECT_EQ(file->makeLocalCopy(wide("in/../outside.gz").c_str(), content, kind, type), -1);
    EXPECT_TRUE(content.isEmpty());
}

TEST_F(GFileLocalCopy, ZipOpensItsIndexFirstAndX3dbBeforeX3d)
{
    struct Case {
        std::vector<Entry> entries;
        const wchar_t* fragment;
        std::string opened;
    };
    const Case cases[] = {
        {{{"other.wrl", "#VRML V2.0 utf8\n"}, {"index.wrl", "#VRML V2.0 utf8\n"}}, L"", "index.wrl"},
        {{{"b.x3d", "<X3D/>"}, {"a.x3db", "x3db"}}, L"", "a.x3db"},
        {{{"one.wrl", "#VRML V2.0 utf8\n"}, {"two.wrl", "#VRML V2.0 utf8\n"}}, L"two.wrl", "two.wrl"},
        {{{"index.wrl", "#VRML V2.0 utf8\n"}}, L"vp", "index.wrl"},  // a viewpoint, no entry
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = "in/z" + std::to_string(n++);
        fs::create_directories(path(dir));
        writeZip(path(dir + "/w.zip"), c.entries);
        GFileHolder file(new GFile);
        file->setUrl(wide(dir + "/w.zip").c_str());
        file->fragment = c.fragment;
        int32_t type = 0;
        ASSERT_EQ(extractAndOpen(*file, wide(dir + "/w.zip"), type), 1);
        EXPECT_EQ(type, fileTypeCode(GFileType::Zip));
        EXPECT_EQ(fileName(file->localPath), c.opened);
        EXPECT_EQ(file->localCopyValid, 1);
        EXPECT_TRUE(file->fragment.isEmpty());
        EXPECT_TRUE(file->url.isEmpty());
        EXPECT_TRUE(wideStartsWith(file->localPath.text(), file->archiveFolder.text()));
        EXPECT_TRUE(file->mayOpen(file->localPath.text()));
    }
}

TEST_F(GFileLocalCopy, ZipWithoutAnIndexNameFails)
{
    writeZip(path("in/w.zip"), {{"readme.txt", "nothing to show"}});
    GFileHolder file(new GFile);
    file->setUrl(wide("in/w.zip").c_str());
    int32_t type = 0;
    EXPECT_EQ(extractAndOpen(*file, wide("in/w.zip"), type), -1);
    EXPECT_EQ(file->openArchiveIndex(fileTypeCode(GFileType::Png)), 0);
}

TEST_F(GFileLocalCopy, KmzOpensTheFragmentElseTheFirstKml)
{
    writeZip(path("in/a.kmz"), {{"b.kml", "<kml/>"}, {"a.kml", "<kml/>"}, {"c.dae", "<COLLADA/>"}});
    for (const auto& [fragment, opened] : {std::pair{L"c.dae", "c.dae"}, std::pair{L"", "a.kml"}}) {
        GFileHolder file(new GFile);
        file->setUrl(wide("in/a.kmz").c_str());
        file->fragment = fragment;
        int32_t type = 0;
        ASSERT_EQ(extractAndOpen(*file, wide("in/a.kmz"), type), 1);
        EXPECT_EQ(type, fileTypeCode(GFileType::Kmz));
        EXPECT_EQ(fileName(file->localPath), opened);
        EXPECT_TRUE(file->remoteBaseUrl.isEmpty());
    }
}

TEST_F(GFileLocalCopy, FindFileInFolderMatchesPatternsAndPlainNames)
{
    fs::create_directories(path("in/f/sub.wrl"));
    writeFile(path("in/f/B.WRL"), bytesOf("x"));
    writeFile(path("in/f/c.wrl"), bytesOf("x"));
    GString out;
    EXPECT_TRUE(findFileInFolder(L"*.wrl", wide("in/f").c_str(), out));
    EXPECT_EQ(text(out), wide("in/f/B.WRL"));
    EXPECT_TRUE(findFileInFolder(L"c.wrl", wide("in/f/").c_str(), out));
    EXPECT_EQ(text(out), wide("in/f/c.wrl"));
    EXPECT_FALSE(findFileInFolder(L"d.wrl", wide("in/f/").c_str(), out));
    EXPECT_FALSE(findFileInFolder(L"*.x3d", wide("in/f/").c_str(), out));
    EXPECT_FALSE(findFileInFolder(L"sub.wrl", wide("in/f/").c_str(), out));
}

TEST_F(GFileLocalCopy, UrlFileWithUrlAndMissingFileKeepsTheCacheName)
{
    writeFile(path("in/a.url"), bytesOf("title\tA world\r\nurl http://h/a.wrl\r\nfile " + path("in/missing.wrl") +
                                        "\r\nsize 1234\r\nlastModified 99\r\nend\r\ncontentType ignored\r\n"));
    GFileHolder file(new GFile);
    file->local = 0;
    EXPECT_EQ(readUrlFile(*file, wide("in/a.url").c_str()), 1);
    EXPECT_EQ(text(file->url), L"http://h/a.wrl");
    EXPECT_EQ(text(file->localPath), cacheRoot() + L"h/a.wrl");
    EXPECT_EQ(text(file->cacheFileName), text(file->localPath));
    EXPECT_EQ(file->local, 0);
    EXPECT_EQ(file->size, 1234);
    EXPECT_EQ(file->lastModified, 99);
    EXPECT_TRUE(file->contentType.isEmpty());
    EXPECT_TRUE(file->title.isEmpty());  // set before the url line, which starts a new name
}

TEST_F(GFileLocalCopy, UrlFileLinesThatNameLocalFiles)
{
    writeFile(path("in/w.wrl"), bytesOf("#VRML V2.0 utf8\n"));
    writeFile(path("secret.wrl"), bytesOf("#VRML V2.0 utf8\n"));
    writeFile(path("in/local.url"), bytesOf("file\t" + path("in/w.wrl") + "\n"));
    writeFile(path("in/present.url"), bytesOf("url http://h/a.wrl\nfile " + path("in/w.wrl") + "\n"));
    writeFile(path("in/outside.url"), bytesOf("file " + path("secret.wrl") + "\n"));
    writeFile(path("in/none.url"), bytesOf("title only\n\n"));

    GFileHolder local(new GFile);
    EXPECT_EQ(readUrlFile(*local, wide("in/local.url").c_str()), 1);
    EXPECT_EQ(text(local->localPath), wide("in/w.wrl"));
    EXPECT_EQ(local->localCopyKind, kLocalCopyNamedFile);

    GFileHolder present(new GFile);
    EXPECT_EQ(readUrlFile(*present, wide("in/present.url").c_str()), 1);
    EXPECT_EQ(text(present->url), L"http://h/a.wrl");
    EXPECT_EQ(text(present->localPath), wide("in/w.wrl"));
    EXPECT_EQ(present->local, 1);

    GFileHolder outside(new GFile);
    EXPECT_EQ(readUrlFile(*outside, wide("in/outside.url").c_str()), -1);
    EXPECT_TRUE(outside->localPath.isEmpty());

    GFileHolder none(new GFile);
    EXPECT_EQ(readUrlFile(*none, wide("in/none.url").c_str()), -1);
    EXPECT_EQ(readUrlFile(*none, wide("in/missing.url").c_str()), -1);
}

TEST_F(GFileLocalCopy, TempCopyIsWrittenAndDeletedByItsFile)
{
    const std::string payload = "#VRML V2.0 utf8\nGroup {}\n";
    GStreamOnByteArray source(payload.data(), uint32_t(payload.size()));
    GFileHolder file(new GFile);
    EXPECT_EQ(file->makeTempCopy(nullptr), E_POINTER);
    ASSERT_EQ(file->makeTempCopy(&source), S_OK);
    EXPECT_EQ(file->localCopyKind, kLocalCopyTempFile);
    const std::string copy = stdWideToUtf8(text(file->localPath));
    EXPECT_EQ(textOf(readFile(copy)), payload);
    EXPECT_TRUE(file->mayOpen(file->localPath.text()));

    EXPECT_EQ(file->deleteLocalCopy(), 1);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(file->localCopyKind, kLocalCopyNone);
    EXPECT_EQ(file->deleteLocalCopy(), 0);
}

TEST_F(GFileLocalCopy, DeleteLocalCopyLeavesNamedFilesAndCountsCacheCopies)
{
    writeFile(path("in/w.wrl"), bytesOf("x"));
    GFileHolder named(new GFile);
    named->setUrl(wide("in/w.wrl").c_str());
    EXPECT_EQ(named->deleteLocalCopy(), 0);
    EXPECT_TRUE(fs::exists(path("in/w.wrl")));

    GFileHolder cached(new GFile);
    cached->setUrl(L"http://h/a.wrl");
    writeFile(stdWideToUtf8(text(cached->localPath)), bytesOf("x"));
    EXPECT_EQ(cached->deleteLocalCopy(), 2);
    EXPECT_FALSE(fs::exists(stdWideToUtf8(text(cached->localPath))));

    writeFile(path("in/t"), bytesOf("x"));
    EXPECT_EQ(deleteTempFileOfKind(kLocalCopyNamedFile, wide("in/t").c_str()), 0);
    EXPECT_EQ(deleteTempFileOfKind(kLocalCopyTempFile, wide("in/t").c_str()), 1);
    EXPECT_EQ(deleteTempFileOfKind(kLocalCopyTempFile, wide("in/t").c_str()), 0);
}

TEST_F(GFileLocalCopy, ReadWholeFileAndDigest)
{
    writeFile(path("in/abc"), bytesOf("abc"));
    std::unique_ptr<uint8_t[]> buffer;
    int64_t count = 0;
    ASSERT_EQ(readWholeFile(wide("in/abc").c_str(), buffer, count), S_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(readWholeFile(wide("in/none").c_str(), buffer, count), E_FAIL);

    static const uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                         0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    uint8_t digest[16];
    EXPECT_EQ(md5OfBuffer(buffer.get(), 3, digest), digest);
    EXPECT_EQ(0, std::memcmp(digest, expected, 16));
    EXPECT_EQ(0, std::memcmp(md5OfBuffer(buffer.get(), 3, nullptr), expected, 16));
}
