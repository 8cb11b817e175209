/*
 * Builds binary X3D documents in memory, writes them to a temporary file and reads them through
 * the scene file reader, then checks the nodes, the messages and the memory charged. Document
 * drives the encoder for ordinary content, while handmadefi::Document and literal bytes give
 * shapes that are set down directly. The fixture holds one scene and one log at a time; a test
 * that reads more than once puts in a fresh scene and clears the log first, so that names and
 * messages come from the latest read. Results are 0 for a read that finished and -1 for one that
 * stopped.
 */
#include "formats/GvXIOTSAXParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "io/GFileType.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/geometry/GvCoordinate.h"
#include "platform/xiot/FastInfosetEncoder.h"
#include "platform/xiot/X3DArrayCodec.h"
#include "platform/xiot/X3DTypes.h"
#include "script/GvScript.h"
#include "support/HandMadeFastInfoset.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::RecordingReporter;
using xiot::FastInfosetEncoder;
using xiot::X3DTypes;

// A binary X3D document: <X3D><Scene> body </Scene></X3D>, written by the encoder with the X3D vocabulary.
class Document {
public:
    // X3D and Scene are left open, so what a test adds next lands inside the scene. The same uri
    // picks the vocabulary table and is given to the encoder, which keeps the name indexes and the
    // declared vocabulary in step. Tests may call finish with elements still open, as several here
    // do.
    explicit Document(std::string_view uri = X3DTypes::kVocabularyUri) : encoder_(X3DTypes::vocabulary(uri), uri)
    {
        encoder_.startElement("X3D");
        encoder_.attribute("profile", "Immersive");
        encoder_.startElement("Scene");
    }
    FastInfosetEncoder& encoder() { return encoder_; }
    std::string finish() { return encoder_.finish(); }

private:
    FastInfosetEncoder encoder_;
};

std::string quantized(const std::vector<float>& values)
{
    return xiot::encodeQuantizedZlibFloats(values.data(), values.size());
}

// Callers pass the length of the repeating group as tuple: 4 for faces written as three indexes
// and a -1, and 1 for plain numbers.
std::string deltas(const std::vector<int32_t>& values, int32_t tuple)
{
    return xiot::encodeDeltaZlibInts(values.data(), values.size(), tuple);
}

int32_t quantizedIndex()
{
    return X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kQuantizedZlibFloatArray);
}

class GvXIOTSAXParserTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The node factory is global and outlives a single test, so it is created just when no
        // earlier test has done so.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        scene_.set(new GvScene);
    }

    // Members are destroyed in reverse order, which would end log before scene_. Dropping the
    // scene here lets it go while the reporter still exists.
    void TearDown() override { scene_.set(nullptr); }

    // The cast holds because scene_ is given nothing but GvScene objects; it must not be called
    // once TearDown has cleared the handle.
    GvScene& scene() { return static_cast<GvScene&>(*scene_); }

    int32_t read(const std::string& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(temp_.path()) / "world.x3db";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the reader opens the file. Binary mode keeps line-end bytes unchanged, and a
        // second read in one test replaces the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return readSceneFile(path.wstring().c_str(), fileTypeFromName(path.wstring().c_str()), nullptr, &log,
                             &scene(), 0);
    }

    GvNode* named(const wchar_t* name) { return scene().getNameSpace()->findNodeByText(name); }

    testsupport::TempFolder temp_{"gvxiot"};
    GvNodeHandle scene_;
    RecordingReporter log;
};

// Reads numbers back through the field's text, so one helper serves list and single-value fields.
// Brackets and commas are trimmed from each token: "3," gives 3 and a lone "[" gives nothing. A
// null field or a failed toText gives an empty vector, which then fails the caller's comparison.
std::vector<float> floatsOf(GvField* field)
{
    std::vector<float> out;
    GString text;
    if (field != nullptr && field->toText(text)) {
        std::wistringstream in(text.text());
        std::wstring token;
        while (in >> token) {
            while (!token.empty() && (token.back() == L',' || token.back() == L']'))
                token.pop_back();
            while (!token.empty() && token.front() == L'[')
                token.erase(0, 1);
            if (!token.empty())
                out.push_back(std::stof(token));
        }
    }
    return out;
}

