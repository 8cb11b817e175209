/*
 * Tests name scopes and the IMPORT and EXPORT statements that use them. A GvNameSpace maps names
 * to nodes without holding a reference, unless the caller asks for the node to be remembered, and
 * the nodes' records tie them to their scopes so that either side can go first. Prototypes are
 * also looked up through parent scopes, node names in one scope only. The statement tests feed
 * text to a GvTextParser, whose scope receives the GvImport nodes while a RecordingReporter keeps
 * the messages. The last test sends a route through an import to the node it stands for.
 */
#include "vrml/GvNameSpace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "io/GReporter.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvKeywords.h"
#include "vrml/GvParser.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTextParser.h"

namespace {

using fieldtest::Level;
using fieldtest::RecordingReporter;

// Any node class would do for the scope tests. The node comes back with a count of zero, so the
// caller must put it in a handle or have a scope remember it.
GvNode* newNode()
{
    return new GvMetadataString;
}

class NameSpaceTest : public ::testing::Test {
protected:
    NameSpaceTest() : scope(new GvNameSpace) {}

    // Valid while the handle holds the scope; a test that clears the handle must not call this
    // afterwards.
    GvNameSpace& ns() { return static_cast<GvNameSpace&>(*scope); }

    GvNodeHandle scope;
};

// The result of defineName tells whether the name was new: true for the first node, false when the
// second takes its place. The lookup gives the newer node either way.
TEST_F(NameSpaceTest, LaterDefinitionReplacesEarlierSilently)
{
    GvNodeHandle first(newNode());
    GvNodeHandle second(newNode());
    const GAtom name(L"A");
    EXPECT_TRUE(ns().defineName(name, first.get(), false));
    EXPECT_FALSE(ns().defineName(name, second.get(), false));
    EXPECT_EQ(ns().findNode(name), second.get());
    // The replaced node keeps no link to the scope.
    EXPECT_EQ(first->getNodeRecords(), nullptr);
    EXPECT_EQ(ns().findNode(GAtom(L"B")), nullptr);
}

// The count of 1 is the handle's own. Clearing the handle therefore destroys the node, and the
// scope must drop the name by itself, or the lookups would return a dead pointer.
TEST_F(NameSpaceTest, NamesDoNotCountAndForgetDestroyedNodes)
{
    GvNodeHandle node(newNode());
    ns().defineName(GAtom(L"Gone"), node.get(), false);
    EXPECT_EQ(node->refCount(), 1);
    node.set(nullptr);
    EXPECT_EQ(ns().findNode(GAtom(L"Gone")), nullptr);
    EXPECT_EQ(ns().findNodeByText(L"Gone"), nullptr);

    GvMFString names;
    ns().listNames(names);
    EXPECT_EQ(names.getCount(), 0);
}

TEST_F(NameSpaceTest, RememberedNodesLiveAsLongAsTheScope)
{
    // Kept as a plain pointer so that the scope is the sole holder. Once undefineName has
    // forgotten it the node is gone, and the test does not touch it again.
    GvNode* node = newNode();
    ns().defineName(GAtom(L"Kept"), node, true);
    EXPECT_EQ(node->refCount(), 1);
    EXPECT_EQ(ns().getNodes().getCount(), 1);

    // Forgetting the last holder destroys the node; its name goes first.
    EXPECT_TRUE(ns().undefineName(GAtom(L"Kept"), node, true));
    EXPECT_EQ(ns().getNodes().getCount(), 0);
    EXPECT_EQ(ns().findNode(GAtom(L"Kept")), nullptr);
}

// The opposite order of destruction: the scope dies while the node lives on. Both names must leave
// the node's records, and the reference taken for M must be returned, which leaves the handle's 1.
TEST_F(NameSpaceTest, ScopeGoingFirstLeavesNodesClean)
{
    GvNodeHandle node(newNode());
    ns().defineName(GAtom(L"N"), node.get(), false);
    ns().defineName(GAtom(L"M"), node.get(), true);
    EXPECT_NE(node->getNodeRecords(), nullptr);
    scope.set(nullptr);
    EXPECT_EQ(node->getNodeRecords(), nullptr);
    EXPECT_EQ(node->refCount(), 1);
}

TEST_F(NameSpaceTest, UndefineOnlyTheNodeTheNameMapsTo)
{
    GvNodeHandle a(newNode());
    GvNodeHandle b(newNode());
    a->setName(L"X");
    ns().defineName(GAtom(L"X"), a.get(), true);
    // Naming the wrong node is refused and leaves the mapping alone, so a node cannot remove a
    // name that now belongs to another.
    EXPECT_FALSE(ns().undefineName(GAtom(L"X"), b.get(), false));
    EXPECT_EQ(ns().findNode(GAtom(L"X")), a.get());

    EXPECT_TRUE(ns().removeNode(a.get(), true));
    EXPECT_EQ(ns().findNode(GAtom(L"X")), nullptr);
    EXPECT_EQ(ns().getNodes().getCount(), 0);
    // This node was not defined in the scope, so there is nothing to remove and the result is
    // false.
    EXPECT_FALSE(ns().removeNode(b.get(), false));
}

TEST_F(NameSpaceTest, LookupByTextNeverInterns)
{
    GvNodeHandle node(newNode());
    ns().defineName(GAtom(L"ByText"), node.get(), false);
    EXPECT_EQ(ns().findNodeByText(L"ByText"), node.get());

    // No other code in the test program may intern this text. If the lookup created an atom for
    // it, atomFind would return that atom instead of null.
    const wchar_t* never = L"qz-never-interned-name-7f3a";
    EXPECT_EQ(ns().findNodeByText(never), nullptr);
    EXPECT_EQ(atomFind(never), nullptr);
}

// The names are defined out of order and all map to one node, so the order of the result comes
// from sorting by text, and a node with several names is listed once for each.
TEST_F(NameSpaceTest, ListNamesSortedByText)
{
    GvNodeHandle node(newNode());
    for (const wchar_t* name : {L"B2", L"A1", L"B1"})
        ns().defineName(GAtom(name), node.get(), false);
    GvMFString names;
    ns().listNames(names);
    ASSERT_EQ(names.getCount(), 3);
    EXPECT_STREQ(names[0].text(), L"A1");
    EXPECT_STREQ(names[1].text(), L"B1");
    EXPECT_STREQ(names[2].text(), L"B2");
}

TEST_F(NameSpaceTest, ProtosThroughParentsNamesInOneScopeOnly)
{
    GvNodeHandle inner(new GvNameSpace);
    auto& body = static_cast<GvNameSpace&>(*inner);
    GvNodeHandle proto(newNode());
    GvNodeHandle node(newNode());
    ns().defineName(GAtom(L"WorldNode"), node.get(), false);
    EXPECT_TRUE(ns().addProto(GAtom(L"P"), proto.get()));
    EXPECT_FALSE(ns().addProto(GAtom(L"P"), proto.get()));
    // The repeated add returned false, as the name was already there, yet the list of prototypes
    // has an entry for each of the two calls.
    EXPECT_EQ(ns().getProtoList().getCount(), 2);

    GvTextParser parser;
    // The parser's own scope is set aside here and put back below, so that the parser does not end
    // the test pointing at the fixture's scope.
    GvNameSpace* outer = parser.nameSpace;
    parser.nameSpace = &ns();
    // Pushing makes body the current scope and links it to the previous one as its parent; popping
    // undoes both. The parent link is what lets body find P, and the false argument confines the
    // search to body itself.
    GvNameSpace::push(parser, &body);
    EXPECT_EQ(parser.nameSpace, &body);
    EXPECT_EQ(body.getParent(), &ns());
    EXPECT_EQ(body.findNode(GAtom(L"WorldNode")), nullptr);
    EXPECT_EQ(body.findProto(GAtom(L"P"), true), proto.get());
    EXPECT_EQ(body.findProto(GAtom(L"P"), false), nullptr);
    EXPECT_EQ(body.findProto(GAtom(L"Q"), true), nullptr);
    GvNameSpace::pop(parser);
    EXPECT_EQ(parser.nameSpace, &ns());
    EXPECT_EQ(body.getParent(), nullptr);
    parser.nameSpace = outer;

    // A scope that is its own parent ends the search.
    body.setParent(&body);
    EXPECT_EQ(body.findProto(GAtom(L"P"), true), nullptr);
    body.setParent(nullptr);

    ns().clear();
    EXPECT_EQ(ns().findProto(GAtom(L"P"), false), nullptr);
    EXPECT_EQ(ns().findNode(GAtom(L"WorldNode")), nullptr);
    EXPECT_EQ(ns().getProtoList().getCount(), 0);
    EXPECT_EQ(node->getNodeRecords(), nullptr);
}

TEST(TextParserScopeTest, ParserHasItsOwnScope)
{
    GvTextParser parser;
    ASSERT_NE(parser.nameSpace, nullptr);
    EXPECT_EQ(parser.nameSpace->getParent(), nullptr);
}

class ImportExportTest : public ::testing::Test {
protected:
    ImportExportTest() { parser.reporter = &reporter; }

