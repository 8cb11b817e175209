/*
 * Writes small scenes as text in the VRML, X3D, MPEG-4, X3DOM and JSON formats and searches the
 * output for expected fragments. A scene is built by hand with addRoot() or read from world text
 * with read(); write() then runs a new writer through header, scene start, traversal and scene
 * end, and returns the bytes of the file. Two node types defined here supply event names and
 * declared fields for the route and script tests. The tests of options and punctuation write no
 * scene and look at the writer's members only. The last test stands apart from the fixture and
 * writes a single shell.
 */
#include "formats/GioTraversal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "geometry/GShell.h"
#include "io/GReporter.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/grouping/GvGroup.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvUpdateCommand.h"

namespace {

// A sensor-like node: eventOuts named without "_changed", and an X3D-only field.
class TestSensor : public GvNode {
    RT_DECLARE_TYPE(TestSensor);
    GV_DECLARE_FIELD_TABLE();

    // Each field is registered under the name that appears in the output and by which the tests
    // look up its index, along with its kind.
    TestSensor()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
        // The two eventOuts differ in how their names look: fraction gets a suffix in a route,
        // isActive does not.
        table.addField(L"fraction", fraction, GvFieldEntry::kEventOut);
        table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
        // The last argument marks the field as belonging to X3D, which is why the VRML97 output
        // leaves it out.
        table.addField(L"cycleCount", cycleCount, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    }

    GvSFBool enabled;
    GvSFFloat fraction;
    GvSFBool isActive;
    GvSFInt32 cycleCount;
};

// A script-like node: three standard fields, then declared ones.
class TestScript : public GvNode {
    RT_DECLARE_TYPE(TestScript);
    GV_DECLARE_FIELD_TABLE();

    TestScript()
    {
        // The order matters: write() below counts the first three fields as the standard ones, so
        // speed and go, at indexes 3 and 4, are the declared ones. A new standard field has to go
        // before speed, and the count has to grow with it.
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"url", url, GvFieldEntry::kExposedField);
        table.addField(L"directOutput", directOutput, GvFieldEntry::kField);
        table.addField(L"mustEvaluate", mustEvaluate, GvFieldEntry::kField);
        table.addField(L"speed", speed, GvFieldEntry::kField);
        table.addField(L"go", go, GvFieldEntry::kEventIn);
    }

    // Answers the name of the standard node instead of the class name.
    const wchar_t* typeName() const override { return L"Script"; }
    // Hands the work to the writer's script method, with the number of leading standard fields.
    // For a traversal of another type the cast gives null and nothing is written.
    int32_t write(GTraversal& traversal) override
    {
        auto* writer = rtCast<GioTraversal>(&traversal);
        return writer != nullptr ? writer->writeScript(*this, 3) : 0;
    }

    GvMFString url;
    GvSFBool directOutput;
    GvSFBool mustEvaluate;
    GvSFFloat speed;
    GvSFBool go;
};

// These supply the definitions for what the declaring macros in both classes announce; a further
// node type needs its pair as well.
GV_DEFINE_FIELD_TABLE(TestSensor)
GV_DEFINE_FIELD_TABLE(TestScript)
RT_DEFINE_TYPE(TestSensor, GvNode)
RT_DEFINE_TYPE(TestScript, GvNode)

using testsupport::RecordingReporter;