// Numbers an algorithm encoded reach list fields as numbers and single values through their text, whichever
// vocabulary name the document gives; the older name numbers the X3D algorithms one further on.
TEST_F(GvXIOTSAXParserTest, EncodedNumbersFillTheirFields)
{
    // Each row names an element, one attribute and the algorithm its octets are encoded with. The
    // row with plain floats passes the length 8 explicitly, because its octets contain zero bytes
    // at which a C string would end.
    const struct {
        const char* what;
        std::string uri;
        const char* element;
        const char* attribute;
        int32_t algorithm;
        std::string octets;
        const wchar_t* field;
        std::vector<float> expected;
    } cases[] = {
        {"a vector list", std::string(X3DTypes::kVocabularyUri), "Coordinate", "point", quantizedIndex(),
         quantized({1, 2, 3, -4.5f, 0, 1e-3f}), L"point", {1, 2, 3, -4.5f, 0, 1e-3f}},
        {"an index list", std::string(X3DTypes::kVocabularyUri), "IndexedFaceSet", "coordIndex",
         X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kDeltaZlibIntArray), deltas({0, 1, 2, -1, 2, 3, 0, -1}, 4),
         L"coordIndex", {0, 1, 2, -1, 2, 3, 0, -1}},
        {"a single vector", std::string(X3DTypes::kVocabularyUri), "Transform", "translation", quantizedIndex(),
         quantized({0.5f, -2, 7}), L"translation", {0.5f, -2, 7}},
        {"Fast Infoset's own floats", std::string(X3DTypes::kVocabularyUri), "MetadataFloat", "value", 7,
         std::string("\x3F\x80\x00\x00\xC0\x00\x00\x00", 8), L"value", {1, -2}},
        {"the older vocabulary name", "urn:external-vocabulary", "Coordinate", "point", quantizedIndex() + 1,
         quantized({9, 8, 7}), L"point", {9, 8, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reuses the name N, so a fresh scene keeps the lookup from finding the node of
        // the case before.
        scene_.set(new GvScene);
        log.clear();
        Document document(c.uri);
        document.encoder().startElement(c.element);
        document.encoder().attribute("DEF", "N");
        document.encoder().encodedAttribute(c.attribute, c.algorithm, c.octets);
        ASSERT_EQ(read(document.finish()), 0) << log.all();
        GvNode* node = named(L"N");
        ASSERT_NE(node, nullptr) << log.all();
        // The comparison is exact, so numbers added to the table must survive the quantized
        // encoding without any rounding.
        EXPECT_EQ(floatsOf(node->getFieldByName(c.field)), c.expected) << log.all();
        EXPECT_TRUE(log.errors().empty()) << log.all();
    }
}

// A vector list of the wrong length is reported, then read from its text; a short image is read from its
// text too, which refuses it.
TEST_F(GvXIOTSAXParserTest, WrongLengthValuesFallBackToTheirText)
{
    Document document;
    document.encoder().startElement("Coordinate");
    document.encoder().attribute("DEF", "C");
    // Seven floats do not divide into vectors of three: two vectors use six and one number is left
    // over.
    document.encoder().encodedAttribute("point", quantizedIndex(), quantized({1, 2, 3, 4, 5, 6, 7}));
    // Closing Coordinate makes PixelTexture its sibling, so the second value is tested apart from
    // the first.
    document.encoder().endElement();
    document.encoder().startElement("PixelTexture");
    document.encoder().attribute("DEF", "P");
    // An image value begins with width, height and component count; two integers end before the
    // third.
    document.encoder().encodedAttribute("image", X3DTypes::algorithmIndex(xiot::X3DAlgorithm::kDeltaZlibIntArray),
                                        deltas({1, 1}, 1));
    // A value that can't be set is reported, but the read goes on and still answers 0.
    ASSERT_EQ(read(document.finish()), 0) << log.all();
    EXPECT_TRUE(log.saw(L"Wrong number of elements for MFVec3f 7")) << log.all();
    ASSERT_NE(named(L"C"), nullptr);
    const std::vector<float> point = floatsOf(named(L"C")->getFieldByName(L"point"));
    // Just the first six numbers are pinned down; what becomes of the seventh is left open, so the
    // size is checked with at least.
    ASSERT_GE(point.size(), 6u) << log.all();
    EXPECT_EQ(std::vector<float>(point.begin(), point.begin() + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(log.saw(L"Can't set field \"image\" in tag \"PixelTexture\"")) << log.all();
}

// A Script is loaded when its element ends, unless it is a declared field's value; a field declared twice
// in one Script makes one entry.
TEST_F(GvXIOTSAXParserTest, ScriptsLoadAtTheirEndOutsideFieldValues)
{
    Document document;
    FastInfosetEncoder& out = document.encoder();
    out.startElement("Script");
    out.attribute("DEF", "Outer");
    out.attribute("url", "\"ecmascript: function initialize() {}\"");
    // Both passes declare the same name, type and access, and the table is counted below to show
    // that they made one entry.
    for (int i = 0; i < 2; ++i) {
        out.startElement("field");
        out.attribute("name", "count");
        out.attribute("type", "SFInt32");
        out.attribute("accessType", "initializeOnly");
        out.endElement();
    }
    out.startElement("field");
    out.attribute("name", "inner");
    out.attribute("type", "SFNode");
    out.attribute("accessType", "initializeOnly");
    // This Script sits inside the field element, which makes it the value of inner rather than a
    // child of the scene.
    out.startElement("Script");
    out.attribute("DEF", "Inner");
    out.attribute("url", "\"ecmascript: function initialize() {}\"");
    ASSERT_EQ(read(document.finish()), 0) << log.all();
    auto* outer = rtCast<GvScript>(named(L"Outer"));
    auto* inner = rtCast<GvScript>(named(L"Inner"));
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // kLoadTaken shows that the outer script was loaded at its end, and kLoadNone below that the
    // nested one was left alone, though both carry the same kind of url.
    EXPECT_EQ(outer->getLoadStatus(), GvScript::kLoadTaken) << log.all();
    EXPECT_EQ(inner->getLoadStatus(), GvScript::kLoadNone) << log.all();
    const GvFieldTable* table = outer->getInterfaceTable();
    int32_t declared = 0;
    // Entries are counted by name, since the table may hold others, such as inner.
    for (int32_t i = 0; i < table->getNumFields(); ++i)
        declared += table->getEntry(i)->name.equalsText(L"count") ? 1 : 0;
    EXPECT_EQ(declared, 1);
}

// Broken and hostile documents answer -1 with the loading message and allocate nothing past what they hold.
TEST_F(GvXIOTSAXParserTest, BrokenDocumentsAnswerMinusOne)
{
    Document whole;
    whole.encoder().startElement("Transform");
    whole.encoder().attribute("DEF", "T");
    whole.encoder().encodedAttribute("translation", quantizedIndex(), quantized({1, 2, 3}));
    const std::string bytes = whole.finish();
    // The first two rows cut a good document near its end and inside its head. The literal rows
    // pass their lengths because they contain zero bytes.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", bytes.substr(0, bytes.size() - 3)},
        {"cut in its head", bytes.substr(0, 6)},
        {"an element index past the table", std::string("\xE0\x00\x00\x01\x00\x01\xF0\xF0", 8)},
        {"a literal name claiming 2^31 bytes", std::string("\xE0\x00\x00\x01\x00\x3C\x60\x7F\xFF\xFE\xBF", 11)},
        {"an unknown vocabulary", std::string("\xE0\x00\x00\x01\x20\x10\x00\x00u\x3C\x00\x61\xFF", 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scene_.set(new GvScene);
        log.clear();
        EXPECT_EQ(read(c.bytes), -1) << log.all();
        EXPECT_TRUE(log.saw(L"XIOTSAXParser:Error loading file")) << log.all();
        // The bound is 1 MiB (1 << 20), far below the 2^31 bytes one row claims, so a reader that
        // reserved space from the claimed length would fail here.
        EXPECT_LE(scene().memoryBudget()->charged(), int64_t{1} << 20);
    }
}

// A document written by hand as another writer would: elements by the indexes of the standard's element table
// (counted from 1), structural elements and attributes by literal names. A name index past the tables this
// reader knows stops the read with a message that says which index and where.
TEST_F(GvXIOTSAXParserTest, HandMadeDocumentsReadByTheTablesIndexes)
{
    // Builds a Transform holding a Shape with Material and Box. A nonzero extra adds an empty
    // element with that index inside the Transform, after the Shape; 0 leaves it out.
    const auto document = [](uint32_t extra) {
        handmadefi::Document d(X3DTypes::kVocabularyUri);
        d.element("X3D", {{"profile", "Immersive"}});
        d.element("Scene");
        d.element(6, {{"DEF", "T"}});                        // Transform
        d.element(1);                                        // Shape
        d.element(2);                                        // Appearance
        d.element(3, {{"DEF", "M"}, {"diffuseColor", "1 0 0"}});  // Material
        d.end();
        d.end();
        d.element(30, {{"DEF", "B"}, {"size", "1 2 3"}});  // Box
        d.end();
        d.end();
        if (extra != 0) {
            d.element(extra);
            d.end();
        }
        // These ends close Transform, Scene and X3D, and one more follows because a Fast Infoset
        // document has a terminator of its own.
        d.end();
        d.end();
        d.end();
        d.end();
        return d.finish();
    };
    ASSERT_EQ(read(document(0)), 0) << log.all();
    const struct {
        const wchar_t* def;
        const wchar_t* type;
        const wchar_t* field;
        const wchar_t* value;
    } cases[] = {
        {L"T", L"Transform", nullptr, nullptr},
        {L"M", L"Material", L"diffuseColor", L"1 0 0"},
        {L"B", L"Box", L"size", L"1 2 3"},
    };
    for (const auto& c : cases) {
        GvNode* node = named(c.def);
        ASSERT_NE(node, nullptr) << log.all();
        EXPECT_EQ(std::wstring(node->typeName()), c.type);
        // The Transform row has no field to check, so it stops after the type name.
        if (c.field == nullptr)
            continue;
        GString value;
        ASSERT_TRUE(node->getFieldByName(c.field)->toText(value));
        EXPECT_EQ(std::wstring(value.text()), c.value);
    }
    // Right types alone would not show the nesting, so the path is followed from the Transform's
    // one child, through its geometry field, to the same Box node that the name finds.
    auto* children = rtCast<GvMFNode>(named(L"T")->getFieldByName(L"children"));
    ASSERT_NE(children, nullptr);
    ASSERT_EQ(children->getCount(), 1);
    auto* geometry = rtCast<GvSFNode>((*children)[0]->getFieldByName(L"geometry"));
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getValue(), named(L"B"));

    // X3D and Scene, literal names, joined the table after the vocabulary's names.
    scene_.set(new GvScene);
    log.clear();
    EXPECT_EQ(read(document(400)), -1);
    // The two extra names raise the known count, so the expected number follows the table's size.
    // The text stops before the byte position, which depends on how the document was encoded.
    const std::wstring past = L"\nname index 400 past the " +
                              std::to_wstring(X3DTypes::elementCount() + 2) + L" names known at byte ";
    EXPECT_TRUE(log.saw(past)) << log.all();
}

// A PROTO body keeps its nodes in document order, instances of other PROTOs among them.
TEST_F(GvXIOTSAXParserTest, ProtoBodyNodesKeepTheirPlace)
{
    Document d;
    FastInfosetEncoder& e = d.encoder();
    e.startElement("ProtoDeclare");
    e.attribute("name", "Inner");
    e.startElement("ProtoBody");
    e.startElement("Group");
    e.endElement();
    e.endElement();
    e.endElement();
    e.startElement("ProtoDeclare");
    e.attribute("name", "Outer");
    e.startElement("ProtoBody");
    // Two instances of Inner stand between built-in nodes. If instances were collected apart and
    // added later, the type list at the end would come out in another order.
    for (const char* type : {"Transform", "ProtoInstance", "Group", "ProtoInstance", "Shape"}) {
        e.startElement(type);
        if (std::string_view(type) == "ProtoInstance")
            e.attribute("name", "Inner");
        e.endElement();
    }
    e.endElement();
    e.endElement();
    ASSERT_EQ(read(d.finish()), 0) << log.all();
    auto* outer = rtCast<GvProto>(scene().findProto(GAtom(L"Outer")));
    ASSERT_NE(outer, nullptr);
    std::wstring types;
    // A null body entry is written as "null", so a missing node shows in the failure text instead
    // of being dereferenced.
    for (int32_t i = 0; i < outer->body().getCount(); ++i)
        types += std::wstring(outer->body()[i] != nullptr ? outer->body()[i]->typeName() : L"null") + L" ";
    EXPECT_EQ(types, L"Transform Inner Group Inner Shape ");
}

TEST_F(GvXIOTSAXParserTest, NestingPastTheLimitIsDropped)
{
    Document document;
    // 1200 open Groups go well past the limit of 1000, so the Transform that follows lies beyond
    // it.
    for (int i = 0; i < 1200; ++i)
        document.encoder().startElement("Group");
    document.encoder().startElement("Transform");
    document.encoder().attribute("DEF", "Deepest");
    ASSERT_EQ(read(document.finish()), 0) << log.all();
    EXPECT_TRUE(log.saw(L"nodes nested deeper than 1000 levels")) << log.all();
    EXPECT_EQ(named(L"Deepest"), nullptr);
    // The Groups nest in one another, so the scene keeps one top child. A larger count would mean
    // that nodes past the limit had been moved up to the scene.
    EXPECT_EQ(scene().children.getCount(), 1);
}

// An array that inflates past the world's limit stops the read with the limit's message; another world's
// budget is untouched.
TEST_F(GvXIOTSAXParserTest, ArraysPastTheMemoryLimitStopTheRead)
{
    GvNodeHandle other(new GvScene);
    const int64_t otherCharged = static_cast<GvScene&>(*other).memoryBudget()->charged();
    // 10 << 20 floats of 4 bytes take 40 MiB once inflated, above the 32 MiB limit set below.
    // Being zeros, they compress well, so the file itself stays small.
    const std::vector<float> zeros(10u << 20, 0.0f);
    Document document;
    document.encoder().startElement("Coordinate");
    document.encoder().attribute("DEF", "C");
    document.encoder().encodedAttribute("point", quantizedIndex(), quantized(zeros));
    document.encoder().endElement();
    // This node comes after the oversized array; its absence from the scene shows that the read
    // stopped there instead of skipping the value.
    document.encoder().startElement("Transform");
    document.encoder().attribute("DEF", "After");
    // The limit belongs to this scene's budget, so it has to be set before the read and on the
    // same scene that read fills.
    scene().memoryBudget()->setLimit(int64_t{32} << 20);
    EXPECT_EQ(read(document.finish()), -1) << log.all();
    EXPECT_TRUE(log.saw(L"World exceeds the memory limit of 32 MB")) << log.all();
    EXPECT_EQ(named(L"After"), nullptr);
    // A refused allocation must not stay on the account, so the charge ends at or below the limit.
    EXPECT_LE(scene().memoryBudget()->charged(), scene().memoryBudget()->limit());
    EXPECT_EQ(static_cast<GvScene&>(*other).memoryBudget()->charged(), otherCharged);
}

}  // namespace
