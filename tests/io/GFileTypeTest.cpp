#include "io/GFileType.h"

#include "base/GString.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A fresh folder that stands in for the user's home and configuration folders.
class TempHome {
public:
    TempHome()
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? old : "", old != nullptr});
        }
        setenv("HOME", path_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    }
    ~TempHome()
    {
        for (const Saved& s : saved_) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }
    bool ok() const { return !path_.empty(); }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    testsupport::TempFolder folder_{"telvora-filetype"};
    const std::string path_{folder_.path()};
    std::vector<Saved> saved_;
};

int32_t sniff(std::string_view bytes)
{
    return sniffFileType(bytes.data(), int32_t(bytes.size()));
}

}

TEST(FileType, FindExtensionHonoursSeparatorsAndUnderscores)
{
    const wchar_t* name = L"dir/world.wrl";
    EXPECT_EQ(findExtension(name), name + 9);
    EXPECT_EQ(findExtension(L"world.wrl_1"), nullptr);
    EXPECT_EQ(findExtension(L"folder.d/file"), nullptr);
    EXPECT_EQ(findExtension(L"folder.d\\file"), nullptr);
    EXPECT_EQ(findExtension(L"noextension"), nullptr);
    EXPECT_EQ(findExtension(nullptr), nullptr);
}

TEST(FileType, FromNameAndExtension)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    struct Case {
        const wchar_t* name;
        int32_t code;
    };
    const Case cases[] = {
        {L"world.WRL", 10}, {L"world.wrl_1", 0}, {L"folder.x3d/file", 0}, {L"a.x3dv", 13},
        {L"a.x3d", 14}, {L"a.mpv", 51}, {L"a.wmp", 48}, {L"a.swf", 53}, {L"a.rmi", 82},
        {L"http://host/p/image.JPeG", 32}, {L"a.gz", 87}, {L"a.frag", 101}, {L"a.mib", 121},
        {L"a.", 0}, {L"a.unknownext", 0}, {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileTypeFromName(c.name), c.code) << (c.name ? stringToUtf8(c.name) : "null");

    EXPECT_EQ(fileTypeFromExtension(L".x3d"), 14);
    EXPECT_EQ(fileTypeFromExtension(L"x3d"), 14);
    EXPECT_EQ(fileTypeFromExtension(L"X3D"), 14);
    EXPECT_EQ(fileTypeFromExtension(nullptr), 0);
    EXPECT_EQ(fileTypeFromExtension(L"qqa"), 0);
}

