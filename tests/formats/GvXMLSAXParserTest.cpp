/*
 * Feeds X3D documents, from strings and from files, through the SAX reader and checks the nodes,
 * records, messages and memory charges that result. Each test starts with a new scene and log;
 * readText parses from memory, while write and readFile go through a temporary file and the scene
 * file reader. The two paths word their parse errors differently, so the expected message depends
 * on the path taken. A test that reads several independent documents replaces the scene and
 * usually clears the log in between, since both otherwise accumulate.
 */
#include "formats/GvXMLSAXParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <zlib.h>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "io/GFileType.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataBoolean.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shape/GvShape.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"

namespace {

using testsupport::RecordingReporter;

class GvXMLSAXParserTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Built once per process, because the factory is a global that outlives the single test.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        scene_.set(new GvScene);
    }

    void TearDown() override { scene_.set(nullptr); }

    GvScene& scene() { return static_cast<GvScene&>(*scene_); }
    GvMFNode& children() { return scene().children; }

    // Gives 0 for a well-formed document even when some elements or values were refused, and -1
    // when parsing stopped on an error. Tests of refusals therefore check the log and the scene,
    // not just the result.
    int32_t readText(const std::string& text) { return createX3DFromString(text.c_str(), -1, &log, &scene(), nullptr); }

    std::wstring write(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps CR LF pairs and bytes beyond ASCII as given. The stream is a
        // temporary, so it is flushed and closed at the end of its statement and the file is
        // complete before the path is returned.
        const std::filesystem::path path = std::filesystem::path(temp_.path()) / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.wstring();
    }

    int32_t readFile(const std::wstring& path)
    {
        // The file type comes from the name, so the extension given to write matters.
        return readSceneFile(path.c_str(), fileTypeFromName(path.c_str()), nullptr, &log, &scene(), 0);
    }

    GvNode* named(const wchar_t* name) { return scene().getNameSpace()->findNodeByText(name); }

    testsupport::TempFolder temp_{"gvxml"};
    GvNodeHandle scene_;
    RecordingReporter log;
};

std::string inScene(const std::string& body)
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Immersive' version='3.2'><Scene>" + body +
           "</Scene></X3D>";
}

