/*
 * Exercises the fields that hold one node or a list of nodes, mostly by watching reference counts
 * and order. A field takes a reference on each node it holds, and a field that sits in a container
 * node also enters that container in the held node's parent list. The tests set, move and remove
 * nodes directly, through text and through the COM-style object calls, then check that each
 * reference taken is given back. Tests that read nodes from text need the factories first, which
 * is why they begin with factoriesReady.
 */
#include "vrml/GvNodeFields.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/environment/GvProximitySensor.h"
#include "nodes/environment/GvVisibilitySensor.h"
#include "nodes/lighting/GvLightNode.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/PointerHashMap.h"

namespace {

// The node comes back with no reference held. The caller must put it in a handle or a field, which
// then owns it.
GvNode* makeNode()
{
    return new GvMetadataString;
}

// Adds only a type of its own to GvLightNode; deriving from that class is enough for the lists to
// treat it as a light.
class GvFieldsTestLight : public GvLightNode {
    RT_DECLARE_TYPE(GvFieldsTestLight);

    GvFieldsTestLight() = default;
};

RT_DEFINE_TYPE(GvFieldsTestLight, GvLightNode)

// Reads "ROUTE a TO b" as the one statement it knows.
class RouteCountingParser : public GvTextParser {
public:
    explicit RouteCountingParser(const wchar_t* text)
    {
        setInputString(text);
        // The texts start directly with a list and have no header line, so the header is marked as
        // read by hand.
        headerRead = 1;
    }

    // Returns -1 for a keyword it does not handle, 0 when the statement breaks off, and 1 when it
    // was read.
    int32_t readBodyStatement(GAtom keyword) override
    {
        if (keyword != GAtom(L"ROUTE"))
            return -1;
        // The word TO is read as an identifier too: "ROUTE a TO b" puts a in from, TO in to and b
        // in target.
        GAtom from, to, target;
        if (!readIdentifier(from) || !readIdentifier(to) || !readIdentifier(target))
            return 0;
        ++routes;
        return 1;
    }

