#include "vrml/GvStatements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "io/GMemoryStreams.h"
#include "io/GReporter.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvTextParser.h"

namespace {

using fieldtest::Level;
using fieldtest::factoriesReady;
using fieldtest::RecordingReporter;

// A text parser over a file's bytes (header included), reporting into a recorder and keeping statements
// in a record.
struct Reader {
    explicit Reader(std::string text)
        : ready(factoriesReady()),
          bytes(std::move(text)),
          stream(bytes.data(), static_cast<uint32_t>(bytes.size())),
          byteReader(&stream)
    {
        parser.sourceName = L"test.wrl";
        parser.reporter = &reporter;
        parser.statementSink = &record;
        parser.setInputReader(&byteReader);
    }

    // The nodes of the file, read as the top-level list is.
    bool readAll()
    {
        nodes.setContainer(nullptr);
        return nodes.readValues(parser, -1);
    }

    GvNode* node(int32_t i) const { return nodes.get1Value(i); }

    bool ready;
    std::string bytes;
    GStreamOnByteArray stream;
    GvByteReader byteReader;
    RecordingReporter reporter;
    GvStatementRecord record;
    GvTextParser parser;
    GvMFNode nodes;
};

const std::string kVrml = "#VRML V2.0 utf8\n";
const std::string kX3d = "#X3D V3.0 utf8\n";

GvMetadataString* metadataString(GvNode* node)
{
    return rtCast<GvMetadataString>(node);
}

TEST(GvStatementsTest, UnknownNodeIsSkippedToItsMatchingBrace)
{
    Reader reader(kVrml + "Foo { a { } } rest");
    GAtom word;
    ASSERT_TRUE(reader.parser.readIdentifier(word));
    GvNode* node = nullptr;
    EXPECT_EQ(reader.parser.readNode(word, node), GvReadOutcome::kSkipped);
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"Unknown node class 'Foo'"));
    EXPECT_EQ(reader.parser.lastLevel, kGvLevelUnknownNode);
    ASSERT_TRUE(reader.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"rest");
}

// The nodes of a list as text: each node's type name, followed by the nodes of its node fields in
// parentheses.
std::string describe(const GvMFNode& list);

std::string describeNode(const GvNode* node)
{
    if (node == nullptr)
        return "NULL";
    std::string text = stringToUtf8(node->typeName());
    std::string inner;
    const GvFieldTable* table = node->getInterfaceTable();
    for (int32_t i = 0; table != nullptr && i < table->getNumFields(); ++i) {
        const GvField* field = node->getField(i);
        std::string part;
        if (field == nullptr)
            continue;
        if (field->getTypeId() == GvFieldTypeId::SFNode) {
            if (const GvNode* child = static_cast<const GvSFNode*>(field)->getValue())
                part = describeNode(child);
        } else if (field->getTypeId() == GvFieldTypeId::MFNode) {
            part = describe(*static_cast<const GvMFNode*>(field));
        }
        if (!part.empty())
            inner += (inner.empty() ? "" : " ") + part;
    }
    return inner.empty() ? text : text + "(" + inner + ")";
}

std::string describe(const GvMFNode& list)
{
    std::string text;
    for (int32_t i = 0; i < list.getCount(); ++i)
        text += (i == 0 ? "" : " ") + describeNode(list.get1Value(i));
    return text;
}