TEST_F(GvXMLSAXParserTest, DefAndUseShareOneNode)
{
    // The third element is a Group, yet it yields the Transform: USE puts in the named node itself
    // and does not hold it to the element's type.
    ASSERT_EQ(readText(inScene("<Transform DEF='T'/><Transform USE='T'/><Group USE='T' DEF='Other'/>")), 0)
        << log.all();
    ASSERT_EQ(children().getCount(), 3);
    EXPECT_EQ(children().get1Value(0), children().get1Value(1));
    // USE wins over DEF on the same element: the DEF is never looked at.
    EXPECT_EQ(children().get1Value(2), children().get1Value(0));
    EXPECT_STREQ(children().get1Value(0)->getName().text(), L"T");
    EXPECT_EQ(named(L"Other"), nullptr);
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

// Names from a document count against the atom table's bound for outside input, as the classic reader's do:
// past it a DEF, an element or an EXPORT name is refused with the reader's message and never interned.
TEST_F(GvXMLSAXParserTest, NamesPastTheAtomBoundAreRefused)
{
    GAtomTable& atoms = globalAtomTable();
    // The atom table is shared by the whole process. The destructor puts the default limits back
    // on every way out, including the early return of a failed ASSERT; without it, later tests
    // could not read new names.
    struct Restore {
        GAtomTable& atoms;
        ~Restore() { atoms.setLimits(GAtomTable::kDefaultEntryLimit, GAtomTable::kDefaultTextUnitLimit); }
    } restore{atoms};
    // With the limit equal to the present count there is no room for even one new name, while
    // names already interned, such as the Transform type, still work.
    atoms.setLimits(atoms.entryCount(), GAtomTable::kDefaultTextUnitLimit);
    readText(inScene("<Transform DEF='xmlNameYet1'/><xmlTypeYet2/><EXPORT localDEF='xmlNameYet3'/>"));
    // These names must appear nowhere else in the process: one interned earlier would be found
    // whatever the limit.
    for (const wchar_t* name : {L"xmlNameYet1", L"xmlTypeYet2", L"xmlNameYet3"}) {
        EXPECT_EQ(atomFind(name), nullptr) << name;
        EXPECT_TRUE(log.saw(L"Too many distinct names in this process; \"" + std::wstring(name) + L"\" not read"))
            << log.all();
    }
    // A refused DEF costs the node its name but not its place in the scene, whereas an element
    // whose type name was refused adds no node.
    ASSERT_EQ(children().getCount(), 1);
    EXPECT_TRUE(children().get1Value(0)->getName().equalsText(L""));
}

TEST_F(GvXMLSAXParserTest, UseBeforeDefIsAnUnknownReference)
{
    // References are resolved as the elements arrive, with no second pass. The USE therefore
    // yields no node, and the one child is the Transform that follows it; the read still counts as
    // successful.
    EXPECT_EQ(readText(inScene("<Transform USE='Late'/><Transform DEF='Late'/>")), 0);
    EXPECT_TRUE(log.saw(L"Unknown node reference \"Late\" in tag \"Transform\"")) << log.all();
    EXPECT_EQ(children().getCount(), 1);
}

TEST_F(GvXMLSAXParserTest, ShapeTakesGeometryByKindAndRefusesOtherChildren)
{
    // Neither Box names a field, so each is placed by what kind of node it is. In 'Emptied' the
    // NULL does name one and clears what the Box had set. A Transform fits no field of Shape and
    // is refused.
    ASSERT_EQ(readText(inScene("<Shape DEF='Boxed'><Box/></Shape>"
                               "<Shape DEF='Emptied'><Box/><NULL containerField='geometry'/></Shape>"
                               "<Shape DEF='Refused'><Transform/></Shape><NULL/>")),
              0);
    auto* boxed = rtCast<GvShape>(named(L"Boxed"));
    ASSERT_NE(boxed, nullptr);
    ASSERT_NE(boxed->getSFNodeField(L"geometry")->getValue(), nullptr);
    EXPECT_STREQ(boxed->getSFNodeField(L"geometry")->getValue()->typeName(), L"Box");
    EXPECT_EQ(named(L"Emptied")->getSFNodeField(L"geometry")->getValue(), nullptr);
    // Exactly one refusal is expected, which also shows that the NULL elements do not produce this
    // message.
    EXPECT_EQ(log.count(L"Could not add child node 'Transform' to 'Shape', containerField attribute missing ? \n"), 1u)
        << log.all();
    // A NULL directly under Scene adds nothing.
    EXPECT_EQ(children().getCount(), 3);
}

TEST_F(GvXMLSAXParserTest, ContainerFieldNamesTheReceivingField)
{
    // A containerField that names no field is not replaced by placement by kind: the second Box
    // would fit as geometry, but is reported twice, first for the unknown field and then as a
    // child that could not be added.
    ASSERT_EQ(readText(inScene("<Shape DEF='S'><Box containerField='geometry'/></Shape>"
                               "<Shape><Box containerField='nosuch'/></Shape>")),
              0);
    EXPECT_NE(named(L"S")->getSFNodeField(L"geometry")->getValue(), nullptr);
    EXPECT_TRUE(log.saw(L"Unknown container field 'nosuch' for a 'Shape' node\n")) << log.all();
    EXPECT_TRUE(log.saw(L"Could not add child node 'Box' to 'Shape'")) << log.all();
}

TEST_F(GvXMLSAXParserTest, RootElementSceneReadsLikeOneUnderX3D)
{
    ASSERT_EQ(readText("<Scene><Group DEF='G'/></Scene>"), 0) << log.all();
    ASSERT_EQ(children().getCount(), 1);
    EXPECT_EQ(children().get1Value(0), named(L"G"));

    // A node directly under the document has no parent to join.
    scene_.set(new GvScene);
    // The Group is well formed as a root, so the read succeeds although the scene receives
    // nothing.
    ASSERT_EQ(readText("<Group/>"), 0);
    EXPECT_EQ(children().getCount(), 0);
}

TEST_F(GvXMLSAXParserTest, ListAttributesReadWithoutBrackets)
{
    // Commas and spaces both separate numbers, so the six values make two points, the second being
    // (3, 4, 5). Quotes hold a string together: "a b" is one entry, while the bare a b becomes
    // two.
    ASSERT_EQ(readText(inScene("<Coordinate DEF='C' point='0 1 2, 3 4 5'/>"
                               "<MetadataString DEF='Quoted' value='\"a b\" \"c\"'/>"
                               "<MetadataString DEF='Bare' value='a b'/>")),
              0);
    auto* coordinate = rtCast<GvCoordinate>(named(L"C"));
    ASSERT_NE(coordinate, nullptr);
    ASSERT_EQ(coordinate->point.getCount(), 2);
    EXPECT_FLOAT_EQ(coordinate->point[1].x, 3.0f);
    EXPECT_FLOAT_EQ(coordinate->point[1].z, 5.0f);
    // Reading a value must also clear the field's default mark.
    EXPECT_FALSE(coordinate->point.isDefault());

    auto* quoted = rtCast<GvMetadataString>(named(L"Quoted"));
    ASSERT_NE(quoted, nullptr);
    ASSERT_EQ(quoted->value.getCount(), 2);
    EXPECT_STREQ(quoted->value[0].text(), L"a b");
    // Bare words (family='SANS' in many real files) read as strings, with a warning each.
    auto* bare = rtCast<GvMetadataString>(named(L"Bare"));
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->value.getCount(), 2);
    EXPECT_STREQ(bare->value[1].text(), L"b");
    EXPECT_TRUE(log.saw(L"String constant not quoted")) << log.all();
    EXPECT_FALSE(log.saw(L"Can't set field")) << log.all();
}

