/*
 * Runs readSceneFile over small files written to a temporary folder and checks the result code,
 * the nodes left in the scene and the messages in the log. The format code passed in, mostly
 * derived from the file name, selects the reader, while gzip is recognised from the content.
 * Negative codes mean nothing usable was read or the format has no reader here, but a damaged
 * world may still answer 0 and tell of the damage in the log alone. Tests that read several files
 * replace the scene and clear the log in between, because both collect across reads.
 */
#include "formats/GSceneFormats.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/GString.h"
#include "core/EngineClasses.h"
#include "io/GFileFunctions.h"
#include "io/GFileType.h"
#include "support/RecordingBrowserServices.h"
#include "support/TempFolder.h"
#include "vrml/FieldTestSupport.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

using fieldtest::Level;
using fieldtest::gzipped;
using fieldtest::RecordingReporter;

// Gives each test a fresh scene, a log and a folder of its own; write() makes a file there and
// read() loads it into the current scene.
class GSceneFormatsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The factory is shared by the tests of the process, so it is made once.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        // Without a folder the writes would go nowhere useful, so the test stops here.
        ASSERT_FALSE(folder_.empty());
        scene_.set(new GvScene);
    }

    // Members are destroyed in reverse order, log before scene_, so the scene is released here
    // while the log still exists.
    void TearDown() override { scene_.set(nullptr); }

    std::wstring write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = folder_ / name;
        // Binary mode keeps gzip bytes as they are, and the temporary stream is closed before the
        // path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.wstring();
    }

    GvScene& scene() { return static_cast<GvScene&>(*scene_); }

    int32_t read(const std::wstring& path, int32_t flags = 0)
    {
        // The extension given to write() therefore decides which reader a test exercises.
        return readSceneFile(path.c_str(), fileTypeFromName(path.c_str()), nullptr, &log, &scene(), flags);
    }

    // Has to precede folder_, which takes its path while the members are being initialised.
    testsupport::TempFolder temp_{"gvreader"};
    const std::filesystem::path folder_{temp_.path()};
    GvNodeHandle scene_;
    RecordingReporter log;
};

TEST_F(GSceneFormatsTest, GzipCompressedWrlIsDetectedByContent)
{
    const std::wstring path = write("world.wrl", gzipped("#VRML V2.0 utf8\nDEF A MetadataString { name \"x\" }\n"));
    // The code from the name, no code, and the gzip code all end in the classic reader.
    for (const int32_t format : {fileTypeFromName(path.c_str()), 0, 87}) {
        SCOPED_TRACE(format);
        // A new scene per format, so the count of 1 below belongs to this pass alone.
        scene_.set(new GvScene);
        EXPECT_EQ(readSceneFile(path.c_str(), format, nullptr, &log, &scene(), 0), 0) << log.all();
        ASSERT_EQ(scene().children.getCount(), 1);
        EXPECT_STREQ(scene().children.get1Value(0)->getName().text(), L"A");
        EXPECT_TRUE(scene().vrml2.getValue());
    }
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(GSceneFormatsTest, GzipWorldPastTheInflationRatioIsRefusedWhereItStops)
{
    // 70 MiB of blanks compress about a thousand to one: the read stops once 64 MiB came out.
    const std::string text = "#VRML V2.0 utf8\nDEF A MetadataString { name \"x\" }\n" + std::string(70 << 20, ' ') +
                             "\nDEF B MetadataString {}\n";
    const std::wstring path = write("bomb.wrl", gzipped(text));
    EXPECT_EQ(read(path), kGvReadBodyFailed);
    ASSERT_EQ(log.errors().size(), 1u) << log.all();
    EXPECT_NE(log.errors()[0].find(L"line   3 in "), std::wstring::npos) << log.all();
    EXPECT_NE(log.errors()[0].find(L"expands more than 200:1"), std::wstring::npos) << log.all();
    EXPECT_EQ(scene().children.getCount(), 1);
}

// The ratio is the browser's setting; both encodings report the refusal with it, and a world within the
// ratio reads whole.
TEST_F(GSceneFormatsTest, TheInflationRatioComesFromTheBrowser)
{
    const std::string blanks(70 << 20, ' ');
    const std::string classic = gzipped("#VRML V2.0 utf8\nDEF A MetadataString {}\n" + blanks + "DEF B MetadataString {}\n");
    const std::string xml = gzipped("<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Immersive' version='3.2'><Scene>"
                                    "<MetadataString DEF='A'/>" + blanks + "<MetadataString DEF='B'/></Scene></X3D>");
    struct Case {
        const char* file;
        // A reference, so the cases share the two compressed strings above, which outlive the
        // table.
        const std::string& bytes;
        // 50 is used as given, 0 switches the limit off, and -1 falls back to 200, the ratio that
        // also applies without a browser in the test before.
        int32_t ratio;
        const wchar_t* refusal;  // null: the world reads whole
        const wchar_t* where;    // the line the read stopped in
    } const cases[] = {
        {"classic.wrl", classic, 50, L"expands more than 50:1", L"line   3 in "},
        {"classic.wrl", classic, 0, nullptr, nullptr},
        {"markup.x3d", xml, -1, L"expands more than 200:1", L"line   2 in "},
        {"markup.x3d", xml, 50, L"expands more than 50:1", L"line   2 in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " ratio " + std::to_string(c.ratio));
        RecordingBrowserServices browser;
        browser.inflationRatio = c.ratio;
        scene_.set(new GvScene);
        // Set before the read, since the ratio is taken from the scene's browser.
        scene().setBrowser(&browser);
        // Hides the fixture's log, so the count of one error covers this case alone.
        RecordingReporter log;
        const std::wstring path = write(c.file, c.bytes);
        const int32_t result = readSceneFile(path.c_str(), fileTypeFromName(path.c_str()), nullptr, &log, &scene(), 0);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, 0) << log.all();
            EXPECT_EQ(scene().children.getCount(), 2);
            EXPECT_TRUE(log.errors().empty()) << log.all();
        } else {
            EXPECT_LT(result, 0);
            ASSERT_EQ(log.errors().size(), 1u) << log.all();
            EXPECT_NE(log.errors()[0].find(c.refusal), std::wstring::npos) << log.all();
            EXPECT_NE(log.errors()[0].find(c.where), std::wstring::npos) << log.all();
        }
        // The browser is local to this pass, so the scene that points to it is released first.
        scene_.set(nullptr);
    }
}