// Elements the reader cannot use are dropped with their message, and the rest of the world is read.
TEST(GvStatementsTest, SkippedElementsAreDroppedAndTheWorldReadOn)
{
    struct Case {
        const char* text;
        const char* nodes;
        std::vector<const wchar_t*> messages;
    };
    const Case cases[] = {
        // Unknown node classes: at the top level, in a bracketed list, as an SFNode value, in an
        // unbracketed list.
        {"Transform { children Shape { geometry Box { } } }\n"
         "FancyNode { size 2 children [ Shape { geometry Sphere { } } ] }\n"
         "Transform { children Shape { geometry Sphere { } } }",
         "Transform(Shape(Box)) Transform(Shape(Sphere))", {L"Unknown node class 'FancyNode'"}},
        {"Group { children [ Shape { } FancyNode { a { } } Shape { geometry Box { } } ] }", "Group(Shape Shape(Box))",
         {L"Unknown node class 'FancyNode'"}},
        {"Shape { geometry FancyNode { } appearance Appearance { } }", "Shape(Appearance)",
         {L"Unknown node class 'FancyNode'"}},
        {"Group { children FancyNode { } } Group { children Shape { } }", "Group Group(Shape)",
         {L"Unknown node class 'FancyNode'"}},
        {"GeoLocation { } Shape { }", "Shape",
         {L"GEO node 'GeoLocation' not supported in this version, Please install QWTelvoraGeo"}},
        // Braces in strings and comments of a skipped body are no braces.
        {"FancyNode { title \"a } b\" url [ \"x}\" ] # }\n }\nShape { }", "Shape",
         {L"Unknown node class 'FancyNode'"}},
        // USE of an unknown name.
        {"Group { children [ Shape { } USE NOSUCH Shape { geometry Box { } } ] }\n"
         "Group { children USE NOSUCH }\nShape { geometry USE NOSUCH }",
         "Group(Shape Shape(Box)) Group Shape",
         {L"Unknown node reference \"NOSUCH\"", L"Unknown node reference", L"Unknown node reference"}},
        // ROUTEs naming an unknown node or event, at the top level and in a body.
        {"DEF T Transform { }\nROUTE P.value_changed TO T.set_translation\nShape { }", "Transform Shape",
         {L"Unknown node reference \"P\""}},
        {"DEF T Transform { }\nROUTE T.nothing_changed TO T.set_translation\nShape { }", "Transform Shape",
         {L"T . nothing_changed, no such eventOut"}},
        {"Group { children [ DEF A Transform { } ] ROUTE A.translation_changed TO NOSUCH.set_translation }",
         "Group(Transform)", {L"Unknown node reference \"NOSUCH\""}},
        // A node with an unknown field keeps the fields around it, whatever the value's kind.
        {"Shape { ccw TRUE geometry Box { } }", "Shape(Box)", {L"Unknown field \"ccw\" for a Shape node"}},
        {"Shape { ccw 1 -2.5e3 0x1F .5 geometry Box { } }", "Shape(Box)", {L"Unknown field \"ccw\""}},
        {"Shape { ccw \"a } [ b\" geometry Box { } }", "Shape(Box)", {L"Unknown field \"ccw\""}},
        {"Shape { ccw [ 1 \"]\" # ]\n { } ] geometry Box { } }", "Shape(Box)", {L"Unknown field \"ccw\""}},
        {"Shape { ccw DEF X Fancy { a [ \"}\" ] b { } } geometry Box { } }", "Shape(Box)",
         {L"Unknown field \"ccw\""}},
        {"Shape { ccw USE X geometry Box { } } Shape { ccw NULL geometry Sphere { } }", "Shape(Box) Shape(Sphere)",
         {L"Unknown field \"ccw\""}},
        // A value that can't be delimited: the node is skipped to its brace.
        {"Group { children [ Shape { ccw size geometry Box { } } Shape { } ] }", "Group(Shape)",
         {L"Unknown field \"ccw\""}},
        {"Group { children [ Shape { ccw [ 1 } Shape { } ] }", "Group(Shape)", {L"Unknown field \"ccw\""}},
        // A failed element still ends its list; the node around it is skipped.
        {"Group { children [ Shape { } 12 Shape { } ] }\nShape { }", "Shape",
         {L"Group::Couldn't read value 2 of MFNode field children"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(kVrml + c.text);
        EXPECT_TRUE(reader.readAll()) << reader.reporter.all();
        EXPECT_EQ(describe(reader.nodes), c.nodes);
        EXPECT_EQ(reader.reporter.errors().size(), c.messages.size()) << reader.reporter.all();
        for (const wchar_t* message : c.messages) {
            EXPECT_TRUE(reader.reporter.saw(Level::Error, message)) << reader.reporter.all();
        }
    }

    // Levels stay as they were: a skip is no new kind of message.
    Reader field(kVrml + "Shape { ccw TRUE }");
    EXPECT_TRUE(field.readAll());
    EXPECT_EQ(field.parser.lastLevel, kGvLevelField);

    // A word that starts no node is no skip: the world fails.
    Reader lost(kVrml + "Shape { } 12 Shape { }");
    EXPECT_FALSE(lost.readAll());
}

// Skips hold their open levels in a list: nesting far beyond the reader's limit costs no stack.
TEST(GvStatementsTest, DeepSkipsDoNotRecurse)
{
    const int kLevels = 100000;
    std::string node = kVrml, value = kVrml + "Shape { ccw ";
    for (int i = 0; i < kLevels; ++i) {
        node += "Fancy { a ";
        value += i % 2 ? "[ " : "Fancy { ";
    }
    for (int i = kLevels - 1; i >= 0; --i) {
        node += "} ";
        value += i % 2 ? "] " : "} ";
    }
    node += "Shape { }";
    value += "geometry Box { } }";
    for (const std::string& text : {node, value}) {
        Reader reader(text);
        EXPECT_TRUE(reader.readAll());
        EXPECT_EQ(describe(reader.nodes), text == node ? "Shape" : "Shape(Box)");
    }
}

TEST(GvStatementsTest, NodeSyntaxErrors)
{
    struct Case {
        const char* text;
        GvReadOutcome outcome;
        const wchar_t* message;
        int32_t level;
    };
    constexpr GvReadOutcome kFailed = GvReadOutcome::kFailed;
    const Case cases[] = {
        {"MetadataString name", kFailed, L"(MetadataString) Expected '{'; got 'n', non standard field ? ",
         kGvLevelSyntax},
        {"MetadataString", kFailed, L"(MetadataString) Expected '{'; got EOF", kGvLevelPrematureEnd},
        {"MetadataString {", kFailed, L"(MetadataString) Expected '}'; got EOF", kGvLevelPrematureEnd},
        {"MetadataString { value [ \"a\"", kFailed, L"MetadataString::Couldn't read value 1", kGvLevelSyntax},
        {"DEF X", kFailed, L"Premature end of file or bad character after DEF", kGvLevelPrematureEnd},
        {"USE", kFailed, L"Premature end of file after USE", kGvLevelPrematureEnd},
        {"USE Nobody", GvReadOutcome::kSkipped, L"Unknown node reference \"Nobody\"", kGvLevelUnknownNode},
        {"Fancy { \"}", kFailed, L"Unknown node class 'Fancy'", kGvLevelUnknownNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(kVrml + c.text);
        GvNode* node = nullptr;
        EXPECT_EQ(reader.parser.readNodeOrStatements(node), c.outcome);
        const GvNodeHandle failed(node);
        EXPECT_TRUE(reader.reporter.saw(Level::Error, c.message));
        EXPECT_EQ(reader.parser.lastLevel, c.level);
    }
}

TEST(GvStatementsTest, ExtraDataBeforeTheClosingBraceIsReportedOnceAndTheNodeKept)
{
    Reader reader(kVrml + "MetadataString { name \"a\" 12 { 3 } 4 } MetadataString { }");
    EXPECT_TRUE(reader.readAll());
    EXPECT_EQ(reader.reporter.errors().size(), 1u);
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"(MetadataString) Expected '}'; got '1', ignoring extra data"));
    ASSERT_EQ(reader.nodes.getCount(), 2);
    EXPECT_STREQ(metadataString(reader.node(0))->name.getValue().text(), L"a");
}

TEST(GvStatementsTest, DefAndUse)
{
    Reader reader(kVrml + "DEF 1st MetadataString { name \"one\" } DEF 1st MetadataString { name \"two\" }\n"
                          "USE 1st NULL");
    EXPECT_TRUE(reader.readAll());
    ASSERT_EQ(reader.nodes.getCount(), 4);
    EXPECT_EQ(reader.node(2), reader.node(1));
    EXPECT_EQ(reader.node(3), nullptr);
    EXPECT_STREQ(reader.node(1)->getName().text(), L"1st");
    EXPECT_EQ(reader.parser.nameSpace->findNode(GAtom(L"1st")), reader.node(1));
    EXPECT_TRUE(reader.reporter.errors().empty());
}

TEST(GvStatementsTest, RouteConnectsAndARepeatedRouteIsADuplicate)
{
    Reader reader(kVrml + "DEF A MetadataString { } DEF B MetadataString { }\n"
                          "ROUTE A.value_changed TO B.set_value\n"
                          "ROUTE A.value_changed TO B.set_value\n");
    EXPECT_TRUE(reader.readAll());
    EXPECT_EQ(reader.reporter.errors().size(), 1u);
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"Warning could not add ROUTE, duplicate route ?\n"));
    EXPECT_EQ(reader.parser.lastLevel, kGvLevelDuplicateRoute);
    metadataString(reader.node(0))->value.setValue(GString(L"sent"));
    ASSERT_EQ(metadataString(reader.node(1))->value.getCount(), 1);
    EXPECT_STREQ(metadataString(reader.node(1))->value.storage()[0].text(), L"sent");
}