// List values are read from the attribute's UTF-8 text as it stands, up to its end.
TEST_F(GvXMLSAXParserTest, ListAttributesReadTheirUtf8TextToTheEnd)
{
    // The escapes are UTF-8 for U+00E9, U+20AC and U+1D11E, sequences of two, three and four
    // bytes. The reference &#10; becomes a line feed and separates 7 from -2e3, giving three
    // floats. The x in 'Bad' is no number and causes the message checked last.
    ASSERT_EQ(readText(inScene("<MetadataString DEF='U' value='\"caf\xc3\xa9\" \"\xe2\x82\xac\xf0\x9d\x84\x9e\"'/>"
                               "<MetadataFloat DEF='F' value='1.5 -2e3&#10;7'/>"
                               "<MetadataInteger DEF='I' value='  4, 5 6  '/>"
                               "<MetadataFloat DEF='Bad' value='1 2 x 4'/>"
                               "<MetadataBoolean DEF='B' value='true false true'/>")),
              0);
    auto* strings = rtCast<GvMetadataString>(named(L"U"));
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->value.getCount(), 2);
    EXPECT_EQ(strings->value[0], GString(L"caf\u00e9"));
    EXPECT_EQ(strings->value[1], GString(L"\u20ac\U0001D11E"));
    auto* floats = rtCast<GvMetadataFloat>(named(L"F"));
    ASSERT_NE(floats, nullptr);
    ASSERT_EQ(floats->value.getCount(), 3);
    EXPECT_FLOAT_EQ(floats->value[1], -2000.0f);
    EXPECT_FLOAT_EQ(floats->value[2], 7.0f);
    auto* integers = rtCast<GvMetadataInteger>(named(L"I"));
    ASSERT_NE(integers, nullptr);
    ASSERT_EQ(integers->value.getCount(), 3);
    EXPECT_EQ(integers->value[2], 6);
    auto* booleans = rtCast<GvMetadataBoolean>(named(L"B"));
    ASSERT_NE(booleans, nullptr);
    ASSERT_EQ(booleans->value.getCount(), 3);
    EXPECT_FALSE(booleans->value[1]);
    EXPECT_TRUE(booleans->value[2]);
    EXPECT_TRUE(log.saw(L"Can't set field \"value\" in tag \"MetadataFloat\"")) << log.all();
}

TEST_F(GvXMLSAXParserTest, UnknownElementReadsItsChildrenAndDropsThem)
{
    // The unknown element makes no node of its own, but its content is still parsed and 'Inner'
    // gets its name. The scene's single child comes from the USE, which is why it is a Group
    // although the element says Transform.
    ASSERT_EQ(readText(inScene("<Gadget><Group DEF='Inner'/></Gadget><Transform USE='Inner'/>")), 0);
    EXPECT_TRUE(log.saw(L"Unknown node class 'Gadget'")) << log.all();
    ASSERT_EQ(children().getCount(), 1);
    EXPECT_STREQ(children().get1Value(0)->typeName(), L"Group");
}

TEST_F(GvXMLSAXParserTest, HeadMetaBecomesTheSceneMetadata)
{
    // One meta element is complete and one lacks its content attribute, so the set ends up with a
    // single entry. The Group beside Scene is reported, because X3D takes a Scene or head element
    // there.
    ASSERT_EQ(readText("<X3D><head><meta name='title' content='Box world'/><meta name='only'/></head>"
                       "<Scene/><Group/></X3D>"),
              0);
    auto* set = rtCast<GvMetadataSet>(scene().getSFNodeField(L"metadata")->getValue());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->value.getCount(), 1);
    auto* meta = rtCast<GvMetadataString>(set->value.get1Value(0));
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->name.getValue().text(), L"title");
    EXPECT_STREQ(meta->value[0].text(), L"Box world");
    EXPECT_TRUE(log.saw(L"Missing attribute \"content\"")) << log.all();
    EXPECT_TRUE(log.saw(L"X3D Element should contain a Scene or head element")) << log.all();
}