    int routes = 0;
};

TEST(GvSFNodeTest, KeepsTheContainerInTheParentListAndCountsReferences)
{
    GvNodeHandle holder(new GvMetadataFloat);
    // The field is a member of a real node, so it has a container to enter in parent lists; a
    // free-standing field has none.
    auto& field = static_cast<GvMetadataFloat&>(*holder).metadata;
    GvNodeHandle first(makeNode());
    GvNodeHandle second(makeNode());

    field.setValue(first.get());
    EXPECT_EQ(first->getParents(), std::vector<GvNode*>{holder.get()});
    // One reference belongs to the handle and one to the field.
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_FALSE(field.isDefault());

    // Setting the held node again moves its parent link to the end, and the node survives.
    GvNodeHandle other(new GvMetadataFloat);
    // The parents are now holder, then other. Setting the same node through field again takes
    // holder out and appends it, which gives other, then holder.
    static_cast<GvMetadataFloat&>(*other).metadata.setValue(first.get());
    field.setValue(first.get());
    EXPECT_EQ(first->getParents(), (std::vector<GvNode*>{other.get(), holder.get()}));

    field.setValue(second.get());
    EXPECT_EQ(first->getParents(), std::vector<GvNode*>{other.get()});
    // The handle and the field of other still hold the node; only the reference of the first field
    // is gone.
    EXPECT_EQ(first->refCount(), 2);

    GString text;
    // The result tells default from non-default text: false while a node is held, true for NULL.
    EXPECT_FALSE(field.toText(text));
    EXPECT_STREQ(text.text(), L"MetadataString{ }");
    field.setValue(nullptr);
    EXPECT_TRUE(field.toText(text));
    EXPECT_STREQ(text.text(), L"NULL");
    EXPECT_TRUE(second->getParents().empty());
}

TEST(GvSFNodeTest, FieldWithoutContainerChangesNoParentList)
{
    GvNodeHandle node(makeNode());
    {
        // Without a container there is no parent to record, but the reference is still counted and
        // is given back when the field is destroyed.
        GvSFNode field;
        field.setValue(node.get());
        EXPECT_TRUE(node->getParents().empty());
        EXPECT_EQ(node->refCount(), 2);
    }
    EXPECT_EQ(node->refCount(), 1);
}

TEST(GvMFNodeTest, ListOperationsKeepReferencesAndOrder)
{
    GvMFNode list;
    GvNodeHandle a(makeNode()), b(makeNode()), c(makeNode());
    a->setName(L"A");
    c->setName(L"C");

    EXPECT_TRUE(list.addUnique(a.get()));
    EXPECT_TRUE(list.addUnique(b.get()));
    EXPECT_FALSE(list.addUnique(a.get()));
    EXPECT_FALSE(list.addUnique(nullptr));
    // The list is now C, A and the unnamed node, so an index of 3 is past the end and reads as
    // null.
    EXPECT_TRUE(list.prepend(c.get()));
    EXPECT_EQ(list.indexOf(c.get()), 0);
    EXPECT_EQ(list.get1Value(3), nullptr);
    EXPECT_EQ(list.findByName(GAtom(L"A")), a.get());

    GvMFString names;
    // Nodes without a name are skipped, so three entries give two names, in list order.
    EXPECT_EQ(list.collectNames(names), 2);
    EXPECT_STREQ(names[0].text(), L"C");
    EXPECT_STREQ(names[1].text(), L"A");

    // The fast removal fills the gap with the last entry instead of shifting the rest: C, A, b
    // becomes b, A. Use it only where order does not matter.
    EXPECT_TRUE(list.removeAtFast(0));
    EXPECT_EQ(list.get1Value(0), b.get());
    EXPECT_FALSE(list.removeAt(2));
    EXPECT_TRUE(list.remove(a.get()));
    EXPECT_EQ(a->refCount(), 1);
    list.removeAll();
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(b->refCount(), 1);
}

TEST(GvMFNodeTest, AddUniqueOnALongListFollowsEveryChange)
{
    // Long enough for the list to answer from its index of held nodes.
    std::vector<GvNodeHandle> nodes;
    for (int i = 0; i < 300; ++i)
        nodes.emplace_back(makeNode());
    GvMFNode list;
    for (const GvNodeHandle& node : nodes)
        EXPECT_TRUE(list.addUnique(node.get()));
    for (const GvNodeHandle& node : nodes)
        EXPECT_FALSE(list.addUnique(node.get()));
    ASSERT_EQ(list.getCount(), 300);

    // Takes out every third node, 100 of the 300. The list then starts with nodes 1, 2, 4, 5, so
    // slot 1 holds node 2 until the next call replaces it.
    GvMFNode others;
    for (int i = 0; i < 300; i += 3)
        others.append(nodes[size_t(i)].get());
    list.removeNodes(others);
    EXPECT_TRUE(list.set1Value(1, nodes[0].get()));  // slot 1 held nodes[2]
    EXPECT_TRUE(list.removeAtFast(0));
    // 199 entries are left at this point, so this cuts 49 off the end; the dropped nodes must
    // count as not held any more.
    list.setCount(150);
    // Finds the held nodes by a plain scan of the list, as an independent answer to compare with
    // what addUnique decides.
    std::vector<bool> held(nodes.size());
    for (int32_t i = 0; i < list.getCount(); ++i) {
        for (size_t k = 0; k < nodes.size(); ++k)
            held[k] = held[k] || nodes[k].get() == list.get1Value(i);
    }
    for (size_t k = 0; k < nodes.size(); ++k)
        EXPECT_EQ(list.addUnique(nodes[k].get()), !held[k]) << k;
    for (size_t k = 0; k < nodes.size(); ++k)
        EXPECT_EQ(list.indexOf(nodes[k].get()) >= 0, true) << k;

    GvMFNode added;
    // The second call finds every node already present, so the count stays at 300 instead of
    // doubling.
    added.addNodes(list);
    added.addNodes(list);
    EXPECT_EQ(added.getCount(), 300);
}

TEST(GvMFNodeTest, RemoveUnreferencedDropsNodesHeldOnlyByTheList)
{
    GvMFNode list;
    GvNodeHandle kept(makeNode());
    list.append(makeNode());
    list.append(kept.get());
    list.append(nullptr);
    list.append(makeNode());
    // Three entries go: the two nodes whose only reference is the list's, and the null entry. The
    // kept node has a second reference in its handle.
    EXPECT_EQ(list.removeUnreferenced(), 3);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.get1Value(0), kept.get());
}