class GioTraversalTest : public testing::Test {
protected:
    // Each test gets a fresh, empty scene, while the node factory is shared by the whole process
    // and created only if there is none yet.
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        // The output path is made from this folder, so without it no test could write anything.
        ASSERT_FALSE(folder_.path().empty());
        scene_.set(new GvScene);
    }
    // Lets go of the scene while the rest of the fixture, such as the folder, still exists.
    void TearDown() override { scene_.set(nullptr); }

    // The cast holds because SetUp() puts nothing but a GvScene into the handle. It must not be
    // called after TearDown().
    GvScene& scene() { return static_cast<GvScene&>(*scene_); }

    // Reads world text (with its header) into the scene; fails the test on messages.
    void read(const std::string& text, const char* extension)
    {
        // The extension is added to the output path, giving for example scene.out.wrl, so the
        // input never collides with the file that write() produces.
        const std::filesystem::path in = path_.string() + extension;
        std::ofstream(in, std::ios::binary) << text;
        RecordingReporter log;
        EXPECT_EQ(readSceneFile(in.wstring().c_str(), 0, nullptr, &log, &scene(), 0), 0);
        EXPECT_TRUE(log.records().empty()) << testing::PrintToString(log.records());
        std::filesystem::remove(in);
    }

    // Writes the scene with the given options (header and frame included) and answers the text. With
    // secondFile another writer is open on the thread meanwhile, made after this one.
    std::string write(const wchar_t* options, GReporter* reporter = nullptr, const wchar_t* colorFormat = nullptr,
                      const wchar_t* secondFile = nullptr)
    {
        {
            // The block destroys the writer before the file is read back, so that the text is
            // complete by then.
            GioTraversal writer(path_.wstring().c_str());
            // Being optional, the second writer is made only on request, yet lives in the same
            // block. It is destroyed first, as locals go in reverse order.
            std::optional<GioTraversal> second;
            if (secondFile != nullptr)
                second.emplace(secondFile);
            writer.setReporter(reporter);
            writer.setOptions(options);
            // Slot 4 is the number format of colours: the list test below sets it to two decimals
            // and sees colours change but points stay as they are.
            if (colorFormat != nullptr)
                writer.stream.setFloatFormat(4, colorFormat);
            // The order of a whole document: header, scene start, nodes, scene end. The closing
            // tags or brackets come last, so leaving out the end would cut the frame open.
            writer.writeHeader(nullptr, 3.0f);
            writer.beginScene(&scene());
            scene().traverse(writer);
            writer.endScene();
        }
        // Read as binary, so that line ends are compared exactly as written.
        std::ifstream file(path_, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // Without a name the node stays anonymous, which leaves it to the writer to make one up when
    // it needs one.
    void addRoot(GvNode* node, const wchar_t* name = nullptr)
    {
        if (name != nullptr)
            node->setName(name);
        scene().children.append(node);
    }

    testsupport::TempFolder folder_{"giotraversal"};
    // Has to be declared after the folder, since members are initialised in the order of their
    // declaration.
    const std::filesystem::path path_{folder_.file("scene.out")};
    GvNodeHandle scene_;
};

// Counts overlapping matches too, because the search resumes one character after each hit.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(GioTraversalTest, HeaderAndDocumentFramePerFormat)
{
    struct Case {
        const wchar_t* options;
        const char* begins;
        const char* ends;
    };
    // The scene is empty, so what gets written is the header and the frame of each format.
    const Case cases[] = {
        {L"format=VRML97", "#VRML V2.0 utf8\n", "\n"},
        {L"format=X3D-VRML", "#X3D V3.0 utf8\nPROFILE Immersive\n", "\n"},
        {L"format=MPEG-4", "#VRML V2.0 utf8 MPEG-4 Scene file\n", "\n"},
        {L"format=X3D", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D profile=\"Immersive\" version=\"3.0\">",
         "</X3D>\n"},
        {L"format=X3DOM", "<!DOCTYPE html>\n", "</x3d>\n</body>\n</html>\n"},
        {L"format=JSON", "{\"scene\":", "}\n"},
    };
    for (const Case& c : cases) {
        const std::string text = write(c.options);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(text.rfind(c.begins, 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - std::string(c.ends).size()), c.ends) << text;
    }
}

TEST_F(GioTraversalTest, NodeHeldTwiceGetsGeneratedDefThenUse)
{
    // The set holds the same node twice, so the second mention has to refer back to the first, and
    // for that the node needs a name it was never given.
    auto* set = new GvMetadataSet;
    auto* shared = new GvMetadataFloat;
    set->value.append(shared);
    set->value.append(shared);
    addRoot(set);
    EXPECT_NE(write(L"format=X3D-VRML").find("DEF _MetadataFloat MetadataFloat { }"), std::string::npos);
    // Makes the node nameless again, so that the next write has to generate a name and shows the
    // short form: _1 in place of _MetadataFloat.
    shared->setName(GAtom());
    const std::string minimized = write(L"format=X3D-VRML,minimizeSize=true");
    EXPECT_NE(minimized.find("DEF _1 MetadataFloat"), std::string::npos) << minimized;
    EXPECT_NE(minimized.find("USE _1"), std::string::npos) << minimized;
    // The name is not cleared this time, so the node enters this write as the minimized one left
    // it.
    const std::string xml = write(L"format=X3D");
    // In X3D the default containerField of a metadata node is metadata, so its place in value has
    // to be spelled out.
    EXPECT_NE(xml.find("<MetadataFloat containerField=\"value\" DEF=\"_1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("USE=\"_1\"/>"), std::string::npos) << xml;
}

TEST_F(GioTraversalTest, UpdateCommandsWriteTheirNodesInFullThroughTheirOwnWriter)
{
    // Also while another writer is open on the thread, as when a second session saves at the same time.
    auto* command = new GvUpdateCommand(GvUpdateCommand::kInsertNode, 1.0);
    auto* inserted = new GvGroup;
    inserted->setName(L"Inserted");
    command->node.setValue(inserted);
    scene().updates.append(command);
    // The second writer opens a file of its own. If the command were sent to the writer opened
    // last, its text would be missing from the first file.
    const std::filesystem::path other{folder_.file("other.out")};
    const std::string text = write(L"format=MPEG-4", nullptr, nullptr, other.wstring().c_str());
    EXPECT_NE(text.find("INSERT DEF Inserted Group"), std::string::npos) << text;
}

TEST_F(GioTraversalTest, ClashingNamesAreMadeUnique)
{
    // Traced through: the three nodes A become A, A_1 and A_2. The second B_7 already ends in a
    // number, so that is counted up to B_8.
    for (const wchar_t* name : {L"A", L"A", L"A", L"B_7", L"B_7"})
        addRoot(new GvMetadataString, name);
    const std::string text = write(L"format=X3D-VRML");
    // The blank after each name keeps "DEF A " from also matching the start of "DEF A_1 ".
    for (const char* def : {"DEF A ", "DEF A_1 ", "DEF A_2 ", "DEF B_7 ", "DEF B_8 "})
        EXPECT_EQ(occurrences(text, def), 1u) << def << "\n" << text;
}

TEST_F(GioTraversalTest, RouteSourceNamesGetChangedSuffixUnlessEventLike)
{
    auto* sensor = new TestSensor;
    auto* target = new GvMetadataFloat;
    addRoot(sensor, L"S");
    addRoot(target, L"T");
    // Routes refer to fields by their index in the node's table, not by name, so the names in the
    // output are made up by the writer.
    const int32_t value = target->getFieldTable()->indexOf(L"value");
    for (const wchar_t* event : {L"fraction", L"isActive", L"enabled"}) {
        auto* route = new GvRoute;
        route->set(sensor, sensor->getFieldTable()->indexOf(event), target, value);
        scene().routes.append(route);
    }
    const std::string text = write(L"format=X3D-VRML");
    // The suffix is added to the eventOut fraction and to the exposed field enabled. isActive
    // starts like an event name and stays as it is. The receiving field gets the prefix set_ in
    // all three routes.
    EXPECT_NE(text.find("ROUTE S.fraction_changed TO T.set_value"), std::string::npos) << text;
    EXPECT_NE(text.find("ROUTE S.isActive TO T.set_value"), std::string::npos) << text;
    EXPECT_NE(text.find("ROUTE S.enabled_changed TO T.set_value"), std::string::npos) << text;
    const std::string xml = write(L"format=X3D");
    EXPECT_NE(xml.find("<ROUTE fromNode=\"S\" fromField=\"fraction_changed\" toNode=\"T\" toField=\"set_value\">"
                       "</ROUTE>"),
              std::string::npos)
        << xml;
}

TEST_F(GioTraversalTest, X3dOnlyFieldIsLeftOutOfVrml97WithOneWarningWhenSet)
{
    auto* sensor = new TestSensor;
    addRoot(sensor, L"S");
    RecordingReporter log;
    // The field still has its initial value, so nothing is lost by leaving it out and no warning
    // is due.
    EXPECT_EQ(write(L"format=VRML97", &log).find("cycleCount"), std::string::npos);
    EXPECT_EQ(log.count(L"not exported"), 0u);
    sensor->cycleCount.setValue(3);
    const std::string text = write(L"format=VRML97", &log);
    EXPECT_EQ(text.find("cycleCount"), std::string::npos);
    // The log covers both writes, so the count of one also shows that the warning came from the
    // second write alone.
    EXPECT_EQ(log.count(L"X3D field cycleCount of TestSensor not exported to VRML97"), 1u);
    // The X3D form of the same scene does carry the value.
    EXPECT_NE(write(L"format=X3D-VRML").find("cycleCount 3"), std::string::npos);
}

TEST_F(GioTraversalTest, Vrml97DeclaresExtensionTypesOnceBeforeUse)
{
    // Two nodes of one type, to show that the type is declared once and not once per node.
    addRoot(new GvMetadataFloat, L"A");
    addRoot(new GvMetadataFloat, L"B");
    const std::string text = write(L"format=VRML97");
    EXPECT_EQ(occurrences(text, "EXTERNPROTO MetadataFloat ["), 1u) << text;
    // A VRML reader has to know a type before its first use, so the declaration must come earlier
    // in the file than the node.
    EXPECT_LT(text.find("EXTERNPROTO MetadataFloat"), text.find("DEF A MetadataFloat"));
    EXPECT_NE(text.find("\"urn:inet:quellwerk.de:node:MetadataFloat\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"nodes.wrl#MetadataFloat\""), std::string::npos) << text;
    EXPECT_EQ(write(L"format=VRML97,writeExternProtos=false").find("EXTERNPROTO"), std::string::npos);
}

TEST_F(GioTraversalTest, ListsBreakEveryFourElements)
{
    // Seventeen values make four full rows and one value left over, which shows both the break
    // after every fourth element and the end of an incomplete row.
    auto* floats = new GvMetadataFloat;
    floats->value.setCount(17);
    for (int32_t i = 0; i < 17; ++i)
        floats->value.storage().writableData()[i] = static_cast<float>(i);
    // The values went straight into the storage, past the field's own setters, so the default mark
    // is cleared by hand. A field that counts as default is left out of the output.
    floats->value.setDefault(false);
    addRoot(floats);
    const std::string text = write(L"format=X3D-VRML");
    EXPECT_NE(text.find("[\n\t\t0, 1, 2, 3,\n\t\t4, 5, 6, 7,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("12, 13, 14, 15,\n\t\t16]"), std::string::npos) << text;
    const std::string xml = write(L"format=X3D");
    // In XML the list is enclosed by single quotes, not brackets, but the separators and rows
    // stay.
    EXPECT_NE(xml.find("value='0, 1, 2, 3,"), std::string::npos) << xml;
}

// Number lists are written straight from their storage; each type keeps its own float format category.
TEST_F(GioTraversalTest, NumberListsKeepTheirElementText)
{
    // The numbers probe the text form of floats. 123456.7 fits in seven digits and stays plain,
    // while 9999999.5 is rounded to ten million when stored and comes out as 1e+07. The indexes
    // include both ends of the 32-bit range.
    read("#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n"
         "  coord Coordinate { point [0.5 -0.25 1, 1e-7 123456.7 -3e9, 0 1 2, 9999999.5 0.1 1e14, 7 8 9] }\n"
         "  color Color { color [0.5 0.25 1, 0 0 0] }\n"
         "  coordIndex [0 1 2 -1 0 2 3 -1 2147483647 -2147483648] } }\n",
         ".wrl");
    const std::string text = write(L"format=VRML97", nullptr, L"%.2f");
    // An element can be more than one number: a point counts as one, so five points break after
    // the fourth, whereas ten indexes break into rows of four, four and two. Two colours need no
    // break. Only the colours follow the two-decimal format.
    for (const char* part : {"point [\n\t\t\t\t0.5 -0.25 1, 1e-07 123456.7 -3e+09, 0 1 2, 1e+07 0.1 1e+14,\n\t\t\t\t7 8 9]",
                             "color [0.50 0.25 1.00, 0.00 0.00 0.00]",
                             "coordIndex [\n\t\t\t 0, 1, 2, -1,\n\t\t\t 0, 2, 3, -1,\n\t\t\t 2147483647, -2147483648]"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(GioTraversalTest, OptionsSelectFormatAndFlags)
{
    GioTraversal writer(path_.wstring().c_str());
    // A flag can be switched with words or digits: true and on give 1, and 0 gives 0. The unknown
    // name bogus does not stop the others from being applied.
    writer.setOptions(L"format=X3D,writeAllFields=true,protosAsGroups=on,writeProtos=0,bogus=1");
    EXPECT_EQ(writer.format, GioTraversal::kX3d);
    // These two were not named in the options; they follow from the format.
    EXPECT_EQ(writer.markup, 1);
    EXPECT_EQ(writer.stream.syntax, AStream::kXml);
    EXPECT_EQ(writer.writeAllFields, 1);
    EXPECT_EQ(writer.protosAsGroups, 1);
    EXPECT_EQ(writer.writeProtos, 0);
    // An unknown format name leaves the one chosen before in place.
    writer.setOptions(L"format=Unknown");
    EXPECT_EQ(writer.format, GioTraversal::kX3d);
}

TEST_F(GioTraversalTest, EachFlagOptionSetsOnlyItsOwnFlag)
{
    const struct {
        const wchar_t* name;
        // A pointer to the member, so that one loop can set and check each flag by its option
        // name.
        int32_t GioTraversal::*flag;
    } flags[] = {{L"writeExternProtos", &GioTraversal::writeExternProtos},
                 {L"writeProtos", &GioTraversal::writeProtos},
                 {L"inlineAsGroup", &GioTraversal::inlineAsGroup},
                 {L"writeAllFields", &GioTraversal::writeAllFields},
                 {L"writeEventFields", &GioTraversal::writeEventFields},
                 {L"protosAsGroups", &GioTraversal::protosAsGroups},
                 {L"staticExport", &GioTraversal::staticExport},
                 {L"updateInlineBbox", &GioTraversal::updateInlineBbox},
                 {L"copyResources", &GioTraversal::copyResources},
                 {L"minimizeSize", &GioTraversal::minimizeSize}};
    for (const auto& option : flags) {
        for (int32_t on : {0, 1}) {
            GioTraversal writer(path_.wstring().c_str());
            // All flags start at the opposite of the value under test. An option that touched a
            // second flag would then show, and so would one that did nothing.
            for (const auto& other : flags)
                writer.*other.flag = 1 - on;
            writer.stream.noIndentation = 1 - on;
            writer.setOptions((std::wstring(option.name) + (on ? L"=true" : L"=false")).c_str());
            for (const auto& other : flags)
                EXPECT_EQ(writer.*other.flag, other.flag == option.flag ? on : 1 - on) << option.name;
            // Indentation is kept in the stream and not among the flags, but it goes with
            // minimizeSize: on turns it off, and off brings it back.
            EXPECT_EQ(writer.stream.noIndentation, option.flag == &GioTraversal::minimizeSize ? on : 1 - on)
                << option.name;
        }
    }
}

TEST_F(GioTraversalTest, FormatsSetTheirStreamPunctuation)
{
    // One writer goes through all formats in turn, so whatever a format fails to reset shows in
    // the next. VRML97 after X3D, for example, has to bring back the brackets and clear the markup
    // flag.
    GioTraversal writer(path_.wstring().c_str());
    const struct {
        int32_t format;
        int32_t syntax;
        wchar_t listOpen, listClose, nameValueSeparator, memberSeparator;
        int32_t markup, x3d, mpeg4;
    } cases[] = {
        {GioTraversal::kX3d, AStream::kXml, L'\'', L'\'', L'=', L' ', 1, 1, 0},
        {GioTraversal::kVrml97, AStream::kClassic, L'[', L']', L' ', L' ', 0, 0, 0},
        {GioTraversal::kJson, AStream::kJson, L'[', L']', L':', L',', 1, 1, 0},
        {GioTraversal::kMpeg4, AStream::kClassic, L'[', L']', L' ', L' ', 0, 0, 1},
        {GioTraversal::kX3dom, AStream::kX3dom, L'\'', L'\'', L'=', L' ', 1, 1, 0},
        {GioTraversal::kX3dVrml, AStream::kClassic, L'[', L']', L' ', L' ', 0, 1, 0},
    };
    for (const auto& c : cases) {
        writer.setFormat(c.format);
        EXPECT_EQ(writer.format, c.format);
        EXPECT_EQ(writer.stream.syntax, c.syntax) << c.format;
        // The node braces, the comment sign and the item separator are the same in each of these
        // formats, so they are not part of the table.
        EXPECT_EQ(writer.stream.nodeOpen, L'{') << c.format;
        EXPECT_EQ(writer.stream.nodeClose, L'}') << c.format;
        EXPECT_EQ(writer.stream.commentChar, L'#') << c.format;
        EXPECT_EQ(writer.stream.itemSeparator, L',') << c.format;
        EXPECT_EQ(writer.stream.listOpen, c.listOpen) << c.format;
        EXPECT_EQ(writer.stream.listClose, c.listClose) << c.format;
        EXPECT_EQ(writer.stream.nameValueSeparator, c.nameValueSeparator) << c.format;
        EXPECT_EQ(writer.stream.memberSeparator, c.memberSeparator) << c.format;
        EXPECT_EQ(writer.markup, c.markup) << c.format;
        EXPECT_EQ(writer.x3d, c.x3d) << c.format;
        EXPECT_EQ(writer.mpeg4, c.mpeg4) << c.format;
        EXPECT_EQ(writer.vrml2, 1) << c.format;
    }
}

TEST_F(GioTraversalTest, ContainerFieldOnlyWhereNotTheDefault)
{
    EXPECT_FALSE(GioTraversal::containerFieldNeeded(L"IndexedFaceSet", L"geometry"));
    EXPECT_FALSE(GioTraversal::containerFieldNeeded(L"Transform", L"children"));
    EXPECT_FALSE(GioTraversal::containerFieldNeeded(L"Material", L"material"));
    EXPECT_TRUE(GioTraversal::containerFieldNeeded(L"Transform", L"proxy"));
    // The same field gives no for IndexedFaceSet and yes for Box, so the answer depends on the
    // pair of type and field, not on the field alone.
    EXPECT_TRUE(GioTraversal::containerFieldNeeded(L"Box", L"geometry"));
}

TEST_F(GioTraversalTest, MarkupNamesAreEscaped)
{
    // Holds all five characters that XML reserves, the ampersand among them. That one has to be
    // replaced without touching the entities made for the others.
    addRoot(new GvMetadataString, L"a<b>&'c\"");
    const std::string xml = write(L"format=X3D");
    EXPECT_NE(xml.find("DEF=\"a&lt;b&gt;&amp;&apos;c&quot;\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("a<b"), std::string::npos);
}

TEST_F(GioTraversalTest, ProtoDeclaredOnceWithItsInstancesAndRoutes)
{
    // Inner is declared inside the body of Outer, and label is passed on to a node there through
    // IS. P1 sets label while P2 keeps the default, and the route starts at a field of the
    // prototype's interface.
    read("#X3D V3.0 utf8\nPROFILE Immersive\n"
         "PROTO Outer [ exposedField SFString label \"x\" ] {\n"
         "  PROTO Inner [ ] { MetadataInteger { } }\n"
         "  MetadataSet { value [ Inner { } MetadataString { name IS label } ] }\n"
         "}\n"
         "DEF P1 Outer { label \"one\" }\nDEF P2 Outer { }\nDEF T MetadataString { }\n"
         "ROUTE P1.label_changed TO T.set_name\n",
         ".x3dv");
    const std::string text = write(L"format=X3D-VRML");
    EXPECT_EQ(occurrences(text, "PROTO Outer ["), 1u) << text;
    // Outer has two instances, but the nested declaration belongs to its body and is written with
    // it, once.
    EXPECT_EQ(occurrences(text, "PROTO Inner ["), 1u) << text;
    EXPECT_LT(text.find("PROTO Outer"), text.find("DEF P1 Outer"));
    EXPECT_NE(text.find("name IS label"), std::string::npos) << text;
    EXPECT_NE(text.find("DEF P1 Outer { label \"one\" }"), std::string::npos) << text;
    EXPECT_NE(text.find("ROUTE P1.label_changed TO T.set_name"), std::string::npos) << text;
    const std::string xml = write(L"format=X3D");
    // XML expresses the IS link as a connect element; the exposedField of the interface appears
    // under its X3D name inputOutput.
    EXPECT_NE(xml.find("<connect nodeField=\"name\" protoField=\"label\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<field accessType=\"inputOutput\" name=\"label\" type=\"SFString\" value=\"x\"/>"),
              std::string::npos)
        << xml;
    // With this option the instance is written as a Group that keeps the name P1, so references by
    // that name still find a node.
    const std::string groups = write(L"format=X3D-VRML,protosAsGroups=true");
    EXPECT_NE(groups.find("DEF P1 Group {"), std::string::npos) << groups;
    EXPECT_EQ(groups.find("DEF P1 Outer"), std::string::npos) << groups;
}

TEST_F(GioTraversalTest, ScriptCodeIsCharacterDataInXmlAndAStringInJson)
{
    auto* script = new TestScript;
    // The code contains the sequence that closes a CDATA section and also a real line break, the
    // two things that the XML and JSON forms have to treat differently.
    script->url.setValue(GString(L"javascript: if (a]]>b) { x = '\n'; }"));
    script->speed.setValue(2.0f);
    addRoot(script, L"S");
    const std::string xml = write(L"format=X3D");
    // The closing sequence is split over two sections: the first ends after its two brackets and
    // the next starts with the angle bracket. A parser joins both parts into the original code.
    // The line break stays as it is.
    EXPECT_NE(xml.find("<![CDATA[javascript: if (a]]]]><![CDATA[>b) { x = '\n'; }]]>"), std::string::npos) << xml;
    // The code must not appear a second time as an attribute.
    EXPECT_EQ(xml.find("url="), std::string::npos) << xml;
    EXPECT_NE(xml.find("<field accessType=\"initializeOnly\" name=\"speed\" type=\"SFFloat\" value='2'/>"),
              std::string::npos)
        << xml;
    const std::string json = write(L"format=JSON");
    EXPECT_EQ(json.find("CDATA"), std::string::npos) << json;
    // JSON knows no character data, so the code becomes an ordinary string, where the line break
    // has to be written as an escape.
    EXPECT_NE(json.find("\"url\": [\"javascript: if (a]]>b) { x = '\\n'; }\"]"), std::string::npos) << json;
    const std::string classic = write(L"format=X3D-VRML");
    // Only declared fields are written with an access type, in X3D terms: a field becomes
    // initializeOnly, an eventIn becomes inputOnly and carries no value.
    EXPECT_NE(classic.find("initializeOnly SFFloat speed 2"), std::string::npos) << classic;
    EXPECT_NE(classic.find("inputOnly SFBool go"), std::string::npos) << classic;
}

}  // namespace

namespace {

// A shell met by the writer is written as the face set it holds.
TEST(GioTraversalShell, ShellsWriteThemselves)
{
    // Declared outside the inner block, so the folder outlives the writer and still exists when
    // the file is read.
    const testsupport::TempFolder folder{"shell"};
    const std::filesystem::path path = folder.file("shell.wrl");
    {
        GvNodeHandle shell(new GShell);
        auto& quad = static_cast<GShell&>(*shell);
        PointArray points;
        for (const Point3<float>& p : {Point3<float>{0, 0, 0}, Point3<float>{1, 0, 0}, Point3<float>{1, 1, 0},
                                       Point3<float>{0, 1, 0}})
            points.append(p);
        quad.setVertexArray(points);
        Array<int32_t> faces;
        // A face is stored as its corner count followed by the vertex indexes, so this is one quad
        // over the points 0 to 3 and not a list ended by -1.
        for (int32_t v : {4, 0, 1, 2, 3})
            faces.append(v);
        quad.setFaceArray(faces);
        GioTraversal writer(path.wstring().c_str());
        // Stops here if the file could not be opened for writing.
        ASSERT_TRUE(writer.isWriting());
        // The shell is traversed directly, without scene or header, so the file holds just what
        // the shell itself writes.
        shell->traverse(writer);
        writer.stream.flush();
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("IndexedFaceSet"), std::string::npos) << text;
    EXPECT_NE(text.find("coordIndex"), std::string::npos) << text;
}

}  // namespace