TEST_F(GvXMLSAXParserTest, RoutesJoinDefinedNodes)
{
    // The first ROUTE is complete, the second names an undefined node and the third leaves out
    // fromField. The faulty ones are each reported and skipped without stopping the read.
    ASSERT_EQ(readText(inScene("<TimeSensor DEF='Clock'/><PositionInterpolator DEF='Path'/>"
                               "<ROUTE fromNode='Clock' fromField='fraction_changed' toNode='Path' "
                               "toField='set_fraction'/>"
                               "<ROUTE fromNode='Nobody' fromField='fraction_changed' toNode='Path' "
                               "toField='set_fraction'/>"
                               "<ROUTE fromNode='Clock' toNode='Path' toField='set_fraction'/>")),
              0);
    EXPECT_EQ(scene().routes.getCount(), 1) << log.all();
    EXPECT_TRUE(log.saw(L"Unknown node reference \"Nobody\"")) << log.all();
    EXPECT_TRUE(log.saw(L"Missing attribute \"fromField\"")) << log.all();
}

TEST_F(GvXMLSAXParserTest, MalformedDocumentKeepsWhatWasAttached)
{
    // The second Group is never closed, so the Scene end tag does not match. At that point 'Kept'
    // has already joined the scene, while the open Group has not, which leaves one child.
    const std::string text = "<X3D><Scene><Group DEF='Kept'/><Group></Scene></X3D>";
    EXPECT_EQ(readText(text), -1);
    ASSERT_EQ(children().getCount(), 1);
    EXPECT_EQ(children().get1Value(0), named(L"Kept"));
    EXPECT_TRUE(log.saw(L"Error during parsing: ")) << log.all();

    scene_.set(new GvScene);
    log.clear();
    // The same text read from a file must leave the same child behind; the message has the wording
    // of the file path.
    EXPECT_EQ(readFile(write("broken.x3d", text)), -1);
    EXPECT_EQ(children().getCount(), 1);
    EXPECT_TRUE(log.saw(L"Error during X3D SAX parsing: ")) << log.all();
}

TEST_F(GvXMLSAXParserTest, MissingFileIsReportedAsAFailedOpen)
{
    const std::wstring path = (std::filesystem::path(temp_.path()) / "absent.x3d").wstring();
    const int32_t result = readFile(path);
    EXPECT_LT(result, 0);
    EXPECT_TRUE(log.saw(L"VRML File read error : ")) << log.all();
    EXPECT_TRUE(log.saw(path)) << log.all();

    // Calling the reader directly, with no reporter set by the test, must also end in -1 for a
    // file that is not there.
    GvXMLSAXParser reader;
    reader.scene = &scene();
    EXPECT_EQ(reader.parseFile("absent.x3d", nullptr), -1);
}

TEST_F(GvXMLSAXParserTest, ExternalEntitiesAreNeverOpened)
{
    // Read as part of a document, each file would put a named node into the scene.
    const std::string secret = std::filesystem::path(write("secret.txt", "<Group DEF='Leaked'/>")).string();
    const std::string params =
        std::filesystem::path(write("params.dtd", "<!ENTITY leak \"<Group DEF='LeakedToo'/>\">")).string();
    // Declares ext, an external entity naming the first file, and param, a parameter entity naming
    // the second. If %param; were loaded, it would in turn declare leak, whose text is another
    // named Group.
    const std::string doctype = "<?xml version='1.0'?>\n<!DOCTYPE X3D [\n<!ENTITY ext SYSTEM 'file://" + secret +
                                "'>\n<!ENTITY % param SYSTEM '" + params + "'>\n%param;\n]>\n";
    // The three ways in: an external entity in element content, an entity that the external DTD
    // would define, and an external entity inside an attribute value.
    const std::string documents[] = {
        doctype + "<X3D><Scene>&ext;</Scene></X3D>",
        doctype + "<X3D><Scene>&leak;</Scene></X3D>",
        doctype + "<X3D><Scene><MetadataString name='&ext;'/></Scene></X3D>",
    };
    for (const std::string& document : documents) {
        // The result is not checked, since the point is what reaches the scene. The scene and log
        // are kept across the documents, so a name let in by one of them would still be found
        // later.
        readFile(write("world.x3d", document));
        EXPECT_EQ(named(L"Leaked"), nullptr) << document;
        EXPECT_EQ(named(L"LeakedToo"), nullptr) << document;
    }
    // The file text must not turn up in a message either. As a substring, 'Leaked' also covers
    // 'LeakedToo'.
    EXPECT_FALSE(log.saw(L"Leaked")) << log.all();
}