TEST(GvMFNodeTest, AppendRequestsRoomByTheListRule)
{
    // The extra room is not a fixed share: 4 asks for 8 more, 200 for 128 more, and an empty list
    // for a single slot.
    EXPECT_EQ(GvMFNode::appendRequest(4, 4), 12);
    EXPECT_EQ(GvMFNode::appendRequest(200, 200), 328);
    EXPECT_EQ(GvMFNode::appendRequest(0, 0), 1);
}

TEST(GvMFNodeTest, EmptyListTextMarksDefault)
{
    GvMFNode list;
    list.append(makeNode());
    // Resets the mark left by append, so the changed state checked below can only come from
    // fromText.
    list.clearChanged();
    EXPECT_TRUE(list.fromText(L"[]"));
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_TRUE(list.isDefault());
    EXPECT_TRUE(list.isChanged());
}

TEST(GvMFNodeTest, DynamicWhenAnyHeldNodeIs)
{
    GvMFNode list;
    GvNodeHandle still(makeNode()), moving(makeNode());
    list.append(still.get());
    // Each walk gets its own map of visited nodes, so nothing recorded by the first walk can
    // affect the second.
    PointerHashMap visited;
    EXPECT_FALSE(list.checkDynamic(visited));
    moving->setFlag(GvNode::kDynamic);
    list.append(moving.get());
    PointerHashMap again;
    EXPECT_TRUE(list.checkDynamic(again));
}

TEST(GvMFNodeTest, LightsGoFirstWhenAdded)
{
    GvNodeHandle light(new GvFieldsTestLight), other(new GvFieldsTestLight), shape(makeNode());
    GvMFNode list;
    EXPECT_TRUE(list.addUnique(light.get()));
    EXPECT_EQ(list.get1Value(0), light.get());

    GvMFNode mixed;
    // Each light added goes in front of everything, so lights end up in reverse order of adding:
    // shape, then light, shape, then other, light, shape.
    mixed.addUnique(shape.get());
    mixed.addUnique(light.get());
    mixed.addUnique(other.get());
    EXPECT_EQ(mixed.get1Value(0), other.get());
    EXPECT_EQ(mixed.get1Value(1), light.get());
    EXPECT_EQ(mixed.get1Value(2), shape.get());
}

TEST(GvMFNodeTest, MoveLightsAndSensorsToFront)
{
    // L and M lights, P proximity, V visibility sensor, S and T other nodes, 0 an empty element.
    std::map<wchar_t, GvNodeHandle> nodes;
    nodes[L'L'] = GvNodeHandle(new GvFieldsTestLight);
    nodes[L'M'] = GvNodeHandle(new GvFieldsTestLight);
    nodes[L'P'] = GvNodeHandle(new GvProximitySensor);
    nodes[L'V'] = GvNodeHandle(new GvVisibilitySensor);
    nodes[L'S'] = GvNodeHandle(makeNode());
    nodes[L'T'] = GvNodeHandle(makeNode());
    // Turns a list back into letters by finding each entry among the named nodes; an entry that
    // matches none stays 0.
    auto letters = [&](const GvMFNode& list) {
        std::wstring text;
        for (int32_t i = 0; i < list.getCount(); ++i) {
            wchar_t letter = L'0';
            for (const auto& [key, node] : nodes) {
                if (node.get() == list.get1Value(i))
                    letter = key;
            }
            text.push_back(letter);
        }
        return text;
    };
    struct Case {
        const wchar_t* before;
        const wchar_t* after;
        bool moved;
    };
    // Each light or sensor behind the first slot moves to the front in turn: LMSP becomes MLSP,
    // then PMLS. The other entries, empty ones included, keep their order, and the result is true
    // only if something moved.
    const Case cases[] = {
        {L"LMSP", L"PMLS", true},  // a light second behind a leading light still moves in front of it
        {L"SL", L"LS", true},
        {L"LS", L"LS", false},
        {L"S0VT", L"VS0T", true},
        {L"ST", L"ST", false},
    };
    for (const Case& c : cases) {
        GvMFNode list;
        for (const wchar_t* p = c.before; *p != 0; ++p)
            list.append(*p == L'0' ? nullptr : nodes[*p].get());
        EXPECT_EQ(list.moveLightsAndSensorsToFront(), c.moved) << c.before;
        EXPECT_EQ(letters(list), c.after) << c.before;
    }
    // The case lists are gone by now, so a count other than 1 would mean that a move took or
    // dropped a reference.
    EXPECT_EQ(nodes[L'L']->refCount(), 1);
}

