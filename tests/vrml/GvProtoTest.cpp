#include "vrml/GvProto.h"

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
#include "support/RecordingBrowserServices.h"
#include "traversal/GPathTraversal.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvStatements.h"
#include "vrml/GvTextParser.h"
#include "vrml/PointerHashMap.h"

namespace {

using fieldtest::Level;
using fieldtest::factoriesReady;
using fieldtest::RecordingReporter;

// Reads a VRML 2.0 world given without its header; keeps its top-level nodes and statements.
struct World {
    explicit World(const std::string& body)
        : ready(factoriesReady()),
          bytes("#VRML V2.0 utf8\n" + body),
          stream(bytes.data(), static_cast<uint32_t>(bytes.size())),
          byteReader(&stream)
    {
        parser.reporter = &reporter;
        parser.statementSink = &record;
        parser.setInputReader(&byteReader);
        ok = nodes.readValues(parser, -1);
    }

    GvProtoInstance* instance(int32_t i) const { return rtCast<GvProtoInstance>(nodes.get1Value(i)); }
    GvProto* proto(const wchar_t* name) const
    {
        return rtCast<GvProto>(parser.nameSpace->findProto(GAtom(name), false));
    }

    bool ready;
    std::string bytes;
    GStreamOnByteArray stream;
    GvByteReader byteReader;
    RecordingReporter reporter;
    GvStatementRecord record;
    GvTextParser parser;
    GvMFNode nodes;
    bool ok = false;
};

GvMetadataString* asString(GvNode* node)
{
    return rtCast<GvMetadataString>(node);
}

const wchar_t* firstText(const GvMFString& list)
{
    return list.getCount() > 0 ? list.storage()[0].text() : L"";
}

const char* kSharedAndOwned =
    "PROTO Labelled [ exposedField MFString label \"none\" ] {\n"
    "  MetadataSet { value [ DEF Static MetadataString { name \"static\" }\n"
    "                        DEF Mapped MetadataString { value IS label } ] }\n"
    "}\n"
    "Labelled { label \"one\" } Labelled { label \"two\" }\n";

TEST(GvProtoTest, InstancesShareStaticNodesAndOwnMappedOnes)
{
    World world(kSharedAndOwned);
    ASSERT_TRUE(world.ok);
    EXPECT_TRUE(world.reporter.errors().empty());
    ASSERT_EQ(world.nodes.getCount(), 2);
    GvProtoInstance* one = world.instance(0);
    GvProtoInstance* two = world.instance(1);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->typeName(), L"Labelled");
    EXPECT_FALSE(one->isExpanded());

    GTraversal traversal;
    ASSERT_TRUE(one->expand(&traversal));
    ASSERT_TRUE(two->expand(&traversal));
    auto* setOne = rtCast<GvMetadataSet>(one->expansion().get1Value(0));
    auto* setTwo = rtCast<GvMetadataSet>(two->expansion().get1Value(0));
    ASSERT_NE(setOne, nullptr);
    ASSERT_NE(setTwo, nullptr);
    GvProto* proto = world.proto(L"Labelled");
    ASSERT_NE(proto, nullptr);
    // The set holds a mapped node, so each instance has its own; the static node is shared by all.
    EXPECT_NE(setOne, setTwo);
    EXPECT_NE(setOne, proto->body().get1Value(0));
    EXPECT_EQ(setOne->value.get1Value(0), setTwo->value.get1Value(0));
    EXPECT_EQ(setOne->value.get1Value(0), rtCast<GvMetadataSet>(proto->body().get1Value(0))->value.get1Value(0));
    GvMetadataString* mappedOne = asString(setOne->value.get1Value(1));
    GvMetadataString* mappedTwo = asString(setTwo->value.get1Value(1));
    ASSERT_NE(mappedOne, mappedTwo);
    EXPECT_STREQ(firstText(mappedOne->value), L"one");
    EXPECT_STREQ(firstText(mappedTwo->value), L"two");

    // The exposedField mapping carries later events into the copy of its instance only.
    static_cast<GvMFString*>(one->getField(0))->setValue(GString(L"changed"));
    EXPECT_STREQ(firstText(mappedOne->value), L"changed");
    EXPECT_STREQ(firstText(mappedTwo->value), L"two");