TEST_F(GvXMLSAXParserTest, EntityExpansionBombIsRefused)
{
    std::string doctype = "<?xml version='1.0'?>\n<!DOCTYPE X3D [\n<!ENTITY l0 'lollollollollollollollollollol'>\n";
    // Each level refers ten times to the level below, so &l9; stands for 10^9 copies of the text
    // of l0 although the document itself is short. The parser has to give up with an error instead
    // of expanding it.
    for (int level = 1; level <= 9; ++level) {
        doctype += "<!ENTITY l" + std::to_string(level) + " '";
        for (int i = 0; i < 10; ++i)
            doctype += "&l" + std::to_string(level - 1) + ";";
        doctype += "'>\n";
    }
    doctype += "]>\n";
    EXPECT_EQ(readFile(write("bomb.x3d", doctype + "<X3D><Scene><MetadataString name='&l9;'/></Scene></X3D>")), -1);
    EXPECT_TRUE(log.saw(L"Error during X3D SAX parsing: ")) << log.all();
}

TEST_F(GvXMLSAXParserTest, NestingPastTheLimitIsDroppedWithItsChildren)
{
    std::string body;
    // 1200 levels are 200 more than the limit of 1000 named in the message. The elements past it
    // are dropped together with what they contain, so the innermost DEF never gets a name, but
    // their end tags must still pair up for the read to return 0.
    for (int i = 0; i < 1200; ++i)
        body += "<Group>";
    body += "<Transform DEF='Deepest'/>";
    for (int i = 0; i < 1200; ++i)
        body += "</Group>";
    ASSERT_EQ(readText(inScene(body)), 0);
    EXPECT_TRUE(log.saw(L"(Group) nodes nested deeper than 1000 levels")) << log.all();
    EXPECT_EQ(named(L"Deepest"), nullptr);
    int depth = 0;
    // Follows the first child downwards and counts the Groups actually kept.
    for (GvNode* node = children().get1Value(0); node != nullptr;) {
        ++depth;
        GvMFNode* list = node->getChildrenField();
        node = list != nullptr && list->getCount() > 0 ? list->get1Value(0) : nullptr;
    }
    // The lower bound guards against dropping the whole chain, the upper one against exceeding the
    // limit.
    EXPECT_GT(depth, 900);
    EXPECT_LE(depth, 1000);
}

