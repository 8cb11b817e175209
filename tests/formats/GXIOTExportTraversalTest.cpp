/*
 * Exports small worlds to binary X3D and checks the result in two ways: as decoded elements turned
 * into text, and as a scene read back from the same file. The fixture writes world text to a
 * temporary folder, reads it into a GvScene, runs the exporter over that scene and decodes the
 * bytes through Printer, whose text the tests search for fragments. exported() and readExported()
 * share the file out.x3db, so a read back needs an export before it and sees only the latest one.
 * Messages of reads and exports collect in one log per test. The last test goes through saveScene
 * instead and looks at its result, message and files.
 */
#include "formats/GXIOTExportTraversal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "formats/GvSave.h"
#include "io/GFileType.h"
#include "platform/xiot/FastInfosetDecoder.h"
#include "platform/xiot/X3DTypes.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::RecordingReporter;

// A binary document as XML-like text: text attributes with their values, encoded ones as [algorithm:count].
class Printer final : public xiot::FiHandler {
public:
    // Attributes print in the order they arrive and an element never closes itself, so a childless
    // node reads as a start tag directly followed by its end tag. The expected strings in the
    // tests depend on both.
    bool startElement(const xiot::FiName& name, const std::vector<xiot::FiAttribute>& attributes) override
    {
        text += "<" + std::string(name.localName);
        for (const xiot::FiAttribute& attribute : attributes) {
            text += " " + std::string(attribute.name.localName) + "=";
            // Text values print their characters in quotes. For other kinds only the algorithm
            // index is printed, so the text shows which encoding was chosen but not the numbers;
            // those are checked by reading the file back.
            if (attribute.value.kind == xiot::FiValue::Kind::kText)
                text += "\"" + std::string(attribute.value.bytes) + "\"";
            else
                text += "[" + std::to_string(attribute.value.algorithm) + "]";
        }
        text += ">";
        return true;
    }
    bool endElement(const xiot::FiName& name) override
    {
        text += "</" + std::string(name.localName) + ">";
        return true;
    }
    // Grows over a whole decode and is not reset, hence a new Printer for each export.
    std::string text;
};

class GXIOTExportTraversalTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The factory is global and outlives a test, so only the first test of the process that
        // finds none creates it.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
    }

    // Only builds the path; nothing is created on disk.
    std::filesystem::path file(const std::string& name) const { return std::filesystem::path(temp_.path()) / name; }

    // The extension in the name decides the file type handed to the reader, so X3D text has to be
    // passed with a name such as world.x3dv. A failed read is recorded as a test failure, but the
    // scene is still returned and the test goes on.
    GvNodeHandle readWorld(const std::string& text, const std::string& name = "world.wrl")
    {
        const std::filesystem::path path = file(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        GvNodeHandle scene(new GvScene);
        EXPECT_EQ(readSceneFile(path.wstring().c_str(), fileTypeFromName(path.wstring().c_str()), nullptr, &log,
                                static_cast<GvScene*>(scene.get()), 0),
                  0)
            << narrow(log.all());
        return scene;
    }

    // Reads the last export into scene; false when the read failed.
    bool readExported(GvNodeHandle& scene)
    {
        // Has to be the same name that exported() writes to.
        const std::wstring path = file("out.x3db").wstring();
        return readSceneFile(path.c_str(), fileTypeFromName(path.c_str()), nullptr, &log,
                             static_cast<GvScene*>(scene.get()), 0) == 0;
    }

    // The world exported with the options, as text; empty when the export failed.
    std::string exported(GvNodeHandle& world, const wchar_t* options = nullptr)
    {
        // All exports of a test use this one path, so a second export replaces the file that
        // readExported() would see.
        const std::filesystem::path path = file("out.x3db");
        // Removes the previous result, so that an export that writes nothing cannot pass off the
        // old file as its own. A file that does not exist is no error here.
        std::filesystem::remove(path);
        {
            // The block ends the exporter's life before the file is opened for reading below.
            GXIOTExportTraversal exporter(path.wstring().c_str());
            // Format, reporter and options are all in place before begin() starts the document.
            exporter.setFormat(GioTraversal::kX3d);
            exporter.setReporter(&log);
            if (options != nullptr)
                exporter.setOptions(options);
            auto& scene = static_cast<GvScene&>(*world);
            // An empty result makes every search for an expected fragment fail, but a check that
            // something is absent would pass on it. Tests therefore pair absence checks with at
            // least one fragment that must be there.
            if (!exporter.begin(scene))
                return {};
            // The nodes are written during this traversal, so it has to lie between begin() and
            // end().
            scene.traverse(exporter);
            if (!exporter.end())
                return {};
        }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        Printer printer;
        std::string error;
        // The document refers to an external vocabulary by its URI, and names can then be mere
        // indexes into it. The decoder gets the tables through this function.
        xiot::FastInfosetDecoder decoder([](std::string_view uri) { return xiot::X3DTypes::vocabulary(uri); });
        EXPECT_TRUE(decoder.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), printer, error))
            << error;
        // Makes sure the file really names the X3D vocabulary, not just that it could be decoded.
        EXPECT_EQ(decoder.externalVocabulary(), xiot::X3DTypes::kVocabularyUri);
        return printer.text;
    }

    // Cuts each wide character to one byte, which keeps ASCII only. That is enough for the failure
    // messages it is used in; compare wide strings directly instead.
    static std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

    testsupport::TempFolder temp_{"gxiot"};
    RecordingReporter log;
};