TEST_F(GSceneFormatsTest, UnsupportedFormatsAreRefusedWithTheirMessage)
{
    const std::wstring path = write("map.kml", "<kml/>");
    EXPECT_EQ(read(path), kGvReadHeaderFailed);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0], L"KML Support not available : " + path + L" \n");

    log.clear();
    // Quiet drops the message but not the code.
    EXPECT_EQ(read(path, kGvReadQuiet), kGvReadHeaderFailed);
    EXPECT_TRUE(log.errors().empty());

    struct Case {
        int32_t format;
        const wchar_t* message;
    };
    for (const Case& c : {Case{19, L"JT support not available : "}, Case{20, L"PLMXML Support not available : "},
                          Case{22, L"CityGML Support not available : "}, Case{90, L"CityGML Support not available : "},
                          Case{23, L"QWC Support not available : "}, Case{118, L"RIP CPIXML Support not available : "}}) {
        log.clear();
        // The path stays map.kml throughout: the message follows the format code passed in, not
        // the extension. Codes 22 and 90 share one message.
        EXPECT_EQ(readSceneFile(path.c_str(), c.format, nullptr, &log, &scene(), 0), kGvReadHeaderFailed);
        ASSERT_EQ(log.errors().size(), 1u) << c.format;
        EXPECT_EQ(log.errors()[0], std::wstring(c.message) + path + L" \n");
    }
}

TEST_F(GSceneFormatsTest, MissingFileReportsTheOpenCodeWithTheSystemText)
{
    const std::wstring path = (folder_ / "missing.wrl").wstring();
    const int32_t result = read(path);
    // Win32 error 2 becomes 0x80070002, a negative int32_t, which the message shows as 80070002.
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    GString systemText;
    // The expected text comes from the same system lookup, so the test does not depend on its
    // wording.
    formatMessageText(ERROR_FILE_NOT_FOUND, systemText, true);
    const GString expected = GString::fromFormat(1000, L"VRML File read error : %s (%X) in %s \n", systemText.text(),
                                                 static_cast<uint32_t>(result), path.c_str());
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0], expected.text());

    log.clear();
    // The open code is still returned when the message is suppressed.
    EXPECT_EQ(read(path, kGvReadQuiet), result);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(GSceneFormatsTest, HeaderAndBodyFailuresHaveTheirCodes)
{
    // The text is valid VRML apart from the missing "#VRML" line, so the header check alone
    // refuses it.
    EXPECT_EQ(read(write("noheader.wrl", "Group { }\n")), kGvReadHeaderFailed);
    // The body fails part way; what was read before stays in the scene.
    EXPECT_EQ(read(write("broken.wrl", "#VRML V2.0 utf8\nDEF A MetadataString { } Foo x MetadataString { }")),
              kGvReadPartly);
    // Fatal on failure, because the next line reads child 0.
    ASSERT_GE(scene().children.getCount(), 1);
    EXPECT_STREQ(scene().children.get1Value(0)->getName().text(), L"A");
}