TEST_F(GvXMLSAXParserTest, ValuesCountAgainstTheReadersMemoryLimit)
{
    std::string numbers;
    for (int i = 0; i < 1000; ++i)
        numbers += std::to_string(i) + " ";
    const std::string text(3000, 'x');
    // Each case gives an element, the least its value must be charged, and a test for whether the
    // value was kept. The 1000 integers take 4 bytes each, 4000 in all; the texts count 3000
    // characters of the platform's wide character size.
    const struct {
        std::string element;
        int64_t valueBytes;
        std::function<bool(GvNode&)> valueKept;
    } cases[] = {
        {"<MetadataInteger DEF='N' value='" + numbers + "'/>", 1000 * 4,
         [](GvNode& node) { return rtCast<GvMetadataInteger>(&node)->value.getCount() == 1000; }},
        {"<MetadataString DEF='N' name='" + text + "'/>", 3000 * sizeof(wchar_t),
         [](GvNode& node) { return rtCast<GvMetadataString>(&node)->name.getValue().length() == 3000; }},
        {"<Script DEF='N'><![CDATA[ecmascript: // " + text + "]]></Script>", 3000 * sizeof(wchar_t),
         [](GvNode& node) { return rtCast<GvMFString>(node.getFieldByName(L"url"))->getCount() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element.substr(0, 40));
        // Within the limit the value is kept and charged to the reader; with a limit that leaves room for
        // the node but not for its value, the value is refused.
        int64_t charged = 0;
        // The order matters: the pass that fits measures the full charge, from which the second
        // pass derives its limit.
        for (const bool fits : {true, false}) {
            scene_.set(new GvScene);
            log.clear();
            GvXMLSAXParser reader;
            reader.reporter = &log;
            // Half of the value's bytes are taken off the full charge. For the integers that is
            // 2000 below it, so the node still fits but the 4000 bytes of its list do not.
            scene().memoryBudget()->setLimit(fits ? kGvDefaultMemoryLimit : charged - c.valueBytes / 2);
            ASSERT_EQ(reader.parseString(inScene(c.element).c_str(), -1, &scene()), 0);
            GvNode* node = named(L"N");
            // The node must exist in both passes: a refused value leaves its node in place.
            ASSERT_NE(node, nullptr) << log.all();
            EXPECT_EQ(c.valueKept(*node), fits);
            if (fits) {
                charged = scene().memoryBudget()->charged();
                EXPECT_GE(charged, c.valueBytes);
                EXPECT_TRUE(log.errors().empty()) << log.all();
            } else {
                // The refused value must not have been charged beyond the limit.
                EXPECT_LE(scene().memoryBudget()->charged(), scene().memoryBudget()->limit());
                EXPECT_TRUE(log.saw(L"World exceeds the memory limit")) << log.all();
            }
        }
    }
}

// A file is read whole before it is parsed: a long attribute spanning several read pieces keeps all its
// numbers, prefixed names and a Latin-9 declaration read as in memory, and a file larger than the world's
// memory limit is refused with the limit message.
TEST_F(GvXMLSAXParserTest, FilesAreReadWholeWithinTheMemoryLimit)
{
    std::string numbers;
    for (int i = 0; i < 300000; ++i)
        numbers += std::to_string(i) + " ";
    // The numbers alone come to 1,988,890 bytes. Being over 1 MiB, they make the file too large
    // for the limit of 1 << 20 set in the second half of the test.
    ASSERT_GT(numbers.size(), 1u << 20);
    // Byte A4 is the euro sign in ISO-8859-15 but another character in ISO-8859-1, so the expected
    // name below also shows that the declared encoding was used.
    const std::string document =
        "<?xml version='1.0' encoding='ISO-8859-15'?>\n"
        "<X3D xmlns:xsd='http://www.w3.org/2001/XMLSchema-instance' xsd:noNamespaceSchemaLocation='x.xsd'>"
        "<Scene><MetadataString DEF='S' name='caf\xe9 \xa4'/><MetadataInteger DEF='N' value='" +
        numbers + "'/></Scene></X3D>";
    ASSERT_EQ(readFile(write("long.x3d", document)), 0) << log.all();
    auto* list = rtCast<GvMetadataInteger>(named(L"N"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->value.getCount(), 300000);
    EXPECT_EQ(list->value[299999], 299999);
    auto* text = rtCast<GvMetadataString>(named(L"S"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->name.getValue(), GString(L"caf\u00e9 \u20ac"));

    scene_.set(new GvScene);
    log.clear();
    scene().memoryBudget()->setLimit(1 << 20);
    // Taken after the new scene exists, so that the last check can show the refused read left
    // nothing charged.
    const int64_t before = scene().memoryBudget()->charged();
    EXPECT_EQ(readFile(write("long.x3d", document)), -1);
    EXPECT_EQ(named(L"N"), nullptr);
    EXPECT_TRUE(log.saw(L"World exceeds the memory limit")) << log.all();
    EXPECT_EQ(scene().memoryBudget()->charged(), before);
}

// A list refused for memory is the read's one limit message: the value reader and the element reader
// share the refusal, and later lists, strings and nodes are refused quietly.
TEST_F(GvXMLSAXParserTest, APassedLimitIsReportedOncePerRead)
{
    std::string numbers;
    for (int i = 0; i < 1000; ++i)
        numbers += std::to_string(i) + " ";
    std::string body = "<MetadataInteger DEF='Big' value='" + numbers + "'/>";
    for (int i = 0; i < 20; ++i)
        body += "<MetadataInteger value='" + numbers + "'/><MetadataString name='" + std::string(500, 'x') + "'/>";
    // Room for less than the first list, whose 1000 integers need 4000 bytes. Refusal thus begins
    // with 'Big', and the twenty pairs after it would each give further messages if the refusal
    // were not remembered.
    scene().memoryBudget()->setLimit(2000);
    readText(inScene(body));
    EXPECT_EQ(log.count(testsupport::Level::Error, L"World exceeds the memory limit"), 1u) << log.all();
    EXPECT_LE(log.count(testsupport::Level::Error, L"Can't set field"), 1u) << log.all();
    EXPECT_LE(scene().memoryBudget()->charged(), 2000);
}

// EXPORT and IMPORT make the records the classic statements make, with the names looked up in the scope
// being read; an "AS" left out keeps the name.
TEST_F(GvXMLSAXParserTest, ExportAndImportMakeTheirRecords)
{
    // An EXPORT of an undefined node is reported but still makes a record, with a null node. That
    // is why three exports are expected from three statements, one of them faulty.
    ASSERT_EQ(readText(inScene("<Transform DEF='T'/><Group DEF='I'/>"
                               "<EXPORT localDEF='T' AS='TT'/><EXPORT localDEF='T'/>"
                               "<IMPORT inlineDEF='I' importedDEF='Far' AS='Near'/><IMPORT inlineDEF='I' importedDEF='Same'/>"
                               "<EXPORT localDEF='Missing' AS='M'/>")),
              0);
    EXPECT_FALSE(log.saw(L"not implemented")) << log.all();
    EXPECT_EQ(log.count(testsupport::Level::Error, L"EXPORT: node Missing is not defined"), 1u) << log.all();
    ASSERT_EQ(scene().exports.getCount(), 3);
    const auto& renamed = *rtCast<GvExport>(scene().exports.get1Value(0));
    EXPECT_STREQ(renamed.localDefName.text(), L"T");
    EXPECT_STREQ(renamed.exportedName.text(), L"TT");
    EXPECT_EQ(renamed.exportedNode.getValue(), named(L"T"));
    EXPECT_STREQ(rtCast<GvExport>(scene().exports.get1Value(1))->exportedName.text(), L"T");
    EXPECT_EQ(rtCast<GvExport>(scene().exports.get1Value(2))->exportedNode.getValue(), nullptr);
    ASSERT_EQ(scene().imports.getCount(), 2);
    const auto& near = *rtCast<GvImport>(scene().imports.get1Value(0));
    EXPECT_STREQ(near.inlineDefName.text(), L"I");
    EXPECT_STREQ(near.exportedName.text(), L"Far");
    EXPECT_STREQ(near.localName.text(), L"Near");
    // The import refers to the inline node itself and not just to its name.
    EXPECT_EQ(near.inlineNode.get(), named(L"I"));
    // The local name stands for the import, so routes and USE find it.
    EXPECT_EQ(named(L"Near"), &near);
    EXPECT_STREQ(rtCast<GvImport>(scene().imports.get1Value(1))->localName.text(), L"Same");
}

// A ROUTE to or from an IMPORT whose Inline has not delivered yet is kept on the IMPORT by event names.
TEST_F(GvXMLSAXParserTest, RoutesOfAnUnfilledImportWaitOnIt)
{
    // The Inline has no url, so nothing can fill the import during the read. The two ROUTE
    // elements cover both directions: into the import, and out of it.
    ASSERT_EQ(readText(inScene("<TimeSensor DEF='TS'/><PositionInterpolator DEF='PI'/><Inline DEF='I'/>"
                               "<IMPORT inlineDEF='I' importedDEF='Box' AS='B'/>"
                               "<ROUTE fromNode='PI' fromField='value_changed' toNode='B' toField='set_translation'/>"
                               "<ROUTE fromNode='B' fromField='translation_changed' toNode='PI' "
                               "toField='set_fraction'/>")),
              0);
    EXPECT_FALSE(log.saw(L"could not add ROUTE")) << log.all();
    // Waiting routes live on the import alone and must not also be counted among the scene's
    // routes.
    EXPECT_EQ(scene().routes.getCount(), 0);
    ASSERT_EQ(scene().imports.getCount(), 1);
    const auto& import = *rtCast<GvImport>(scene().imports.get1Value(0));
    ASSERT_EQ(import.pendingRoutes.size(), 2u);
    const GvImport::PendingRoute& in = import.pendingRoutes[0];
    EXPECT_EQ(in.other.get(), named(L"PI"));
    // False because PI is the source here and the import receives; importEvent is then the
    // destination event and otherEvent the source event.
    EXPECT_FALSE(in.importIsSource);
    EXPECT_STREQ(in.importEvent.text(), L"set_translation");
    EXPECT_STREQ(in.otherEvent.text(), L"value_changed");
    EXPECT_TRUE(import.pendingRoutes[1].importIsSource);
    EXPECT_STREQ(import.pendingRoutes[1].importEvent.text(), L"translation_changed");
}

// A compressed file's stream tells its compressed size only: the buffer sized by it grows to the whole text,
// which keeps a long attribute and the elements after it.
TEST_F(GvXMLSAXParserTest, CompressedFilesLargerThanTheirStreamSizeReadWhole)
{
    std::string numbers;
    // 400,000 repeats of two characters make 800,000 characters, which compress to a small
    // fraction of that.
    for (int i = 0; i < 400000; ++i)
        numbers += "7 ";
    const std::string document = inScene("<MetadataInteger DEF='N' value='" + numbers +
                                         "'/>\n<MetadataString DEF='After'/>\n<Transform USE='Missing'/>");
    const std::filesystem::path path = std::filesystem::path(temp_.path()) / "long.x3dz";
    gzFile file = gzopen(path.string().c_str(), "wb9");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, document.data(), static_cast<unsigned>(document.size())), static_cast<int>(document.size()));
    ASSERT_EQ(gzclose(file), Z_OK);
    // Checks the premise: the text must be over four times the file's size, or a buffer sized by
    // the file might not have to grow.
    ASSERT_LT(std::filesystem::file_size(path) * 4, document.size());

    readFile(path.wstring());
    auto* list = rtCast<GvMetadataInteger>(named(L"N"));
    ASSERT_NE(list, nullptr) << log.all();
    ASSERT_EQ(list->value.getCount(), 400000);
    EXPECT_EQ(list->value[399999], 7);
    EXPECT_NE(named(L"After"), nullptr);
    // This message comes from the last element of the scene, so it shows that the text was read to
    // its end and not cut off after the long list.
    EXPECT_TRUE(log.saw(L"Unknown node reference \"Missing\"")) << log.all();
}

}  // namespace

