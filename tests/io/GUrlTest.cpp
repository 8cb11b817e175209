#include "io/GUrl.h"

#include "io/FileCache.h"
#include "platform/win32/CodePage.h"

#include "support/FolderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string narrow(const GString& text) { return stringToUtf8(text); }
std::string narrow(const wchar_t* text) { return stringToUtf8(GString(text)); }

struct JoinCase {
    const wchar_t* base;
    const wchar_t* name;
    const wchar_t* expected;
};

TEST(GUrlTest, SchemesAndUrls)
{
    struct Case {
        const wchar_t* text;
        bool url;
        bool scheme;
        const wchar_t* schemeText;
    };
    const Case cases[] = {
        {L"http://h/a.wrl", true, true, L"http:"},
        {L"E:\\w\\a.wrl", false, false, L"E:"},
        {L"urn:x", true, true, L"urn:"},
        {L"ab:c", false, false, L"ab:"},
        {L"dir\\sub:x", false, true, L"dir\\sub:"},
        {L"a.wrl", false, false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUrl(c.text), c.url) << narrow(c.text);
        GString scheme(L"untouched");
        EXPECT_EQ(urlScheme(c.text, scheme), c.scheme) << narrow(c.text);
        EXPECT_EQ(narrow(scheme), narrow(c.schemeText ? c.schemeText : L"untouched")) << narrow(c.text);
    }
    EXPECT_FALSE(isUrl(nullptr));
}

TEST(GUrlTest, Roots)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* root;
    };
    const Case cases[] = {
        {L"http://host/a/b.wrl", L"http://host/"},
        {L"http://host", L"http://"},
        {L"E:\\w\\a.wrl", L"E:\\"},
        {L"E:a.wrl", L"E:/"},
        {L"/E:/w/a.wrl", L"/E:/"},
        {L"file:///E:/w/a.wrl", L"file:///E:/"},
        {L"\\\\server\\share\\dir\\a.wrl", L"\\\\server\\share\\"},
        {L"dir/a.wrl", nullptr},
        {L"/usr/a.wrl", nullptr},
        {L"\\\\server", nullptr},
    };
    for (const Case& c : cases) {
        GString root;
        EXPECT_EQ(urlRoot(c.url, root), c.root != nullptr) << narrow(c.url);
        if (c.root) {
            EXPECT_EQ(narrow(root), narrow(c.root)) << narrow(c.url);
        }
    }
}