TEST(GvStatementsTest, RouteSyntaxErrors)
{
    struct Case {
        const char* route;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"ROUTE A.value_changed TO", L"Premature end of file after USE"},
        {"ROUTE A value_changed TO B.set_value", L"Couldn't read ROUTE source event, '.' expected .\n"},
        {"ROUTE A. 1 TO B.set_value", L"Couldn't read ROUTE source event, event name expected.\n"},
        {"ROUTE A.value_changed B.set_value", L"Error reading ROUTE, \"TO\" expected.\n"},
        {"ROUTE A.value_changed TO B set_value", L"Couldn't read ROUTE target event, '.' expected .\n"},
        {"ROUTE A.value_changed TO B.", L"Couldn't read ROUTE target event, event name expected.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        Reader reader(kVrml + "DEF A MetadataString { } DEF B MetadataString { }\n" + c.route);
        GvNode* node = nullptr;
        ASSERT_EQ(reader.parser.readNodeOrStatements(node), GvReadOutcome::kRead);
        ASSERT_EQ(reader.parser.readNodeOrStatements(node), GvReadOutcome::kRead);
        EXPECT_EQ(reader.parser.readStatements(), GvReadOutcome::kFailed);
        EXPECT_TRUE(reader.reporter.saw(Level::Error, c.message));
        EXPECT_EQ(reader.parser.lastLevel, c.message[0] == L'P' ? kGvLevelPrematureEnd : kGvLevelSyntax);
        EXPECT_EQ(metadataString(reader.parser.nameSpace->findNode(GAtom(L"A")))->value.getConnections(), nullptr);
    }
}