// The root list reads to the end of the file: a failed element is dropped, and the end of the file ends the
// list like a closing bracket does, so only a failure followed by more input fails the body (a partial read
// after root nodes). A failure at the end is told by its message alone.
TEST_F(GSceneFormatsTest, FailedLastRootNodeEndsTheListAtTheEndOfTheFile)
{
    struct Case {
        const char* name;
        const char* body;
        int32_t result;
        int32_t children;
        const wchar_t* message;  // null: no message at all
    };
    // In "unknown-then-node" the braces after Foo are skipped as a whole and both neighbours
    // count, giving 2. In "bad-body-then-node" the first node is dropped and the second kept,
    // giving 1. In "failed-then-node" the 12 cannot start a node and stops the list with input
    // still to come, so the last node is never read and the result is kGvReadPartly.
    const Case cases[] = {
        {"complete", "MetadataSet { value [ MetadataString { value \"a\" } ] }\n", 0, 1, nullptr},
        {"truncated-in-list", "MetadataString { }\nMetadataSet { value [ MetadataString { value \"a\" } ", 0, 1,
         L"MetadataSet::Couldn't read value 1 of MFNode field value"},
        {"truncated-in-body", "MetadataString { value \"a\"\n", 0, 0, L"(MetadataString) Expected '}'; got EOF"},
        {"unknown-last", "DEF A MetadataString { }\nFoo { a { } }\n", 0, 1, L"Unknown node class 'Foo'"},
        {"unknown-then-node", "MetadataString { }\nFoo { a { } }\nMetadataString { }\n", 0, 2,
         L"Unknown node class 'Foo'"},
        {"bad-body-then-node", "MetadataString { value \"a\" bogus }\nMetadataString { }\n", 0, 1,
         L"Unknown field \"bogus\" for a MetadataString node"},
        {"failed-then-node", "MetadataString { }\n12\nMetadataString { }\n", kGvReadPartly, 1,
         L"Couldn't read value 2 of field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_.set(new GvScene);
        log.clear();
        const int32_t result = read(write(std::string(c.name) + ".wrl", std::string("#VRML V2.0 utf8\n") + c.body));
        EXPECT_EQ(result, c.result) << log.all();
        EXPECT_EQ(scene().children.getCount(), c.children);
        if (c.message == nullptr)
            EXPECT_TRUE(log.errors().empty()) << log.all();
        else
            EXPECT_TRUE(log.saw(Level::Error, c.message)) << log.all();
    }
}

TEST_F(GSceneFormatsTest, MessagesNameTheWorldUrlNotTheLocalCopy)
{
    const std::wstring path = write("local.wrl", "#VRML V2.0 utf8\nMetadataString { bogus 1 }\n");
    // Set before the read, as the messages take their file name from it. The unknown field "bogus"
    // is there to provoke one.
    scene().worldUrl.setValue(L"http://example.org/w.wrl");
    read(path);
    EXPECT_TRUE(log.saw(Level::Error, L"http://example.org/w.wrl")) << log.all();
    // The local path must not turn up in the log at all, not even beside the URL.
    EXPECT_FALSE(log.saw(path)) << log.all();

    // A local file without a URL is named by its path.
    scene_.set(new GvScene);
    log.clear();
    read(path);
    EXPECT_TRUE(log.saw(Level::Error, path)) << log.all();
}

TEST_F(GSceneFormatsTest, X3dClassicFileKeepsProfileAndComponents)
{
    const std::wstring path = write("world.x3dv",
                                    "#X3D V3.0 utf8\nPROFILE Interchange\nCOMPONENT Core:2\n"
                                    "META \"title\" \"T\"\nDEF A MetadataString { }\n");
    EXPECT_EQ(read(path), 0) << log.all();
    EXPECT_STREQ(scene().profile.getValue().text(), L"Interchange");
    ASSERT_EQ(scene().components.getCount(), 1);
    // The component is kept as one string with its level, not split at the colon.
    EXPECT_STREQ(scene().components[0].text(), L"Core:2");
    EXPECT_TRUE(scene().x3d.getValue());
    EXPECT_EQ(scene().children.getCount(), 1);
}

TEST_F(GSceneFormatsTest, X3dClassicFileWithoutProfileIsStillRead)
{
    const std::wstring path = write("bare.x3dv", "#X3D V3.0 utf8\nDEF A MetadataString { }\n");
    EXPECT_EQ(read(path), 0) << log.all();
    EXPECT_EQ(scene().children.getCount(), 1);
    // The missing PROFILE is logged as an error, yet the result is 0 and the node is read.
    EXPECT_TRUE(log.saw(Level::Error, L"PROFILE expected")) << log.all();
}

TEST_F(GSceneFormatsTest, FormatsOfOtherReadersAnswerTheirNegativeCode)
{
    const std::wstring path = write("scene.x3db", "<X3D/>");
    EXPECT_LT(read(path), 0);
    // The same file reads when code 108 is passed, so the refusal above came from the code for the
    // extension and not from the content.
    EXPECT_EQ(readSceneFile(path.c_str(), 108, nullptr, &log, &scene(), 0), 0);
}

// Pixel units come from the head's META entries in both X3D encodings, or from "key=value" lines of a
// world's first top-level WorldInfo; the head wins over the WorldInfo.
TEST_F(GSceneFormatsTest, PixelUnitsAreReadFromTheHeadOrTheWorldInfo)
{
    struct Case {
        const char* file;
        const char* content;
        bool metric;
        int32_t width;
        int32_t height;
    };
    // "TRUE" counts as true whatever its case, and keys that are not given leave 0. "title" and
    // the bare "pixelMetric" have no "=" and are passed over. In "both.x3dv" the head's false
    // beats the WorldInfo's true, and in "nested.wrl" the WorldInfo sits inside a Group, so it is
    // not looked at.
    const Case cases[] = {
        {"meta.x3d",
         "<X3D profile='Full' version='3.2'><head><meta name='pixelMetric' content='true'/>"
         "<meta name='pixelWidth' content='640'/><meta name='pixelHeight' content='480'/></head><Scene/></X3D>",
         true, 640, 480},
        {"meta.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\nMETA \"pixelMetric\" \"TRUE\"\n", true, 0, 0},
        {"info.wrl", "#VRML V2.0 utf8\nWorldInfo { info [ \"title\" \"pixelMetric=true\" \"pixelWidth=640\" ] }\n",
         true, 640, 0},
        {"both.x3dv",
         "#X3D V3.0 utf8\nPROFILE Immersive\nMETA \"pixelMetric\" \"false\"\n"
         "WorldInfo { info \"pixelMetric=true\" }\n",
         false, 0, 0},
        {"nested.wrl", "#VRML V2.0 utf8\nGroup { children WorldInfo { info \"pixelMetric=true\" } }\n", false, 0, 0},
        {"plain.wrl", "#VRML V2.0 utf8\nWorldInfo { info \"pixelMetric\" }\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Units from the case before would otherwise still be in the scene.
        scene_.set(new GvScene);
        log.clear();
        EXPECT_GE(read(write(c.file, c.content)), 0) << log.all();
        EXPECT_EQ(scene().pixelMetric, c.metric);
        EXPECT_EQ(scene().pixelWidth, c.width);
        EXPECT_EQ(scene().pixelHeight, c.height);
    }
}

// A value that does not read is left out with a warning that names the file, the key and the value.
TEST_F(GSceneFormatsTest, APixelValueThatDoesNotReadIsLeftOutAndNamed)
{
    // "64O" ends in the letter O, not a zero, and -480 is a number but below 1, so both fail the
    // same rule.
    const std::wstring path = write("bad.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\nMETA \"pixelMetric\" \"yes\"\n"
                                                "META \"pixelWidth\" \"64O\"\nMETA \"pixelHeight\" \"-480\"\n");
    // Bad units do not fail the read: the fields keep false and 0, and the log has warnings, not
    // errors.
    EXPECT_EQ(read(path), 0) << log.all();
    EXPECT_FALSE(scene().pixelMetric);
    EXPECT_EQ(scene().pixelWidth, 0);
    EXPECT_EQ(scene().pixelHeight, 0);
    EXPECT_TRUE(log.saw(Level::Warning, path + L": pixelMetric \"yes\" is not true or false; left out")) << log.all();
    EXPECT_TRUE(log.saw(Level::Warning, L"pixelWidth \"64O\" is not a whole number of pixels above 0")) << log.all();
    EXPECT_TRUE(log.saw(Level::Warning, L"pixelHeight \"-480\" is not")) << log.all();

    // A long value is shown by its start.
    scene_.set(new GvScene);
    log.clear();
    // Far more digits than an int32_t can hold, so the value has to be refused, not wrapped or cut
    // to fit.
    const std::string wide(100000, '9');
    EXPECT_EQ(read(write("long.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\nMETA \"pixelWidth\" \"" + wide + "\"\n")), 0);
    EXPECT_EQ(scene().pixelWidth, 0);
    // The quote right after the 40th nine pins the cut: a longer or shorter excerpt would not
    // match.
    EXPECT_TRUE(log.saw(Level::Warning, L"pixelWidth \"" + std::wstring(40, L'9') + L"\" is not")) << log.all();
}

}  // namespace