// Steps on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Node names and references: DEF then USE for a shared node, renamed clashes, Switch choices as children.
TEST_F(GXIOTExportTraversalTest, NamesReferencesAndRenamedFields)
{
    // A is first met inside the Switch and written there in full, so the later Group can only
    // refer to it. The equal names Box and Box_3 belong to different nodes: VRML lets a later DEF
    // take over a name, while DEF values in an XML document have to be unique.
    GvNodeHandle world = readWorld("#VRML V2.0 utf8\n"
                                   "DEF S Switch { choice [ DEF A Group {} Transform {} ] }\n"
                                   "Group { children USE A }\n"
                                   "DEF Box Group {} DEF Box Group {}\n"
                                   "DEF Box_3 Transform {} DEF Box_3 Transform {}\n");
    const std::string text = exported(world);
    EXPECT_NE(text.find("<Switch DEF=\"S\"><Group DEF=\"A\"></Group><Transform></Transform></Switch>"),
              std::string::npos)
        << text;
    // The renamed field is not silent: the exporter reports it.
    EXPECT_TRUE(log.saw(L"X3D Export Switch choice==>children")) << narrow(log.all());
    EXPECT_NE(text.find("<Group><Group USE=\"A\"></Group></Group>"), std::string::npos) << text;
    // A clashing name without a number gets one appended, Box to Box_1, while a name that ends in
    // a number is counted up, Box_3 to Box_4 and not Box_3_1.
    EXPECT_NE(text.find("<Group DEF=\"Box\"></Group><Group DEF=\"Box_1\"></Group>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Transform DEF=\"Box_3\"></Transform><Transform DEF=\"Box_4\"></Transform>"),
              std::string::npos)
        << text;
}