TEST(GvStatementsTest, MetaPairsJoinTheMetadataSet)
{
    Reader reader(kVrml + "META \"title\" \"Two\" META \"author\" \"Me\" MetadataString { }");
    EXPECT_TRUE(reader.readAll());
    EXPECT_EQ(reader.nodes.getCount(), 1);
    auto* set = rtCast<GvMetadataSet>(reader.record.metadata.getValue());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->value.getCount(), 2);
    GvMetadataString* second = metadataString(set->value.get1Value(1));
    EXPECT_STREQ(second->name.getValue().text(), L"author");
    EXPECT_STREQ(second->value.storage()[0].text(), L"Me");

    Reader missing(kVrml + "META \"title\"");
    GvNode* node = nullptr;
    EXPECT_EQ(missing.parser.readNodeOrStatements(node), GvReadOutcome::kFailed);
    EXPECT_TRUE(missing.reporter.saw(Level::Error, L"Couldn't read META metakey metavalue,string expected.\n"));
}

TEST(GvStatementsTest, ProfileAndComponents)
{
    Reader reader(kX3d + "PROFILE Immersive COMPONENT NURBS:2\nCOMPONENT Geospatial:1\nMetadataString { }");
    EXPECT_TRUE(reader.parser.readProfile());
    EXPECT_STREQ(reader.record.profile.text(), L"Immersive");
    ASSERT_EQ(reader.record.components.size(), 2u);
    EXPECT_STREQ(reader.record.components[0].text(), L"NURBS:2");
    EXPECT_STREQ(reader.record.components[1].text(), L"Geospatial:1");
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"COMPONENT Geospatial:1 not supported"));
    EXPECT_EQ(reader.parser.lastLevel, kGvLevelUnsupportedComponent);
    EXPECT_TRUE(reader.readAll());
    EXPECT_EQ(reader.nodes.getCount(), 1);

    Reader noName(kX3d + "PROFILE");
    EXPECT_FALSE(noName.parser.readProfile());
    EXPECT_TRUE(noName.reporter.saw(Level::Error, L"Couldn't read PROFILE profileNameId,name expected.\n"));
}