    // Reads the keyword first and hands the rest of the statement to the matching reader; any word
    // other than IMPORT goes to readExport. The result is false for a syntax error, while an
    // undefined name is reported and still gives true.
    bool read(const wchar_t* text)
    {
        parser.setInputString(text);
        // One parser reads several texts in a test, so the line remembered from the previous text
        // is cleared along with the input.
        parser.lastReportedLine = -1;
        GAtom keyword;
        EXPECT_TRUE(parser.readIdentifier(keyword));
        return keyword == gvKeywords().atomIMPORT ? readImport(parser) : readExport(parser);
    }

    GvTextParser parser;
    RecordingReporter reporter;
};

TEST_F(ImportExportTest, UndefinedImportIsReportedAndStillRegistered)
{
    EXPECT_TRUE(read(L"IMPORT Missing.Exported AS Local"));
    EXPECT_TRUE(reporter.saw(Level::Error, L"IMPORT: node Missing is not defined\n"));
    EXPECT_EQ(parser.lastLevel, kGvLevelUndefinedImportExport);

    auto* import = rtCast<GvImport>(parser.nameSpace->findNode(GAtom(L"Local")));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->getName(), GAtom(L"Local"));
    EXPECT_EQ(import->inlineDefName, GAtom(L"Missing"));
    EXPECT_EQ(import->exportedName, GAtom(L"Exported"));
    EXPECT_EQ(import->inlineNode.get(), nullptr);
    // The import has no node to stand for yet, so it has no field table either, and callers must
    // be ready for null.
    EXPECT_EQ(import->getFieldTable(), nullptr);
}