TEST(FileType, FromMime)
{
    struct Case {
        const char* mime;
        int32_t code;
    };
    const Case cases[] = {
        {"text/html", 89}, {"text/plain", 89}, {"text/xml", 90}, {"TEXT/XML", 0}, {"text/x-glsl-vs", 101},
        {"text/x-glsl-fs", 101}, {"video/quicktime", 52}, {"image/x-portable-graymap", 39},
        {"image/png", 41}, {"image/x-icon", 28}, {"image/x-ico", 27}, {"model/x3d+vrml", 13},
        {"model/x3d+xml", 14}, {"application/x-MervikKT3D", 11}, {"application/x-mervikkt3d", 0},
        {"application/x-zip-compressed", 108}, {"audio/mpegurl", 72}, {"application/x-cg", 100},
        {"x-world/x-vrml", 10}, {"", 0}, {"image/", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileTypeFromMime(c.mime), c.code) << c.mime;
        EXPECT_EQ(fileTypeFromMime(stringFromUtf8(c.mime).text()), c.code) << c.mime;
    }
    EXPECT_EQ(fileTypeFromMime(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(fileTypeFromMime(static_cast<const wchar_t*>(nullptr)), 0);
}

TEST(FileType, SniffNeedsTheWholeSignature)
{
    const std::string x3d = "#X3D V3.0 utf8\n#comment line padding to forty bytes";
    EXPECT_EQ(sniff(x3d.substr(0, 8)), 0);
    EXPECT_EQ(sniff(x3d.substr(0, 40)), 13);
    EXPECT_EQ(sniff("\xEF\xBB\xBF" + x3d.substr(0, 37)), 13);

    struct Case {
        std::string bytes;
        int32_t code;
    };
    const Case cases[] = {
        {"BM", 27},
        {"B", 0},
        {std::string("\x89PNG\r\n\x1A\n", 8), 41},
        {std::string("\x89PNG\r\n\x1A", 7), 0},
        {"\xFF\xD8\xFF\xE0", 32},
        {"\x1F\x8B\x08", 87},
        {"PK\x03\x04", 108},
        {"PKxx", 108},
        {std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20", 8), 34},
        {std::string("\xE0\x00\x00\x01", 4), 16},
        {"#VRML V2.0 utf8\n", 10},
        {"\xEF\xBB\xBF#VRML V2.0 utf8", 10},
        {"#VRML V2.0 utf8 MervikKT3D\n", 11},
        {"GIF89a", 37},
        {"<ASX version=\"3\">", 67},
        {"#EXTM3U\n", 72},
        {"[playlist]\n", 73},
        {"<?xml version=\"1.0\"?>", 90},
        {"<html><body>", 90},
        {"<HTML><BODY>", 0},
        {"PVR!", 47},
        {"Version 8.1 JT", 19},
        {std::string("\x00\x00\x00\x20" "ftypisom", 12), 76},
        {std::string("\x00\x00\x00\x20" "ftyp", 7), 0},
        {std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81", 8), 80},
        {std::string("OggS\x00\x02", 6), 62},
        {std::string("RIFF\x10\x00\x00\x00" "AVI LIST", 16), 49},
        {std::string("RIFF\x10\x00\x00\x00" "WAVEfmt ", 16), 0},
        {std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9", 10), 66},
        {std::string("\x00\x00\x01\xBA\x44", 5), 51},
        {"plain text", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sniff(c.bytes), c.code) << c.bytes;
    EXPECT_EQ(sniffFileType(nullptr, 8), 0);
}

TEST(FileType, XmlDialects)
{
    EXPECT_EQ(sniffXmlDialect("<?xml version=\"1.0\"?><COLLADA xmlns=\"x\"><X3D/>"), 18);
    EXPECT_EQ(sniffXmlDialect("<?xml?><CityModel xmlns=\"c\"><X3D/>"), 22);
    EXPECT_EQ(sniffXmlDialect("<?xml?><!DOCTYPE X3D><X3D profile=\"Full\">"), 14);
    EXPECT_EQ(sniffXmlDialect("<ASX version=\"3\">"), 67);
    EXPECT_EQ(sniffXmlDialect("<?xml?><svg/>"), 90);
    EXPECT_EQ(sniffXmlDialect(nullptr), 0);
}

TEST(FileType, WorldTypeFromMimeNameAndContent)
{
    // An X3D document whose root element lies past the first 40 bytes.
    const std::string x3d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE X3D PUBLIC \"ISO//Web3D//DTD X3D 3.2//EN\" \"x3d-3.2.dtd\">\n"
                            "<X3D profile=\"Immersive\"><Scene><Shape><Box/></Shape></Scene></X3D>\n";
    struct Case {
        const wchar_t* name;
        const wchar_t* contentType;
        std::string content;
        int32_t type;
    };
    const Case cases[] = {
        // The name decides over a weak content type, whatever the bytes say.
        {L"file:///w/tiny.x3d", L"", "#VRML V2.0 utf8\n", 14},
        {L"tiny.x3d", L"text/plain", "", 14},
        {L"tiny.x3d", L"application/octet-stream", "", 14},
        {L"http://h/w.x3dv?v=2#start", L"", "", 13},
        {L"w.x3d.gz", L"application/x-gzip-compressed", "\x1F\x8B", 14},
        {L"w.wrl.gz", L"", "\x1F\x8B", 10},
        // A strong content type decides over the name.
        {L"tiny.x3d", L"model/vrml", x3d, 10},
        // Without a name type the content decides, XML by its root element.
        {L"", L"", x3d, 14},
        {L"world", L"text/plain", x3d, 14},
        {L"w.xml", L"", x3d, 14},
        {L"", L"text/xml", x3d, 14},
        {L"", L"", "<?xml version=\"1.0\"?><COLLADA/>", 18},
        {L"", L"", "<?xml version=\"1.0\"?><svg/>", 90},
        {L"", L"", "#X3D V3.0 utf8\n", 13},
        {L"", L"", "", 10},
        {nullptr, nullptr, "junk", 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(worldFileType(c.name, c.contentType, c.content.data(), int32_t(c.content.size())), c.type)
            << stringToUtf8(c.name ? c.name : L"") << " " << stringToUtf8(c.contentType ? c.contentType : L"");
}

TEST(FileType, MediaUrls)
{
    const GString cached = GString::constructConcatTexts(kMediaUrnWmCached, L"http://h/a.wmv");
    const GString streamed = GString::constructConcatTexts(kMediaUrnWmStreamed, L"http://h/a.asf");
    const GString plain = GString::constructConcatTexts(kMediaUrnWm, L"x");
    const GString real = GString::constructConcatTexts(kMediaUrnRealMedia, L"x");

    EXPECT_TRUE(isStreamedMediaUrl(L"avcapture:0"));
    EXPECT_FALSE(isWindowsMediaUrl(L"avcapture:0"));
    EXPECT_TRUE(isStreamedMediaUrl(L"mms://h/a"));
    EXPECT_TRUE(isWindowsMediaUrl(L"mms://h/a"));
    EXPECT_TRUE(isStreamedMediaUrl(streamed.text()));
    EXPECT_FALSE(isStreamedMediaUrl(cached.text()));
    EXPECT_TRUE(isWindowsMediaUrl(cached.text()));
    EXPECT_TRUE(isWindowsMediaUrl(plain.text()));
    EXPECT_FALSE(isWindowsMediaUrl(L"http://h/a.wmv"));
    EXPECT_FALSE(isStreamedMediaUrl(nullptr));

    EXPECT_STREQ(stripMediaUrnPrefix(cached.text()), L"http://h/a.wmv");
    EXPECT_STREQ(stripMediaUrnPrefix(streamed.text()), L"http://h/a.asf");
    const wchar_t* other = L"http://h/a.wmv";
    EXPECT_EQ(stripMediaUrnPrefix(other), other);

    EXPECT_TRUE(isWindowsMediaFile(L"a", 49));
    EXPECT_TRUE(isWindowsMediaFile(L"a", 67));
    EXPECT_FALSE(isWindowsMediaFile(L"a", 68));
    EXPECT_TRUE(isWindowsMediaFile(plain.text(), 0));
    EXPECT_FALSE(isWindowsMediaFile(nullptr, 0));

    EXPECT_TRUE(isRealMediaUrl(L"rtsp://h/a", 0));
    EXPECT_TRUE(isRealMediaUrl(real.text(), 0));
    EXPECT_TRUE(isRealMediaUrl(L"http://h/a", L'R'));
    EXPECT_FALSE(isRealMediaUrl(L"http://h/a", L'M'));
    EXPECT_FALSE(isRealMediaUrl(nullptr, 0));
}
