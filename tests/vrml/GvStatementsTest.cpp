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
    EXPECT_FALSE(reader.parser.readNode(word, node));
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"Unknown node class 'Foo'"));
    EXPECT_EQ(reader.parser.lastLevel, kGvLevelUnknownNode);
    ASSERT_TRUE(reader.parser.readIdentifier(word));
    EXPECT_STREQ(word.text(), L"rest");
}

// Inside a body a failed child fails the bracketed list; the lists read up to a terminator (the world's
// top level, PROTO bodies) drop it instead.
TEST(GvStatementsTest, FailedElementIsDroppedAndTheListEndsAtItsTerminator)
{
    struct Case {
        const char* text;
        int32_t terminator;
        bool ok;
        int32_t count;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"Foo { a { } } ]", L']', true, 0, L"Unknown node class 'Foo'"},
        {"MetadataString { } Foo { a { } } ]", L']', true, 1, L"Unknown node class 'Foo'"},
        {"MetadataString { } Foo { a { } } }", -1, true, 1, L"Unknown node class 'Foo'"},
        {"GeoLocation { } ]", L']', true, 0,
         L"GEO node 'GeoLocation' not supported in this version, Please install QWTelvoraGeo"},
        {"MetadataString { bogus 1 } ]", L']', true, 0, L"Unknown field \"bogus\" for a MetadataString node"},
        {"MetadataSet { value [ Foo { } ] } ]", L']', true, 0, L"Unknown node class 'Foo'"},
        {"Foo { } MetadataString { }", -1, false, 0, L"Unknown node class 'Foo'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(kVrml + c.text);
        EXPECT_EQ(reader.nodes.readValues(reader.parser, c.terminator), c.ok);
        EXPECT_TRUE(reader.reporter.saw(Level::Error, c.message));
        EXPECT_EQ(reader.nodes.getCount(), c.count);
        wchar_t next = 0;
        if (c.ok && reader.parser.nextChar(next)) {
            EXPECT_TRUE(next == L']' || next == L'}');
        }
    }
}

TEST(GvStatementsTest, NodeSyntaxErrors)
{
    struct Case {
        const char* text;
        bool ok;
        const wchar_t* message;
        int32_t level;
    };
    const Case cases[] = {
        {"MetadataString name", false, L"(MetadataString) Expected '{'; got 'n', non standard field ? ",
         kGvLevelSyntax},
        {"MetadataString", false, L"(MetadataString) Expected '{'; got EOF", kGvLevelPrematureEnd},
        {"MetadataString {", false, L"(MetadataString) Expected '}'; got EOF", kGvLevelPrematureEnd},
        {"DEF X", false, L"Premature end of file or bad character after DEF", kGvLevelPrematureEnd},
        {"USE", false, L"Premature end of file after USE", kGvLevelPrematureEnd},
        {"USE Nobody", false, L"Unknown node reference \"Nobody\"", kGvLevelUnknownNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(kVrml + c.text);
        GvNode* node = nullptr;
        EXPECT_EQ(reader.parser.readNodeOrStatements(node), c.ok);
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
        {"ROUTE A.value_changed TO C.set_value", L"Unknown node reference \"C\""},
        {"ROUTE Z.value_changed TO B.set_value", L"Unknown node reference \"Z\""},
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
        ASSERT_TRUE(reader.parser.readNodeOrStatements(node));
        ASSERT_TRUE(reader.parser.readNodeOrStatements(node));
        EXPECT_FALSE(reader.parser.readNodeOrStatements(node));
        EXPECT_TRUE(reader.reporter.saw(Level::Error, c.message));
        EXPECT_EQ(reader.parser.lastLevel, c.message[0] == L'U' ? kGvLevelUnknownNode : kGvLevelSyntax);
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
    EXPECT_FALSE(missing.parser.readNodeOrStatements(node));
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
                          "ROUTE A.value_changed TO B.set_value }\n"
                          "]");
    EXPECT_TRUE(reader.nodes.readValues(reader.parser, L']'));
    EXPECT_TRUE(reader.reporter.saw(Level::Error, L"Unknown node reference \"B\""));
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