TEST(GvMFNodeTest, ReadsStatementsBetweenNodes)
{
    ASSERT_TRUE(fieldtest::factoriesReady());
    // Statements may stand between elements and add no entry themselves, the comma is optional,
    // and NULL counts as an element. Two nodes and one NULL make three.
    RouteCountingParser parser(L"[ DEF A MetadataString {} ROUTE a TO b DEF B MetadataString {}, ROUTE c TO d NULL ]");
    GvMFNode list;
    EXPECT_TRUE(list.readValue(parser));
    EXPECT_EQ(parser.routes, 2);
    ASSERT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.get1Value(1)->getName(), GAtom(L"B"));
    EXPECT_EQ(list.get1Value(2), nullptr);

    // The statement ends before its second identifier, so readBodyStatement returns 0 and reading
    // the whole list fails.
    RouteCountingParser broken(L"[ DEF A MetadataString {} ROUTE a ]");
    GvMFNode failed;
    EXPECT_FALSE(failed.readValue(broken));
}

TEST(GvMFNodeTest, DroppedElementLeavesNoNameBehind)
{
    ASSERT_TRUE(fieldtest::factoriesReady());
    GvTextParser parser;
    // The middle node names a field but gives no value. Only that element is dropped: reading goes
    // on with C and succeeds, and the name Bad must not remain in the name space.
    parser.setInputString(L"[ DEF A MetadataString {} DEF Bad MetadataString { name } DEF C MetadataString {} ]");
    parser.headerRead = 1;
    parser.reporter = nullptr;
    GvMFNode list;
    EXPECT_TRUE(list.readValue(parser));
    EXPECT_EQ(parser.nameSpace->findNode(GAtom(L"Bad")), nullptr);
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.get1Value(0)->getName(), GAtom(L"A"));
    EXPECT_EQ(list.get1Value(1)->getName(), GAtom(L"C"));
}

TEST(GvSFNodeTest, TextFormsAndReading)
{
    ASSERT_TRUE(fieldtest::factoriesReady());
    GvNodeHandle holder(new GvMetadataFloat);
    auto& field = static_cast<GvMetadataFloat&>(*holder).metadata;
    EXPECT_TRUE(field.fromText(L"MetadataString {}"));
    ASSERT_NE(field.getValue(), nullptr);
    EXPECT_EQ(field.getValue()->getParents(), std::vector<GvNode*>{holder.get()});
    // Clears the mark set by the first read, so the change seen below comes from reading NULL.
    field.clearChanged();
    EXPECT_TRUE(field.fromText(L"NULL"));
    EXPECT_EQ(field.getValue(), nullptr);
    EXPECT_TRUE(field.isChanged());

    GvMFNode list;
    EXPECT_TRUE(list.fromText(L"[ MetadataString {} MetadataString {} ]"));
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_FALSE(list.isDefault());
    GString text;
    EXPECT_FALSE(list.elementToText(text, 0));
    EXPECT_STREQ(text.text(), L"MetadataString{ }");
    EXPECT_FALSE(list.elementFromText(L"A", 0));
}