// A Switch picks its child by position, so dropping one would shift those after it. Here Script is
// choice 1 and Group choice 2; with an empty Group in place of the Script, the real Group stays at
// 2.
TEST_F(GXIOTExportTraversalTest, IgnoredSwitchChoiceLeavesAnEmptyGroup)
{
    GvNodeHandle world = readWorld("#VRML V2.0 utf8\n"
                                   "Switch { choice [ Transform {} Script { url \"vrmlscript: function f() {}\" } "
                                   "Group {} ] }\n");
    const std::string text = exported(world, L"ignore=Script");
    EXPECT_NE(text.find("<Switch><Transform></Transform><Group></Group><Group></Group></Switch>"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Script"), std::string::npos) << text;
}

// Declarations: a PROTO once before its first instance, one of a body again outside it, EXTERNPROTO only
// when exported; route names take their event forms.
TEST_F(GXIOTExportTraversalTest, DeclarationsAndRoutes)
{
    // Two different prototypes are called Inner, one local to the body of Outer and one at the top
    // level. Far is declared but has no instance.
    const std::string source = "#X3D V3.0 utf8\nPROFILE Immersive\n"
                               "PROTO Outer [] { PROTO Inner [] { Group {} } Inner {} }\n"
                               "PROTO Inner [] { Transform {} }\n"
                               "EXTERNPROTO Far [] \"far.wrl#Far\"\n"
                               "Outer {} Outer {} Outer {} Inner {}\n"
                               "DEF TS TimeSensor {} DEF PI PositionInterpolator {} DEF T Transform {}\n"
                               "ROUTE TS.fraction_changed TO PI.set_fraction\n"
                               "ROUTE PI.value_changed TO T.set_translation\n";
    GvNodeHandle world = readWorld(source, "world.x3dv");
    const std::string text = exported(world);
    // Three instances of Outer share a single declaration.
    EXPECT_EQ(countOf(text, "<ProtoDeclare name=\"Outer\">"), 1u) << text;
    EXPECT_LT(text.find("<ProtoDeclare name=\"Outer\">"), text.find("<Outer>")) << text;
    // One declaration stands inside the body of Outer and one at the top level. Writing only the
    // first would leave the top-level Inner without its own body, a Transform.
    EXPECT_EQ(countOf(text, "<ProtoDeclare name=\"Inner\">"), 2u) << text;
    EXPECT_EQ(text.find("ExternProtoDeclare"), std::string::npos) << text;
    EXPECT_NE(text.find("fromField=\"fraction_changed\" toNode=\"PI\" toField=\"set_fraction\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("fromField=\"value_changed\" toNode=\"T\" toField=\"set_translation\""), std::string::npos)
        << text;
    // Exports the same world a second time, now with the option that asks for external
    // declarations.
    EXPECT_NE(exported(world, L"export=ExternProto").find("<ExternProtoDeclare name=\"Far\""), std::string::npos);
}

// Number lists go through the X3D algorithms and read back as they were.
TEST_F(GXIOTExportTraversalTest, NumberListsReadBackThroughTheAlgorithms)
{
    // The points mix zero, fractions, negative values and magnitudes from 1e-7 to 3e8, to show
    // that the encoding does not depend on a narrow range.
    GvNodeHandle world = readWorld("#X3D V3.0 utf8\nPROFILE Immersive\n"
                                   "Shape { geometry IndexedFaceSet { coordIndex [0 1 2 -1 2 1 3 -1]\n"
                                   "  coord DEF C Coordinate { point [0 0 0, 1.5 0 0, 0 -2.25 0, 1e-7 3e8 4] } } }\n",
                                   "world.x3dv");
    const std::string text = exported(world);
    // The expected index comes from the algorithm table itself, so the test does not rely on a
    // fixed number.
    const std::string floats = std::to_string(
        xiot::X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kQuantizedZlibFloatArray));
    const std::string ints = std::to_string(xiot::X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kDeltaZlibIntArray));
    EXPECT_NE(text.find("coordIndex=[" + ints + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("point=[" + floats + "]"), std::string::npos) << text;

    GvNodeHandle back(new GvScene);
    // Reads the file that exported() left above. It is an ASSERT because the lookups below need
    // the nodes.
    ASSERT_TRUE(readExported(back)) << narrow(log.all());
    GvNode* coordinate = static_cast<GvScene&>(*back).getNameSpace()->findNodeByText(L"C");
    ASSERT_NE(coordinate, nullptr);
    GString written;
    GString original;
    ASSERT_TRUE(coordinate->getFieldByName(L"point")->toText(written));
    ASSERT_TRUE(static_cast<GvScene&>(*world).getNameSpace()->findNodeByText(L"C")->getFieldByName(L"point")->toText(
        original));
    // Both fields are compared in their text form, so only digits that toText writes can differ.
    // The metadata test below compares the stored bytes.
    EXPECT_EQ(std::wstring(written.text()), std::wstring(original.text()));
}

// Metadata values, on their own and inside a node, go as the algorithms' arrays and read back bit for bit (text
// would keep seven digits of a float); an index list of equal faces and one of mixed faces both read back.
TEST_F(GXIOTExportTraversalTest, MetadataValuesGoAsArraysAndReadBackExactly)
{
    // The values are picked to lose something in a careless round trip. 1.00000012 is the float
    // next to 1 and prints as 1 with seven digits, 16777217 is rounded to 16777216 as it is read,
    // and the integers include both ends of the 32-bit range. coordIndex holds three triangles,
    // texCoordIndex a triangle and a quad.
    GvNodeHandle world = readWorld("#X3D V3.3 utf8\nPROFILE Immersive\n"
                                   "DEF F MetadataFloat { name \"f\" value [3.14159274 0.1 -1e-30 16777217] }\n"
                                   "DEF I MetadataInteger { name \"i\" value [7 -1 2147483647 -2147483648] }\n"
                                   "Shape { geometry DEF S IndexedFaceSet {\n"
                                   "  metadata DEF M MetadataFloat { value [1.00000012 2] }\n"
                                   "  coordIndex [0 1 2 -1 2 1 3 -1 3 1 0 -1] texCoordIndex [0 1 2 -1 2 1 3 4 -1]\n"
                                   "  coord Coordinate { point [0 0 0, 1 0 0, 0 1 0, 1 1 0, 2 2 2] } } }\n",
                                   "world.x3dv");
    const std::string text = exported(world);
    const std::string floats = std::to_string(
        xiot::X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kQuantizedZlibFloatArray));
    const std::string ints = std::to_string(xiot::X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kDeltaZlibIntArray));
    // The two float arrays are those of F and M, the one inside the geometry; the single integer
    // array is that of I.
    EXPECT_EQ(countOf(text, "value=[" + floats + "]"), 2u) << text;
    EXPECT_EQ(countOf(text, "value=[" + ints + "]"), 1u) << text;

    GvNodeHandle back(new GvScene);
    ASSERT_TRUE(readExported(back)) << narrow(log.all());
    GvNameSpace* names = static_cast<GvScene&>(*back).getNameSpace();
    GvNameSpace* originals = static_cast<GvScene&>(*world).getNameSpace();
    // Each listed field stores 32-bit floats or integers, hence four bytes per value. A field with
    // wider elements needs its own size here, or only part of it is compared.
    const struct {
        const wchar_t* def;
        const wchar_t* field;
        size_t bytesPerValue;
    } cases[] = {{L"F", L"value", 4}, {L"I", L"value", 4}, {L"M", L"value", 4}, {L"S", L"coordIndex", 4},
                 {L"S", L"texCoordIndex", 4}};
    for (const auto& c : cases) {
        ASSERT_NE(names->findNodeByText(c.def), nullptr) << narrow(c.def);
        auto* read = rtCast<GvMField>(names->findNodeByText(c.def)->getFieldByName(c.field));
        auto* original = rtCast<GvMField>(originals->findNodeByText(c.def)->getFieldByName(c.field));
        ASSERT_NE(read, nullptr);
        ASSERT_NE(original, nullptr);
        // Equal counts come first, because the byte comparison uses the length of the read list
        // for both sides.
        ASSERT_EQ(read->getCount(), original->getCount()) << narrow(c.def) << " " << narrow(c.field);
        // Two empty lists would compare as equal and prove nothing.
        ASSERT_GT(read->getCount(), 0);
        EXPECT_EQ(std::memcmp(read->plainElementData(), original->plainElementData(),
                              static_cast<size_t>(read->getCount()) * c.bytesPerValue),
                  0)
            << narrow(c.def) << " " << narrow(c.field);
    }
}