// Long attribute values read as expat normalises any value: each space, tab and line break (CR LF as one)
// becomes one space; references and text beyond ASCII keep theirs.
TEST_F(GvXMLSAXParserTest, LongValuesReadAsNormalisedText)
{
    // A second string of 300 characters makes the value long, while the short first string carries
    // the characters being tested.
    const std::string filler(300, 'z');
    // The first text mixes a tab, LF, CR LF, CR and two spaces: each break becomes one space, and
    // the two spaces stay two. A line feed written as a reference is kept, so the second case
    // still contains a real newline.
    const struct {
        std::string text;
        std::wstring first;
    } cases[] = {
        {"\"a\tb\nc\r\nd\re  f\"", L"a b c d e  f"},
        {"\"a&#10;b\"", L"a\nb"},
        {"\"caf\xc3\xa9\r\n!\"", L"caf\u00e9 !"},
        {"\"~`^|\r\nx\"", L"~`^| x"},
    };
    for (const auto& c : cases) {
        scene_.set(new GvScene);
        log.clear();
        ASSERT_EQ(readText(inScene("<MetadataString DEF='S' value='" + c.text + " \"" + filler +
                                   "\"'\r\nname='\r\n" + filler + "\t'/>")),
                  0)
            << log.all();
        auto* strings = rtCast<GvMetadataString>(named(L"S"));
        ASSERT_NE(strings, nullptr);
        ASSERT_EQ(strings->value.getCount(), 2) << log.all();
        EXPECT_EQ(strings->value[0], GString(c.first.c_str()));
        // The name starts with CR LF and ends with a tab, so one space is expected at each end of
        // the filler.
        EXPECT_EQ(strings->name.getValue(), GString((L" " + std::wstring(300, L'z') + L" ").c_str()));
    }

    std::string numbers;
    // The tests run in order, so 35 is followed by CR LF although it also divides by 5. Examples
    // of the others are a tab after 5, a CR after 3 and two spaces after 1. A lost separator would
    // join two numbers and make the count fall short of 200.
    for (int i = 0; i < 200; ++i)
        numbers += std::to_string(i) + (i % 7 == 0 ? "\r\n" : i % 5 == 0 ? "\t" : i % 3 == 0 ? "\r" : "  ");
    scene_.set(new GvScene);
    ASSERT_EQ(readText(inScene("<MetadataInteger DEF='I' value='\n" + numbers + "'/>")), 0) << log.all();
    auto* integers = rtCast<GvMetadataInteger>(named(L"I"));
    ASSERT_NE(integers, nullptr);
    ASSERT_EQ(integers->value.getCount(), 200);
    EXPECT_EQ(integers->value[199], 199);
}