TEST(GUrlTest, ResolvesReferencesAgainstTheirBase)
{
    const JoinCase cases[] = {
        // Local folders and file: URLs.
        {L"/w/parts/", L"deeper/box.wrl", L"/w/parts/deeper/box.wrl"},
        {L"/w/parts/deeper/", L"../../checker.png", L"/w/checker.png"},
        {L"/w/", L"../../../x.wrl", L"/x.wrl"},
        {L"/w/", L"./a/./b/.", L"/w/a/b/"},
        {L"/w/a/", L"b/..", L"/w/a/"},
        {L"/w/", L"/etc/x", L"/etc/x"},
        {L"/w/", L"a.wrl?x=../y#vp", L"/w/a.wrl?x=../y#vp"},
        {L"file:///w/parts/", L"deeper/box.wrl", L"file:///w/parts/deeper/box.wrl"},
        {L"file:///w/", L"../../x.wrl", L"file:///x.wrl"},
        {L"file:///E:/w/", L"../../x.wrl", L"file:///E:/x.wrl"},
        {L"E:\\w\\x\\", L"..\\b.wrl", L"E:\\w\\b.wrl"},
        {L"E:\\w\\x\\", L"\\b.wrl", L"E:\\b.wrl"},
        {L"\\\\srv\\share\\w\\", L"..\\..\\b.wrl", L"\\\\srv\\share\\b.wrl"},
        // http: bases.
        {L"http://h.test/nested-relative/", L"parts/left.wrl", L"http://h.test/nested-relative/parts/left.wrl"},
        {L"http://h.test/nested-relative/parts/deeper/", L"../../checker.png",
         L"http://h.test/nested-relative/checker.png"},
        {L"http://h.test/", L"../x1.wrl", L"http://h.test/x1.wrl"},
        {L"http://h.test", L"x.wrl", L"http://h.test/x.wrl"},
        {L"http://h.test/a/b.wrl", L"c.wrl", L"http://h.test/a/c.wrl"},
        {L"http://h.test/a/b/", L"/x.wrl", L"http://h.test/x.wrl"},
        {L"https://h.test/a/", L"//o.test/x.wrl", L"https://o.test/x.wrl"},
        {L"http://h.test/a/", L"./b/../c.wrl?x=../y#v/../w", L"http://h.test/a/c.wrl?x=../y#v/../w"},
        {L"http://h.test/a/b.wrl?q", L"#vp", L"http://h.test/a/b.wrl?q#vp"},
        {L"http://h.test/a/b.wrl#old", L"?q=1", L"http://h.test/a/b.wrl?q=1"},
        // Absolute references.
        {L"http://h.test/a/", L"http://o.test/p/../x.wrl", L"http://o.test/x.wrl"},
        {L"http://h.test/a/", L"file:///w/../x.wrl", L"file:///x.wrl"},
        {L"/w/", L"http://o.test/x.wrl", L"http://o.test/x.wrl"},
        {L"http://h.test/a/", L"\\\\srv\\s\\x.wrl", L"\\\\srv\\s\\x.wrl"},
        {L"http://h.test/a/", L"data:text/plain,%41%2D../b", L"data:text/plain,%41%2D../b"},
        {L"http://h.test/a/", L"urn:web3d:media:x", L"urn:web3d:media:x"},
        // Escapes decode once: all of them in local names, those of unreserved characters in other URLs.
        {L"/w/", L"url-percent-escape%2Dpart.wrl", L"/w/url-percent-escape-part.wrl"},
        {L"/w/", L"a%20b%25.wrl", L"/w/a b%.wrl"},
        {L"/w/", L"a%252D.wrl", L"/w/a%2D.wrl"},
        {L"/w/d/", L"..%2F..%2Fx.wrl", L"/x.wrl"},
        {L"/w/d/", L"%2E%2E/x.wrl", L"/w/x.wrl"},
        {L"/w/", L"%C3%A9.wrl", L"/w/\u00e9.wrl"},
        {L"/w/", L"a%00b%FF%4.wrl", L"/w/a%00b%FF%4.wrl"},
        {L"file:///w/", L"a%20b.wrl", L"file:///w/a b.wrl"},
        {L"http://h.test/a/", L"file:///w/a%20b.wrl", L"file:///w/a b.wrl"},
        {L"http://h.test/a/", L"b%2Dc%20d%2F%252D.wrl", L"http://h.test/a/b-c%20d%2F%252D.wrl"},
        {L"http://h.test/a/b/", L"%2E%2E/x.wrl", L"http://h.test/a/x.wrl"},
        // Without a base a relative name stays as it is.
        {L"", L"../x.wrl", L"../x.wrl"},
    };
    for (const JoinCase& c : cases) {
        GString out;
        resolveUrl(c.base, c.name, out);
        EXPECT_EQ(narrow(out), narrow(c.expected)) << narrow(c.base) << " + " << narrow(c.name);
    }
}

TEST(GUrlTest, Directories)
{
    struct Case {
        const wchar_t* url;
        bool withoutHost;
        const wchar_t* directory;
    };
    const Case cases[] = {
        {L"http://h/d/a.wrl?x=1/2#v/w", false, L"http://h/d/"},
        {L"http://h/d/a.wrl?x=1/2#v/w", true, L"/d/"},
        {L"file:///E|/w/a.wrl", false, L"E:/w/"},
        {L"FILE:///E|/w/a.wrl", false, L"E:/w/"},
        {L"file://srv/w/a.wrl", false, L"srv/w/"},
        {L"E:\\w\\a.wrl", true, L"\\w\\"},
        {L"\\\\srv\\share\\w\\a.wrl", true, L"\\w\\"},
        {L"a.wrl", false, L""},
    };
    for (const Case& c : cases) {
        GString out(L"old");
        EXPECT_EQ(urlDirectory(c.url, out, c.withoutHost), *c.directory != 0) << narrow(c.url);
        EXPECT_EQ(narrow(out), narrow(c.directory)) << narrow(c.url);
    }
}