// Looking for an AS that is not there reads on to the next word; the undefined name is still reported on the
// statement's own line.
TEST_F(ImportExportTest, UndefinedNamesAreReportedOnTheStatementsLine)
{
    for (const wchar_t* statement : {L"IMPORT Missing.E", L"IMPORT Missing.E AS L", L"EXPORT Missing",
                                     L"EXPORT Missing AS Out"}) {
        reporter.clear();
        EXPECT_TRUE(read((std::wstring(L"\n") + statement + L"\n\n\nDEF X MetadataString { }").c_str()));
        EXPECT_TRUE(reporter.saw(Level::Error, L"line   2")) << statement << "\n" << reporter.all();
        EXPECT_TRUE(reporter.saw(Level::Error, L"node Missing is not defined\n")) << statement;
        GAtom next;
        // The word read while looking for AS must still be there for the next reader; without
        // that, DEF would be lost and the definition after it misread.
        EXPECT_TRUE(parser.readIdentifier(next));
        EXPECT_EQ(next, gvKeywords().atomDEF) << statement;
    }
}

// A defined name reports nothing, and the import holds the inline node itself, not just its name
// as in the undefined case.
TEST_F(ImportExportTest, ImportOfDefinedInlineKeepsIt)
{
    GvNodeHandle inlineNode(newNode());
    parser.nameSpace->defineName(GAtom(L"Inl"), inlineNode.get(), false);
    EXPECT_TRUE(read(L"IMPORT Inl.E AS L"));
    EXPECT_TRUE(reporter.errors().empty());
    auto* import = rtCast<GvImport>(parser.nameSpace->findNode(GAtom(L"L")));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->inlineNode.get(), inlineNode.get());
}