// An error after long values that span lines is placed in the document as written.
TEST_F(GvXMLSAXParserTest, ErrorsAfterLongValuesKeepTheirLineAndColumn)
{
    // Line ends alternate between LF and CR LF, so a position that lost track of the dropped CR
    // characters would be wrong.
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "1 2 3" + std::string(i % 2 == 0 ? "\n" : "\r\n");
    // The faults are an end tag that does not match the open Group, a repeated DEF after one long
    // value and after two, and a < inside a value. In the first, the search text includes the
    // wrapper's own end tags so that it matches the Scene tag in the body.
    const struct {
        std::string body;
        std::string at;  // the text the error points at
    } cases[] = {
        {"<MetadataFloat value='" + lines + "4'/>\n<Group>\n  </Scene>", "Scene></Scene></X3D>"},
        {"<MetadataFloat value='" + lines + "4 5' DEF='a' DEF='b'/>", "DEF='b'"},
        {"<MetadataFloat value='" + lines + "4 5' name='" + lines + "x' DEF='a' DEF='b'/>", "DEF='b'"},
        {"<MetadataFloat value='" + lines + "4 < 5'/>", "< 5"},
    };
    for (const auto& c : cases) {
        const std::string text = inScene(c.body);
        const size_t at = text.find(c.at);
        ASSERT_NE(at, std::string::npos);
        const size_t lineStart = text.rfind('\n', at) + 1;
        size_t line = 1;
        for (size_t i = 0; i < at; ++i)
            line += text[i] == '\n' ? 1 : 0;
        log.clear();
        scene_.set(new GvScene);
        // Each document is malformed, so the read must fail as well as name the right place.
        EXPECT_EQ(readText(text), -1);
        const std::wstring where =
            L"line " + std::to_wstring(line) + L" column " + std::to_wstring(at - lineStart);
        EXPECT_TRUE(log.saw(where)) << where << L" in " << log.all();
    }
}