TEST(GUrlTest, FileUrlsAndLocalPaths)
{
    GString path;
    GString fragment;
    ASSERT_TRUE(localPathFromFileUrl(L"file:///E|/w/a.wrl?x=1", path));
    splitLocalPath(path.text(), path, fragment);
    EXPECT_EQ(narrow(path), "E:/w/a.wrl");
    EXPECT_EQ(narrow(fragment), "x=1");

    ASSERT_TRUE(localPathFromFileUrl(L"file://LocalHost/home/a.wrl", path));
    EXPECT_EQ(narrow(path), "/home/a.wrl");
    ASSERT_TRUE(localPathFromFileUrl(L"file:///tmp/w/a.wrl", path));
    EXPECT_EQ(narrow(path), "/tmp/w/a.wrl");
    ASSERT_TRUE(localPathFromFileUrl(L"file://localhost/c:/w/a.wrl", path));
    EXPECT_EQ(narrow(path), "c:/w/a.wrl");
    ASSERT_TRUE(localPathFromFileUrl(L"file://srv/a.wrl", path));
    EXPECT_EQ(narrow(path), "srv/a.wrl");
    path = L"kept";
    EXPECT_FALSE(localPathFromFileUrl(L"FILE:///a.wrl", path));
    EXPECT_EQ(narrow(path), "kept");

    ASSERT_TRUE(localDirectoryFromFileUrl(L"file:///E|/w/", path));
    EXPECT_EQ(narrow(path), "E:/w/");
    ASSERT_TRUE(localDirectoryFromFileUrl(L"file:///home/w|x/", path));
    EXPECT_EQ(narrow(path), "/home/w|x/") << "only a '|' in the drive's place becomes ':'";

    struct Split {
        const wchar_t* text;
        const wchar_t* path;
        const wchar_t* fragment;
    };
    const Split splits[] = {
        {L"d/a.wrl#vp", L"d/a.wrl", L"vp"},
        {L"d#1/a.wrl", L"d#1/a.wrl", L""},
        {L"a.wrl?q#f", L"a.wrl", L"q#f"},
        {L"a.wrl#f?q", L"a.wrl", L"f?q"},
        {L"a.wrl", L"a.wrl", L""},
    };
    for (const Split& s : splits) {
        splitLocalPath(s.text, path, fragment);
        EXPECT_EQ(narrow(path), narrow(s.path)) << narrow(s.text);
        EXPECT_EQ(narrow(fragment), narrow(s.fragment)) << narrow(s.text);
    }

    EXPECT_TRUE(isNeverCachedUrl(L"http://h/cgi-bin/q"));
    EXPECT_TRUE(isNeverCachedUrl(L"http://h/no_cache/q"));
    EXPECT_FALSE(isNeverCachedUrl(L"http://h/cgi-bin"));
}

TEST(GUrlTest, BaseRecord)
{
    GBaseUrl record(L"http://h/d/");
    EXPECT_TRUE(record.isSet());
    EXPECT_EQ(record.local, 0);
    record.archive = 1;
    EXPECT_FALSE(record.isSet()) << "an archive file resolves against its archive folder";
    record.archiveFolder = L"/tmp/x/";
    EXPECT_EQ(narrow(record.effectiveBase()), "/tmp/x/");
    EXPECT_FALSE(GBaseUrl().isSet());
}

// Tests that touch files and the process-wide folders run in a fresh folder.
class GUrlFilesTest : public foldertest::HomeFolderTest {
protected:
    GUrlFilesTest() : HomeFolderTest("telvora-url") {}

    void TearDown() override
    {
        setInstallFolder(L"");
        FileCache::setCacheFolder(L"");
        FileCache::setStoringEnabled(true);
        HomeFolderTest::TearDown();
    }

    GString wide(const std::string& relative) const { return stringFromUtf8(root_ + relative); }
};