TEST(GvSFNodeTest, AutomationGoesThroughTheNodeInterface)
{
    GvNodeHandle node(makeNode());
    GvSFNode field;
    EXPECT_EQ(field.setValueFromObject(node.get()), S_OK);
    EXPECT_EQ(field.getValue(), node.get());
    Node* out = nullptr;
    EXPECT_EQ(field.getValueAsObject(&out), S_OK);
    EXPECT_EQ(out, static_cast<Node*>(node.get()));
    // Three references: the handle, the field and the one handed out with the pointer, which the
    // caller has to release.
    EXPECT_EQ(node->refCount(), 3);
    out->Release();
    EXPECT_EQ(field.setValueFromObject(nullptr), S_OK);
    EXPECT_EQ(field.getValue(), nullptr);
    EXPECT_EQ(field.getValueAsObject(&out), S_OK);
    EXPECT_EQ(out, nullptr);
}

TEST(GvMFNodeTest, AutomationFillsAndGrows)
{
    GvNodeHandle a(makeNode()), b(makeNode());
    GvMFNode list;
    IDispatch* in[2] = {a.get(), nullptr};
    EXPECT_EQ(list.setValueFromObjects(2, in), S_OK);
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_TRUE(list.isChanged());
    // Writing to index 3 of a two-entry list grows it to four. A negative index, tried next, also
    // returns S_OK but leaves the count as it was.
    EXPECT_EQ(list.set1ValueFromObject(3, b.get()), S_OK);
    EXPECT_EQ(list.getCount(), 4);
    EXPECT_EQ(list.get1Value(3), b.get());
    EXPECT_EQ(list.set1ValueFromObject(-1, b.get()), S_OK);
    EXPECT_EQ(list.getCount(), 4);
    // Index 2 twice, because the entry behind it moves down after the first removal. The list is
    // back to a and null.
    list.removeAt(2);
    list.removeAt(2);

    // The slots are filled with a pointer that is not null, so the check can tell that the call
    // clears the three slots beyond the list's two entries.
    IDispatch* out[5];
    for (IDispatch*& o : out)
        o = b.get();
    EXPECT_EQ(list.getValueAsObjects(5, out), S_OK);
    EXPECT_EQ(out[0], static_cast<IDispatch*>(a.get()));
    EXPECT_EQ(out[1], nullptr);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(out[i], nullptr) << i;
    out[0]->Release();

    Node* one = nullptr;
    // Reading past the end is reported as S_FALSE, not as an error code.
    EXPECT_EQ(list.get1ValueAsObject(2, &one), S_FALSE);
    EXPECT_EQ(list.get1ValueAsObject(0, &one), S_OK);
    EXPECT_EQ(one, static_cast<Node*>(a.get()));
    one->Release();
    int32_t size = 0;
    EXPECT_EQ(list.getSize(&size), S_OK);
    EXPECT_EQ(size, 2);
    // Only the handle and the list hold the node, which shows that each pointer handed out above
    // carried one reference and was released.
    EXPECT_EQ(a->refCount(), 2);

    // A null array empties the list whatever count is passed, and the list gives up its reference.
    EXPECT_EQ(list.setValueFromObjects(3, nullptr), S_OK);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(a->refCount(), 1);
}

}  // namespace

namespace {

TEST(GvMFNodeTest, RemoveLastTakesTheLastEqualEntry)
{
    GvNodeHandle a(new GvMetadataString), b(new GvMetadataString), c(new GvMetadataString);
    GvMFNode list;
    for (GvNode* node : {a.get(), b.get(), a.get()})
        list.append(node);
    EXPECT_FALSE(list.removeLast(c.get()));
    EXPECT_FALSE(list.removeLast(nullptr));
    // Searching from the end turns a, b, a into a, b; removing the first match would have left b,
    // a. The first entry's reference stays, so the count is 2 with the handle.
    EXPECT_TRUE(list.removeLast(a.get()));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.get1Value(0), a.get());
    EXPECT_EQ(list.get1Value(1), b.get());
    EXPECT_EQ(a->refCount(), 2);
}

}  // namespace