TEST_F(ImportExportTest, StatementSyntaxErrors)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* message;
    };
    // Each text breaks off or goes wrong at a different point of the statement. The messages are
    // compared with their exact spacing, so a change of wording has to be made here too.
    const Case cases[] = {
        {L"IMPORT", L"Couldn't read IMPORT inlineNodeNameId,name expected.\n"},
        {L"IMPORT I E AS L", L"Couldn't read IMPORT inlineNodeNameId, '.' expected .\n"},
        {L"IMPORT I.", L"Couldn't read IMPORT exportedNodeNameId,name expected.\n"},
        {L"IMPORT I.E AS", L"Couldn't read IMPORT inlineNodeNameId.exportedNodeNameId AS nodeNameId, name expected.\n"},
        {L"EXPORT", L"Couldn't read EXPORT nodeNameId, name expected.\n"},
        {L"EXPORT N AS", L"Couldn't read EXPORT exportedNodeNameId, name expected.\n"},
    };
    for (const Case& c : cases) {
        reporter.clear();
        EXPECT_FALSE(read(c.text)) << c.text;
        EXPECT_TRUE(reporter.saw(Level::Error, c.message)) << c.text;
        EXPECT_EQ(parser.lastLevel, kGvLevelSyntax);
    }
    // The second case names L after its error, so a failed statement must not leave an import
    // registered.
    EXPECT_EQ(parser.nameSpace->findNode(GAtom(L"L")), nullptr);
}

TEST_F(ImportExportTest, ExportReportsUndefinedNames)
{
    EXPECT_TRUE(read(L"EXPORT Nothing AS Out"));
    EXPECT_TRUE(reporter.saw(Level::Error, L"EXPORT: node Nothing is not defined\n"));
    EXPECT_EQ(parser.lastLevel, kGvLevelUndefinedImportExport);

    reporter.clear();
    GvNodeHandle node(newNode());
    parser.nameSpace->defineName(GAtom(L"Here"), node.get(), false);
    EXPECT_TRUE(read(L"EXPORT Here AS Out"));
    EXPECT_TRUE(reporter.errors().empty());
}

TEST(ImportRouteTest, RoutesThroughAnImportReachTheImportedNode)
{
    GvNodeHandle imported(new GvMetadataString);
    GvNodeHandle local(new GvMetadataString);
    GvNodeHandle importNode(new GvImport(GAtom(L"I"), GAtom(L"E"), GAtom(L"L")));
    auto& import = static_cast<GvImport&>(*importNode);
    const int32_t name = imported->getFieldTable()->indexOf(L"name");

    // The import stands for no node yet, so it has no field to connect and the route is refused.
    // The index comes from the imported node's table, which the import hands out as its own once
    // the node is set.
    EXPECT_FALSE(addRoute(&import, name, local.get(), name, false));
    import.importedNode.setValue(imported.get(), false);
    EXPECT_EQ(import.getFieldTable(), imported->getFieldTable());
    EXPECT_EQ(import.getFieldByName(L"name"), imported->getField(name));

    ASSERT_TRUE(addRoute(local.get(), name, &import, name, false));
    // The route is recorded on the imported node and not on the import, so events go straight to
    // the real field. Setting the name on the local node below must therefore change the imported
    // one.
    EXPECT_NE(imported->getNodeRecords(), nullptr);
    EXPECT_EQ(import.getNodeRecords(), nullptr);
    static_cast<GvMetadataString&>(*local).name.setValue(L"hello");
    EXPECT_STREQ(static_cast<GvMetadataString&>(*imported).name.getValue().text(), L"hello");

    // The import lets go of its node without emptying the node's own fields.
    EXPECT_TRUE(import.disposeChildren());
    EXPECT_EQ(import.standsFor(), nullptr);
    EXPECT_STREQ(static_cast<GvMetadataString&>(*imported).name.getValue().text(), L"hello");
}

}  // namespace