TEST_F(GUrlFilesTest, FolderPrefixes)
{
    GString path;
    int32_t kind = 0;
    EXPECT_EQ(folderPrefixPath(L"http://h/a.wrl", path, kind), 0);
    EXPECT_EQ(folderPrefixPath(L"install:a.wrl", path, kind), -1) << "no installation folder";
    EXPECT_EQ(folderPrefixPath(L"documents:a.wrl", path, kind), -1);

    setInstallFolder(wide("/inst/").text());
    ASSERT_EQ(folderPrefixPath(L"install:media/a.wrl", path, kind), 1);
    EXPECT_EQ(narrow(path), root_ + "/inst/media/a.wrl");
    EXPECT_EQ(kind, kLocalCopyInstallFile);
    EXPECT_EQ(folderPrefixPath(L"install:a/../../x", path, kind), -1);

    EXPECT_FALSE(FileCache::setCacheFolder(L"/"));
    EXPECT_EQ(folderPrefixPath(L"cache:x.wrl", path, kind), -1) << "no accepted cache folder";
    ASSERT_TRUE(FileCache::setCacheFolder(wide("/tmp/cache").text()));
    ASSERT_EQ(folderPrefixPath(L"cache:h/x.wrl", path, kind), 1);
    EXPECT_EQ(narrow(path), root_ + "/tmp/cache/h/x.wrl");
    EXPECT_EQ(kind, kLocalCopyCacheFile);
    EXPECT_EQ(folderPrefixPath(L"cache:../x", path, kind), -1);
}

TEST_F(GUrlFilesTest, CacheNames)
{
    // Without a cache folder the name is flat.
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
    };
    const Case flat[] = {
        {L"http://h/dir/a.wrl#view", L"h_dir_a.wrl"},
        {L"https://h/a.wrl", L"https___h_a.wrl"},
        {L"http://h/q?a=1;b|c<d>*", L"h_q_a=1_b_c_d__"},
        {L"a\\b.wrl", L"a_b.wrl"},
        {L"..", L"__"},
    };
    for (const Case& c : flat) {
        GString name;
        EXPECT_TRUE(cacheNameForUrl(c.url, name)) << narrow(c.url);
        EXPECT_EQ(narrow(name), narrow(c.name)) << narrow(c.url);
    }
    GString name;
    EXPECT_FALSE(cacheNameForUrl(L"http://", name));

    const std::wstring longUrl = L"http://h/" + std::wstring(400, L'x');
    ASSERT_TRUE(cacheNameForUrl(longUrl.c_str(), name));
    EXPECT_LE(name.length(), 250);
    GString other;
    ASSERT_TRUE(cacheNameForUrl((longUrl + L"y").c_str(), other));
    EXPECT_NE(narrow(name), narrow(other));

    // With a cache folder the name keeps folders, and the folders exist.
    ASSERT_TRUE(FileCache::setCacheFolder(wide("/tmp/cache").text()));
    FileCache::setStoringEnabled(true);
    ASSERT_TRUE(cacheNameForUrl(L"http://h/dir/a.wrl#view", name));
    EXPECT_EQ(narrow(name), "h/dir/a.wrl");
    EXPECT_TRUE(fs::is_directory(root_ + "/tmp/cache/h/dir"));
    ASSERT_TRUE(cacheNameForUrl(L"http:///etc/passwd", name));
    EXPECT_EQ(narrow(name), "etc/passwd");
    ASSERT_TRUE(cacheNameForUrl(L"a.wrl", name));
    EXPECT_EQ(narrow(name), "a.wrl") << "a name without scheme stays flat";
}

TEST_F(GUrlFilesTest, LocalBaseDirectoriesAndTempFiles)
{
    fs::create_directories(root_ + "/w/sub");
    EXPECT_EQ(narrow(localBaseDirectory(wide("/w/sub").text())), root_ + "/w/sub/");
    EXPECT_EQ(narrow(localBaseDirectory(wide("/w/sub/").text())), root_ + "/w/sub/");
    EXPECT_EQ(narrow(localBaseDirectory(wide("/w/a.wrl").text())), root_ + "/w/");
    EXPECT_EQ(narrow(localBaseDirectory(L"a.wrl")), "");

    GString first;
    GString second;
    ASSERT_TRUE(makeTempFileName(first));
    ASSERT_TRUE(makeTempFileName(second));
    EXPECT_NE(narrow(first), narrow(second));
    for (const GString* name : {&first, &second}) {
        const fs::path file(narrow(*name));
        EXPECT_EQ(file.parent_path().string(), root_ + "/tmp");
        EXPECT_EQ(file.filename().string().rfind("tmp_", 0), 0u);
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::file_size(file), 0u);
    }

    GString module;
    ASSERT_TRUE(getModuleDirectory(module));
    EXPECT_TRUE(fs::is_directory(narrow(module)));
    EXPECT_EQ(narrow(module).back(), '/');
    EXPECT_EQ(addFavorite(L"http://h/", L"t"), E_NOTIMPL);
}

}  // namespace