TEST(GvStatementsTest, WordOtherThanProfileIsReportedAndReadAsANode)
{
    Reader reader(kX3d + "MetadataString { name \"n\" }");
    EXPECT_FALSE(reader.parser.readProfile());
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"PROFILE expected"));
    EXPECT_TRUE(reader.readAll());
    ASSERT_EQ(reader.nodes.getCount(), 1);
    EXPECT_STREQ(metadataString(reader.node(0))->name.getValue().text(), L"n");
}

TEST(GvStatementsTest, StatementsInsideBodiesAndBetweenNodes)
{
    // A failed statement in a body fails its node, which is skipped to its closing brace.
    Reader reader(kVrml + "DEF S MetadataSet { value [ DEF A MetadataString { } ] "
                          "ROUTE A.value_changed B.set_value }\n"
                          "]");
    EXPECT_TRUE(reader.nodes.readValues(reader.parser, L']'));
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"Error reading ROUTE, \"TO\" expected.\n"));
    EXPECT_EQ(reader.nodes.getCount(), 0);

    Reader later(kVrml + "DEF A MetadataString { } DEF B MetadataString { }\n"
                         "ROUTE A.value_changed TO B.set_value\n"
                         "DEF S MetadataSet { value [ USE A ] ROUTE B.value_changed TO A.set_value }\n"
                         "ROUTE B.name_changed TO A.set_name\n");
    EXPECT_TRUE(later.readAll());
    EXPECT_TRUE(later.reporter.errors().empty());
    EXPECT_EQ(later.nodes.getCount(), 3);
    EXPECT_NE(metadataString(later.node(0))->value.getConnections(), nullptr);
    EXPECT_NE(metadataString(later.node(1))->value.getConnections(), nullptr);
}

// Nesting far beyond any real world fails the innermost node instead of exhausting the stack.
TEST(GvStatementsTest, HostileNestingIsRefused)
{
    const int kLevels = 100000;
    const char* openers[] = {"Group { children [ ", "MetadataSet { value [ ", "MetadataSet { metadata ",
                             "PROTO P [ ] { "};
    for (const char* opener : openers) {
        SCOPED_TRACE(opener);
        std::string text = kVrml;
        text.reserve(text.size() + kLevels * 24);
        for (int i = 0; i < kLevels; ++i)
            text += opener;
        Reader reader(text);
        reader.readAll();
        EXPECT_EQ(reader.parser.nestingDepth, 0);
        if (opener[0] != 'G') {
            EXPECT_TRUE(reader.reporter.saw(Level::Error, L"nested deeper than 1000 levels"));
        }
    }

    std::string deep = kVrml;
    for (int i = 0; i < 2000; ++i)
        deep += "MetadataSet { value [\n";
    for (int i = 0; i < 2000; ++i)
        deep += "] }\n";
    Reader reader(deep);
    reader.readAll();
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"nested deeper than 1000 levels"));
}

}  // namespace