// Nodes the vocabulary has no element for, and a LOD or Extrusion with a field other readers lack, go as a
// ProtoInstance of their type with fieldValue children (their nodes inside the fieldValue of their field), and
// read back as the nodes they were.
TEST_F(GXIOTExportTraversalTest, GenericElementsReadBackAsTheirNodes)
{
    // Generic and ordinary elements alternate on purpose: CADLayer, CADPart and CADFace hold a
    // normal Shape, which in turn holds an Extrusion that is generic because floorAlligned is set.
    GvNodeHandle world = readWorld("#X3D V3.0 utf8\nPROFILE Full\n"
                                   "DEF L CADLayer { name \"layer\" children [\n"
                                   "  DEF P CADPart { translation 1 2 3 children DEF F CADFace {\n"
                                   "    shape Shape { geometry DEF E Extrusion { floorAlligned TRUE } } } }\n"
                                   "  DEF G Group {} ] }\n"
                                   "DEF D LOD { dynamicLoad TRUE range [ 2.5 1e-7 ] children [ Group {} ] }\n"
                                   "Shape { appearance Appearance { shaders DEF CS ComposedShader {\n"
                                   "  inputOutput SFFloat k 0.5 parts ShaderPart { type \"FRAGMENT\" } } } }\n",
                                   "world.x3dv");
    const std::string text = exported(world);
    const std::string floats = std::to_string(
        xiot::X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kQuantizedZlibFloatArray));
    EXPECT_NE(text.find("<ProtoInstance name=\"CADLayer\" DEF=\"L\"><fieldValue name=\"name\" value=\"layer\">"
                        "</fieldValue><fieldValue name=\"children\"><ProtoInstance name=\"CADPart\" DEF=\"P\">"
                        "<fieldValue name=\"translation\" value=["),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<fieldValue name=\"shape\"><Shape>"), std::string::npos) << text;
    EXPECT_NE(text.find("<ProtoInstance name=\"Extrusion\" DEF=\"E\">"), std::string::npos) << text;
    // The order is not that of the world text: range comes before dynamicLoad although it was
    // given after it, and the children follow the plain values.
    EXPECT_NE(text.find("<ProtoInstance name=\"LOD\" DEF=\"D\"><fieldValue name=\"range\" value=[" + floats +
                        "]></fieldValue><fieldValue name=\"dynamicLoad\" value=\"true\"></fieldValue>"
                        "<fieldValue name=\"children\"><Group>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("CADPart containerField"), std::string::npos) << text;
    // This node sits directly in an ordinary Appearance element, so containerField has to name its
    // field. CADPart above needs none, as the enclosing fieldValue names it.
    EXPECT_NE(text.find("<ProtoInstance name=\"ComposedShader\" containerField=\"shaders\" DEF=\"CS\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<field accessType=\"inputOutput\" name=\"k\""), std::string::npos) << text;

    GvNodeHandle back(new GvScene);
    ASSERT_TRUE(readExported(back)) << narrow(log.all());
    GvNameSpace* names = static_cast<GvScene&>(*back).getNameSpace();
    GvNameSpace* originals = static_cast<GvScene&>(*world).getNameSpace();
    const struct {
        const wchar_t* def;
        const wchar_t* field;
        // The text that toText gives for the field, which may be spelled differently from the
        // source: 1e-7 comes back as 1e-07.
        const wchar_t* value;
    } cases[] = {
        {L"L", L"name", L"layer"},
        {L"P", L"translation", L"1 2 3"},
        {L"E", L"floorAlligned", L"TRUE"},
        {L"D", L"dynamicLoad", L"TRUE"},
        // A number list in a fieldValue, read from the array it was written as.
        {L"D", L"range", L"[2.5, 1e-07]"},
        // A shader's declared field, declared inside its generic element.
        {L"CS", L"k", L"0.5"},
    };
    for (const auto& c : cases) {
        GvNode* node = names->findNodeByText(c.def);
        ASSERT_NE(node, nullptr) << narrow(c.def) << narrow(log.all());
        // The type has to match the original, so a node that came back as a mere prototype
        // instance would fail here.
        EXPECT_EQ(std::wstring(node->typeName()), originals->findNodeByText(c.def)->typeName());
        GString value;
        ASSERT_TRUE(node->getFieldByName(c.field)->toText(value));
        EXPECT_EQ(std::wstring(value.text()), c.value) << narrow(c.def);
    }
    // The layer holds its part and the group in order; the part its face, the face its shape.
    auto* layerChildren = rtCast<GvMFNode>(names->findNodeByText(L"L")->getFieldByName(L"children"));
    ASSERT_NE(layerChildren, nullptr);
    ASSERT_EQ(layerChildren->getCount(), 2);
    // Compares the nodes themselves, which checks the order and also that the named node is the
    // one held by the list.
    EXPECT_EQ((*layerChildren)[0], names->findNodeByText(L"P"));
    EXPECT_EQ((*layerChildren)[1], names->findNodeByText(L"G"));
    auto* partChildren = rtCast<GvMFNode>(names->findNodeByText(L"P")->getFieldByName(L"children"));
    ASSERT_NE(partChildren, nullptr);
    ASSERT_EQ(partChildren->getCount(), 1);
    EXPECT_EQ((*partChildren)[0], names->findNodeByText(L"F"));
    auto* shape = rtCast<GvSFNode>(names->findNodeByText(L"F")->getFieldByName(L"shape"));
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->getValue(), nullptr);
    EXPECT_EQ(std::wstring(shape->getValue()->typeName()), L"Shape");
}

// Saves the same scene to a place that cannot be written and to one that can.
TEST_F(GXIOTExportTraversalTest, SavesReportFailure)
{
    GvNodeHandle world = readWorld("#VRML V2.0 utf8\nGroup {}\n");
    // The folder is never created, so no file can be opened in it.
    const std::filesystem::path missing = file("no-such-folder") / "world.x3db";
    EXPECT_FALSE(saveScene(static_cast<GvScene*>(world.get()), missing.wstring().c_str(), &log));
    EXPECT_TRUE(log.saw(L"Saved scene to " + missing.wstring() + L" failed")) << narrow(log.all());
    // Neither a failed save nor, further down, a successful one may leave a file of this name
    // beside the target.
    EXPECT_FALSE(std::filesystem::exists(missing.wstring() + L".xml.part"));
    const std::filesystem::path good = file("world.x3db");
    EXPECT_TRUE(saveScene(static_cast<GvScene*>(world.get()), good.wstring().c_str(), &log));
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_FALSE(std::filesystem::exists(good.wstring() + L".xml.part"));
}

}  // namespace
