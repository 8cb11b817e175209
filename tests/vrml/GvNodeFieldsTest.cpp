#include "vrml/GvNodeFields.h"

#include <gtest/gtest.h>

#include <vector>

#include "vrml/GvMetadata.h"
#include "vrml/PointerHashMap.h"

namespace {

GvNode* newNode()
{
    return new GvMetadataString;
}

TEST(GvSFNodeTest, KeepsTheContainerInTheParentListAndCountsReferences)
{
    GvNodeHandle holder(new GvMetadataFloat);
    auto& field = static_cast<GvMetadataFloat&>(*holder).metadata;
    GvNodeHandle first(newNode());
    GvNodeHandle second(newNode());

    field.setValue(first.get());
    EXPECT_EQ(first->getParents(), std::vector<GvNode*>{holder.get()});
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_FALSE(field.isDefault());

    // Setting the held node again moves its parent link to the end, and the node survives.
    GvNodeHandle other(new GvMetadataFloat);
    static_cast<GvMetadataFloat&>(*other).metadata.setValue(first.get());
    field.setValue(first.get());
    EXPECT_EQ(first->getParents(), (std::vector<GvNode*>{other.get(), holder.get()}));

    field.setValue(second.get());
    EXPECT_EQ(first->getParents(), std::vector<GvNode*>{other.get()});
    EXPECT_EQ(first->refCount(), 2);

    GString text;
    EXPECT_FALSE(field.toText(text));
    EXPECT_STREQ(text.text(), L"MetadataString{ }");
    field.setValue(nullptr);
    EXPECT_TRUE(field.toText(text));
    EXPECT_STREQ(text.text(), L"NULL");
    EXPECT_TRUE(second->getParents().empty());
}

TEST(GvSFNodeTest, FieldWithoutContainerChangesNoParentList)
{
    GvNodeHandle node(newNode());
    {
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
    GvNodeHandle a(newNode()), b(newNode()), c(newNode());
    a->setName(L"A");
    c->setName(L"C");

    EXPECT_TRUE(list.addUnique(a.get()));
    EXPECT_TRUE(list.addUnique(b.get()));
    EXPECT_FALSE(list.addUnique(a.get()));
    EXPECT_FALSE(list.addUnique(nullptr));
    EXPECT_TRUE(list.prepend(c.get()));
    EXPECT_EQ(list.indexOf(c.get()), 0);
    EXPECT_EQ(list.get1Value(3), nullptr);
    EXPECT_EQ(list.findByName(GAtom(L"A")), a.get());

    GvMFString names;
    EXPECT_EQ(list.collectNames(names), 2);
    EXPECT_STREQ(names[0].text(), L"C");
    EXPECT_STREQ(names[1].text(), L"A");

    EXPECT_TRUE(list.removeAtFast(0));
    EXPECT_EQ(list.get1Value(0), b.get());
    EXPECT_FALSE(list.removeAt(2));
    EXPECT_TRUE(list.remove(a.get()));
    EXPECT_EQ(a->refCount(), 1);
    list.removeAll();
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(b->refCount(), 1);
}

TEST(GvMFNodeTest, RemoveUnreferencedDropsNodesHeldOnlyByTheList)
{
    GvMFNode list;
    GvNodeHandle kept(newNode());
    list.append(newNode());
    list.append(kept.get());
    list.append(nullptr);
    list.append(newNode());
    EXPECT_EQ(list.removeUnreferenced(), 3);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.get1Value(0), kept.get());
}

TEST(GvMFNodeTest, AppendRequestsRoomByTheListRule)
{
    EXPECT_EQ(GvMFNode::appendRequest(4, 4), 12);
    EXPECT_EQ(GvMFNode::appendRequest(200, 200), 328);
    EXPECT_EQ(GvMFNode::appendRequest(0, 0), 1);
}

TEST(GvMFNodeTest, EmptyListTextMarksDefault)
{
    GvMFNode list;
    list.append(newNode());
    list.clearChanged();
    EXPECT_TRUE(list.fromText(L"[]"));
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_TRUE(list.isDefault());
    EXPECT_TRUE(list.isChanged());
}

TEST(GvMFNodeTest, DynamicWhenAnyHeldNodeIs)
{
    GvMFNode list;
    GvNodeHandle still(newNode()), moving(newNode());
    list.append(still.get());
    PointerHashMap visited;
    EXPECT_FALSE(list.checkDynamic(visited));
    moving->setFlag(GvNode::kDynamic);
    list.append(moving.get());
    PointerHashMap again;
    EXPECT_TRUE(list.checkDynamic(again));
}

}  // namespace