    // Disposing returns the instance to unexpanded; the next traversal builds it again.
    one->disposeChildren();
    EXPECT_FALSE(one->isExpanded());
    EXPECT_EQ(one->expansion().getCount(), 0);
    one->traverse(traversal);
    EXPECT_TRUE(one->isExpanded());
    EXPECT_EQ(one->expansion().getCount(), 1);
}

TEST(GvProtoTest, BodyRouteConnectsTheCopiesOfEachInstance)
{
    World world("PROTO Relay [ field MFString start \"s\" ] {\n"
                "  DEF A MetadataString { value IS start }\n"
                "  DEF B MetadataString { }\n"
                "  ROUTE A.value_changed TO B.set_value\n"
                "}\n"
                "Relay { } Relay { }\n");
    ASSERT_TRUE(world.ok);
    EXPECT_TRUE(world.reporter.errors().empty());
    GvProto* proto = world.proto(L"Relay");
    ASSERT_NE(proto, nullptr);
    ASSERT_EQ(proto->routes().getCount(), 1);
    auto* route = rtCast<GvRoute>(proto->routes().get1Value(0));
    EXPECT_STREQ(route->fromEventName().text(), L"value_changed");
    EXPECT_STREQ(route->toEventName().text(), L"set_value");
    // The body's own nodes are not connected (A holds only its IS record); the route is kept for the
    // instances.
    const GvConnectionBase* records = asString(proto->body().get1Value(0))->value.getConnections();
    ASSERT_NE(records, nullptr);
    EXPECT_NE(rtCast<GvProtoIsConnection>(records), nullptr);
    EXPECT_EQ(records->next(), nullptr);
    EXPECT_TRUE(proto->body().get1Value(1)->isDynamic());

    GTraversal traversal;
    GvProtoInstance* first = world.instance(0);
    GvProtoInstance* second = world.instance(1);
    ASSERT_TRUE(first->expand(&traversal));
    ASSERT_TRUE(second->expand(&traversal));
    GvMetadataString* a1 = asString(first->expansion().get1Value(0));
    GvMetadataString* b1 = asString(first->expansion().get1Value(1));
    GvMetadataString* b2 = asString(second->expansion().get1Value(1));
    ASSERT_NE(b1, b2);
    EXPECT_STREQ(firstText(a1->value), L"s");
    a1->value.setValue(GString(L"relayed"));
    EXPECT_STREQ(firstText(b1->value), L"relayed");
    EXPECT_EQ(b2->value.getCount(), 0);
}

TEST(GvProtoTest, IsErrorsAreReportedAndTheInstanceStillExpands)
{
    struct Case {
        const char* body;
        const wchar_t* message;
        int32_t level;
    };
    const Case cases[] = {
        {"MetadataString { value IS nothing }", L"value IS nothing ,no such Event in PROTO interface",
         kGvLevelSyntax},
        {"MetadataString { value IS number }", L"value IS number ,type mismatch ", kGvLevelIsTypeMismatch},
        {"MetadataString { set_value IS nothing }", L"value IS nothing ,no such Event in PROTO interface",
         kGvLevelSyntax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        World world(std::string("PROTO P [ field SFInt32 number 1 ] { ") + c.body + " } P { }");
        EXPECT_TRUE(world.ok);
        EXPECT_TRUE(world.reporter.saw(Level::Error, c.message));
        EXPECT_EQ(world.parser.lastLevel, c.level);
        GTraversal traversal;
        ASSERT_TRUE(world.instance(0)->expand(&traversal));
        EXPECT_EQ(world.instance(0)->expansion().getCount(), 1);
    }
}

TEST(GvProtoTest, IsOutsideAPrototypeNamesTheInterfaceAndTheNode)
{
    World world("");
    GvNodeHandle node(new GvMetadataString);
    world.parser.setInputString(L"IS label");
    EXPECT_TRUE(readIs(world.parser, node.get(), L"value", 3));
    EXPECT_TRUE(world.reporter.saw(Level::Error, L"IS label only allowed in PROTO definition \"MetadataString\""));
    EXPECT_FALSE(node->isDynamic());

    World field("MetadataString { value IS label }");
    EXPECT_TRUE(field.ok);
    EXPECT_TRUE(field.reporter.saw(Level::Error, L"value IS label only allowed in PROTO definition"));
}

TEST(GvProtoTest, DeclarationScopesAndTheWorldsProtoList)
{
    World world("PROTO Outer [ ] {\n"
                "  PROTO Inner [ ] { MetadataString { } }\n"
                "  DEF Hidden MetadataSet { value [ Inner { } Leaf { } ] }\n"
                "}\n"
                "PROTO Leaf [ ] { MetadataString { } }\n"
                "USE Hidden\n");
    EXPECT_TRUE(world.reporter.saw(Level::Error, L"Unknown node reference \"Hidden\""));
    // Leaf is declared after Outer's body was read.
    EXPECT_TRUE(world.reporter.saw(Level::Error, L"Unknown node class 'Leaf'"));
    ASSERT_EQ(world.record.protos.getCount(), 2);
    EXPECT_STREQ(world.record.protos.get1Value(0)->getName().text(), L"Outer");
    EXPECT_STREQ(world.record.protos.get1Value(1)->getName().text(), L"Leaf");
    EXPECT_EQ(world.proto(L"Inner"), nullptr);

    // A PROTO of the world is found from inside another PROTO's body; a DEF name of the world is not.
    World lookups("PROTO Leaf [ ] { MetadataString { } }\n"
                  "DEF Outside MetadataString { }\n"
                  "PROTO User [ ] { MetadataSet { value [ Leaf { } ] } USE Outside }\n");
    EXPECT_TRUE(lookups.reporter.saw(Level::Error, L"Unknown node reference \"Outside\""));
    GvProto* user = lookups.proto(L"User");
    ASSERT_NE(user, nullptr);
    auto* set = rtCast<GvMetadataSet>(user->body().get1Value(0));
    ASSERT_NE(set, nullptr);
    EXPECT_NE(rtCast<GvProtoInstance>(set->value.get1Value(0)), nullptr);
}

TEST(GvProtoTest, DeclarationErrors)
{
    struct Case {
        const char* text;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"PROTO [ ] { }", L"PROTO name expected"},
        {"PROTO P [ field SFInt32 x 1 bogus ] { }", L"Bad interface specifications for PROTO P"},
        {"PROTO P [ ] MetadataString { }", L"(PROTO P) Expected '{'; got 'M' "},
        {"PROTO P [ ] { MetadataString { } ]", L"(PROTO P) Expected '}'; got ']'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        World world(c.text);
        EXPECT_TRUE(world.reporter.saw(Level::Error, c.message));
        EXPECT_EQ(world.proto(L"P"), nullptr);
        EXPECT_EQ(world.record.protos.getCount(), 0);
    }
}

TEST(GvProtoTest, NodeDefaultsAndNodeFieldsOfInstances)
{
    World world("PROTO Holder [ field SFNode item MetadataString { name \"default\" }\n"
                "               field MFString tag \"t\" ] {\n"
                "  MetadataSet { metadata IS item value [ MetadataString { value IS tag } ] }\n"
                "}\n"
                "Holder { } Holder { item MetadataString { name \"given\" } }\n");
    ASSERT_TRUE(world.ok);
    EXPECT_TRUE(world.reporter.errors().empty());
    GTraversal traversal;
    ASSERT_TRUE(world.instance(0)->expand(&traversal));
    ASSERT_TRUE(world.instance(1)->expand(&traversal));
    auto* first = rtCast<GvMetadataSet>(world.instance(0)->expansion().get1Value(0));
    auto* second = rtCast<GvMetadataSet>(world.instance(1)->expansion().get1Value(0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(asString(first->metadata.getValue())->name.getValue().text(), L"default");
    EXPECT_STREQ(asString(second->metadata.getValue())->name.getValue().text(), L"given");
    EXPECT_STREQ(firstText(asString(first->value.get1Value(0))->value), L"t");
}

// A path traversal as the walkers keep one: an empty link per visited node, the instance's path hook for
// instances and the path walk of node fields for other nodes (7 when that has nothing to say). Each visit
// notes the link above it and its result.
class PathWalk : public GPathTraversal {
public:
    explicit PathWalk(int32_t level)
    {
        visitedMap = &visited;
        loadLevel[kLoadPrototypes] = level;
        pathTop = &root;
    }

    int32_t visit(GNode& node) override
    {
        auto& gvNode = static_cast<GvNode&>(node);
        GPathLink link;
        link.parent = pathTop;
        pathTop = &link;
        const size_t at = visits.size();
        visits.push_back({&gvNode, *link.parent, 0});
        int32_t result = 0;
        if (rtCast<GvProtoInstance>(&gvNode) != nullptr) {
            result = gvNode.doPath(*this);
        } else {
            result = gvNode.traverseChildrenPath(*this);
            result = result != 0 ? result : 7;
        }
        visits[at].result = result;
        pathTop = link.parent;
        return result;
    }

    struct Visit {
        GvNode* node;
        GPathLink above;
        int32_t result;
    };
    GPathLink root;
    PointerHashMap visited;
    std::vector<Visit> visits;
};

TEST(GvProtoTest, PathHookExpandsAboveLoadLevelOneAndRecordsEachExpansionIndex)
{
    World world("PROTO Pair [ field MFString first \"x\" ] {\n"
                "  MetadataString { value IS first } MetadataString { name \"second\" }\n"
                "}\n"
                "Pair { }\n");
    ASSERT_TRUE(world.ok);
    GvProtoInstance* pair = world.instance(0);
    ASSERT_NE(pair, nullptr);

    // Level 1 builds nothing: the unexpanded instance has nothing to walk.
    PathWalk low(1);
    EXPECT_EQ(pair->traverse(low), 0);
    EXPECT_FALSE(pair->isExpanded());
    EXPECT_EQ(low.visits.size(), 1u);

    PathWalk high(2);
    EXPECT_EQ(pair->traverse(high), 7);
    ASSERT_TRUE(pair->isExpanded());
    ASSERT_EQ(high.visits.size(), 3u);
    for (int32_t i = 0; i < 2; ++i) {
        const PathWalk::Visit& visit = high.visits[static_cast<size_t>(i) + 1];
        EXPECT_EQ(visit.node, pair->expansion().get1Value(i));
        EXPECT_EQ(visit.above.node, pair);
        EXPECT_EQ(visit.above.field, &pair->expansion());
        EXPECT_EQ(visit.above.index, i);
    }
    // The walker's own link is left as it was.
    EXPECT_EQ(high.root.node, nullptr);
    EXPECT_EQ(high.root.field, nullptr);
    EXPECT_EQ(high.root.index, -1);

    // Once built, the expansion is walked at any level; a stop request ends the walk before it.
    PathWalk again(1);
    EXPECT_EQ(pair->traverse(again), 7);
    EXPECT_EQ(again.visits.size(), 3u);
    PathWalk stopped(2);
    stopped.stop = 1;
    EXPECT_EQ(pair->traverse(stopped), 0);
    EXPECT_EQ(stopped.visits.size(), 1u);
}

TEST(GvProtoTest, PathHookWalksASharedInstanceOnceAndAnswersTwoAfterwards)
{
    World world("PROTO Leaf [ ] { MetadataString { } }\n"
                "DEF L Leaf { } MetadataSet { value [ USE L ] }\n");
    ASSERT_TRUE(world.ok);
    ASSERT_EQ(world.nodes.getCount(), 2);
    GvProtoInstance* leaf = world.instance(0);
    GvNode* set = world.nodes.get1Value(1);
    ASSERT_NE(leaf, nullptr);

    PathWalk walk(2);
    EXPECT_EQ(leaf->traverse(walk), 7);
    EXPECT_EQ(set->traverse(walk), 2);
    ASSERT_EQ(walk.visits.size(), 4u);  // the instance, its body node, the set, the instance again
    EXPECT_EQ(walk.visits[3].node, leaf);
    EXPECT_EQ(walk.visits[3].result, 2);

    // Without a visited map every occurrence is walked.
    PathWalk unmapped(2);
    unmapped.visitedMap = nullptr;
    leaf->traverse(unmapped);
    EXPECT_EQ(set->traverse(unmapped), 7);
    EXPECT_EQ(unmapped.visits.size(), 5u);

    // Refused at the depth limit, the instance is not taken as visited: a shallower visit walks it.
    PathWalk limited(2);
    limited.maxDepth = 0;  // the instance itself is reached, its expansion would be too deep
    EXPECT_EQ(leaf->traverse(limited), -1);
    limited.maxDepth = GTraversal::kDefaultMaxDepth;
    EXPECT_EQ(leaf->traverse(limited), 7);
    EXPECT_EQ(limited.visits.size(), 3u);
}

TEST(GvProtoTest, PathHookStopsAtAnInstanceOnItsOwnPath)
{
    World world("PROTO Wrap [ field MFNode kids [ ] ] { MetadataSet { value IS kids } }\n"
                "Wrap { }\n");
    ASSERT_TRUE(world.ok);
    GvProtoInstance* wrap = world.instance(0);
    ASSERT_NE(wrap, nullptr);
    auto* kids = static_cast<GvMFNode*>(wrap->getField(0));
    kids->append(wrap);

    // Already visited too, but on the path first: a loop, not a shared node.
    PathWalk walk(2);
    EXPECT_EQ(wrap->traverse(walk), -1);
    ASSERT_EQ(walk.visits.size(), 3u);
    EXPECT_EQ(walk.visits[2].node, wrap);
    EXPECT_EQ(walk.visits[2].result, -1);
    EXPECT_EQ(walk.visits[2].above.node, wrap->expansion().get1Value(0));  // the link of the set's field walk
    EXPECT_EQ(walk.visits[1].above.node, wrap);

    // Break the loop so that both go.
    wrap->disposeChildren();
    kids->removeAll();
}

// Prototypes P0 to P<count - 1>, each holding an instance of the one before with its field mapped (so that
// every level is copied per instance), and one instance of the last.
std::string nestedPrototypes(int count)
{
    std::string text = "PROTO P0 [ field SFString s \"\" ] { MetadataString { name IS s } }\n";
    for (int k = 1; k < count; ++k)
        text += "PROTO P" + std::to_string(k) + " [ field SFString s \"\" ] { P" + std::to_string(k - 1) +
                " { s IS s } }\n";
    return text + "P" + std::to_string(count - 1) + " { s \"deep\" }\n";
}

TEST(GvProtoTest, NestedExpansionsStopAtTheDepthBoundWithAMessage)
{
    struct Case {
        int levels;
        bool refused;
    };
    const Case cases[] = {{GvProtoInstance::kMaxExpansionDepth, false}, {GvProtoInstance::kMaxExpansionDepth + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        World w(nestedPrototypes(c.levels));
        ASSERT_TRUE(w.ok) << w.reporter.all();
        RecordingBrowserServices browser;
        browser.reporter = &w.reporter;
        GTraversal traversal;
        traversal.browser = &browser;
        EXPECT_EQ(fieldtest::expandAll(w.nodes, traversal), c.levels - (c.refused ? 1 : 0));

        // The innermost instance expands to the mapped value, or is left empty when it is one too deep.
        GvNode* node = w.instance(0);
        int depth = 0;
        for (auto* instance = rtCast<GvProtoInstance>(node); instance != nullptr && instance->expansion().getCount() > 0;
             instance = rtCast<GvProtoInstance>(node)) {
            node = instance->expansion().get1Value(0);
            ++depth;
        }
        if (c.refused) {
            EXPECT_EQ(depth, GvProtoInstance::kMaxExpansionDepth);
            ASSERT_EQ(w.reporter.count(Level::Error, L"nested more than 100 expansions deep"), 1u) << w.reporter.all();
            EXPECT_NE(w.reporter.errors()[0].find(L"PROTO P0 of line 2"), std::wstring::npos) << w.reporter.all();
        } else {
            ASSERT_NE(asString(node), nullptr);
            EXPECT_STREQ(asString(node)->name.getValue().text(), L"deep");
            EXPECT_TRUE(w.reporter.errors().empty()) << w.reporter.all();
        }
    }
}

// Levels of PROTOs, each a Transform with ten instances of the level below: 10^(levels-1) leaves.
std::string tenfoldPrototypes(int levels)
{
    std::string text = "PROTO L1 [ field SFVec3f t 0 0 0 ] { Transform { translation IS t } }\n";
    for (int k = 2; k <= levels; ++k) {
        text += "PROTO L" + std::to_string(k) + " [ field SFVec3f t 0 0 0 ] { Transform { translation IS t children [";
        for (int i = 0; i < 10; ++i)
            text += " L" + std::to_string(k - 1) + " { t " + std::to_string(i) + " 0 0 }";
        text += " ] } }\n";
    }
    return text + "L" + std::to_string(levels) + " { }\n";
}

TEST(GvProtoTest, ExpansionsAreChargedToTheWorldsBudgetAndRefusedWholePastIt)
{
    const int32_t instances = 1 + 10 + 100 + 1000;
    World whole(tenfoldPrototypes(4));
    ASSERT_TRUE(whole.ok) << whole.reporter.all();
    GvMemoryBudget& budget = whole.parser.memoryBudget();
    const int64_t read = budget.charged();
    GTraversal traversal;
    traversal.setReporter(&whole.reporter);
    ASSERT_EQ(fieldtest::expandAll(whole.nodes, traversal), instances);
    const int64_t expanded = budget.charged() - read;
    // At least the copied Transform and the ten instances of every expansion but the leaves'.
    EXPECT_GT(expanded, int64_t{instances} * int64_t{sizeof(GvProtoInstance)});
    EXPECT_TRUE(whole.reporter.errors().empty()) << whole.reporter.all();
    // Dropping the expansions gives their charge back.
    whole.instance(0)->disposeChildren();
    EXPECT_EQ(budget.charged(), read);

    // With room for about half of them, expansions stop at the budget: one that would pass it is left
    // empty and not tried again, and the world says so once, naming the PROTO.
    World half(tenfoldPrototypes(4));
    ASSERT_TRUE(half.ok) << half.reporter.all();
    traversal.setReporter(&half.reporter);
    GvMemoryBudget& halfBudget = half.parser.memoryBudget();
    halfBudget.setLimit(halfBudget.charged() + expanded / 2);
    const int32_t made = fieldtest::expandAll(half.nodes, traversal);
    EXPECT_GT(made, 0);
    EXPECT_LT(made, instances);
    EXPECT_LE(halfBudget.charged(), halfBudget.limit());
    ASSERT_EQ(half.reporter.count(Level::Error, L"not expanded: the world exceeds the memory limit of"), 1u)
        << half.reporter.all();
    EXPECT_NE(half.reporter.errors()[0].find(L"PROTO L"), std::wstring::npos) << half.reporter.all();
    EXPECT_EQ(fieldtest::expandAll(half.nodes, traversal), 0);
    EXPECT_EQ(half.reporter.errors().size(), 1u) << half.reporter.all();
}

// A session that ends stops a large expansion: the instance is left empty, its copies' charge goes back
// and nothing is reported.
TEST(GvProtoTest, AnExpansionEndsAtTheBrowsersStopRequest)
{
    std::string body = "PROTO P [ field SFVec3f t 0 0 0 ] { Group { children [";
    for (int i = 0; i < 5000; ++i)
        body += " Transform { translation IS t }";
    body += " ] } }\nP { }\n";
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping);
        World world(body);
        ASSERT_TRUE(world.ok) << world.reporter.all();
        const int64_t read = world.parser.memoryBudget().charged();
        RecordingBrowserServices browser;
        browser.scriptStop.store(stopping);
        GTraversal traversal;
        traversal.browser = &browser;
        traversal.setReporter(&world.reporter);
        EXPECT_EQ(world.instance(0)->expand(&traversal), !stopping);
        EXPECT_EQ(world.instance(0)->expansion().getCount(), stopping ? 0 : 1);
        EXPECT_EQ(world.parser.memoryBudget().charged() == read, stopping);
        EXPECT_TRUE(world.reporter.errors().empty()) << world.reporter.all();
    }
}

}  // namespace
