/*
 * Checks how the metadata nodes and the abstract node bases lay out their field tables, which
 * children they accept, and how an appearance and a bounded object react to traversal and reset.
 * The table tests flatten each table into comparable values and match it whole. The child tests
 * pass a node through addChild and read fields, parents, reference counts and change flags to see
 * the effect.
 */
#include "nodes/core/GvMetadataBoolean.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/BBox.h"
#include "vrml/GTraversal.h"
#include "vrml/GvAbstractNodes.h"

// A concrete child node for the tests: takes its table from GvChildNode.
class GvMetadataTestChild : public GvChildNode {
    RT_DECLARE_TYPE(GvMetadataTestChild);
};
RT_DEFINE_TYPE(GvMetadataTestChild, GvChildNode)

class GvMetadataTestAppearance : public GvAppearanceNode {
    RT_DECLARE_TYPE(GvMetadataTestAppearance);
};
RT_DEFINE_TYPE(GvMetadataTestAppearance, GvAppearanceNode)

namespace {

std::array<float, 3> xyz(const GvSFVec3f& field)
{
    const Point3<float>& p = field.getValue();
    return {p.x, p.y, p.z};
}

// Value copy of a table entry. The defaulted == compares all four members, the type by address, so
// two entries match only if they point to the same RTTypeInfo object.
struct EntryView {
    std::wstring name;
    int32_t kind;
    uint32_t flags;
    const RTTypeInfo* type;
    friend bool operator==(const EntryView&, const EntryView&) = default;
};

// Reads the entries in index order, so comparing the result also checks the order of the fields. A
// node without a table gives an empty vector, because the null test comes before getNumFields in
// the loop condition.
std::vector<EntryView> entriesOf(const GvNode& node)
{
    std::vector<EntryView> entries;
    const GvFieldTable* table = node.getFieldTable();
    for (int32_t i = 0; table != nullptr && i < table->getNumFields(); ++i) {
        const GvFieldEntry* entry = table->getEntry(i);
        entries.push_back({entry->name.text(), entry->kind, entry->flags, entry->type});
    }
    return entries;
}

TEST(GvAbstractNodesTest, ChildNodeHasAnX3dMetadataField)
{
    GvNodeHandle node(new GvMetadataTestChild);
    EXPECT_EQ(entriesOf(*node), (std::vector<EntryView>{
                                    {L"metadata", GvFieldEntry::kExposedField, GvFieldEntry::kX3dField,
                                     &GvSFNode::rtTypeInfo}}));
    EXPECT_FALSE(node->hasFlag(GvNode::kGrouping));
    // The lookup must answer the address of this instance's own member, not of a shared or copied
    // field.
    EXPECT_EQ(node->getFieldByName(L"metadata"), &static_cast<GvMetadataTestChild&>(*node).metadata);
    EXPECT_TRUE(GvChildNode::classType().isAbstract());
}

TEST(GvAbstractNodesTest, ChildNodeTakesOnlyMetadataNodes)
{
    GvNodeHandle node(new GvMetadataTestChild);
    auto& child = static_cast<GvMetadataTestChild&>(*node);
    GvNodeHandle other(new GvMetadataTestChild);
    EXPECT_FALSE(child.addChild(other.get()));
    EXPECT_FALSE(child.addChild(nullptr));
    EXPECT_EQ(child.metadata.getValue(), nullptr);

    GvNodeHandle info(new GvMetadataString);
    // Cleared just before the call, so that the flag seen at the end comes from addChild.
    child.clearFlag(GvNode::kChanged);
    EXPECT_TRUE(child.addChild(info.get()));
    EXPECT_EQ(child.metadata.getValue(), info.get());
    // One reference belongs to the info handle, the other to the metadata field.
    EXPECT_EQ(info->refCount(), 2);
    EXPECT_TRUE(child.isChanged());
}

TEST(GvMetadataTest, EachClassHasItsFourFields)
{
    struct Case {
        GvNode* node;
        const RTTypeInfo* valueType;
    };
    // The handles own the nodes while the cases below borrow raw pointers, and the two arrays pair
    // up by index: nodes[3], the set, expects GvMFNode.
    GvNodeHandle nodes[] = {GvNodeHandle(new GvMetadataDouble), GvNodeHandle(new GvMetadataFloat),
                            GvNodeHandle(new GvMetadataInteger), GvNodeHandle(new GvMetadataSet),
                            GvNodeHandle(new GvMetadataString), GvNodeHandle(new GvMetadataBoolean)};
    const Case cases[] = {
        {nodes[0].get(), &GvMFDouble::rtTypeInfo}, {nodes[1].get(), &GvMFFloat::rtTypeInfo},
        {nodes[2].get(), &GvMFInt32::rtTypeInfo},  {nodes[3].get(), &GvMFNode::rtTypeInfo},
        {nodes[4].get(), &GvMFString::rtTypeInfo}, {nodes[5].get(), &GvMFBool::rtTypeInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.node->getType().name());
        const auto kExposed = GvFieldEntry::kExposedField;
        // Only the type of value differs between the six classes. The flags are 0 here, whereas
        // the test child's metadata entry carries kX3dField.
        EXPECT_EQ(entriesOf(*c.node), (std::vector<EntryView>{{L"metadata", kExposed, 0, &GvSFNode::rtTypeInfo},
                                                              {L"name", kExposed, 0, &GvSFString::rtTypeInfo},
                                                              {L"reference", kExposed, 0, &GvSFString::rtTypeInfo},
                                                              {L"value", kExposed, 0, c.valueType}}));
        EXPECT_EQ(static_cast<GvMField*>(c.node->getFieldByName(L"value"))->getCount(), 0);
        // A second instance reuses the table.
        GvNodeHandle again(c.node->newInstance());
        EXPECT_EQ(again->getFieldTable(), c.node->getFieldTable());
    }
}

TEST(GvMetadataTest, StringRefusesOtherNodesAndTakesMetadataAsItsOwn)
{
    GvNodeHandle text(new GvMetadataString);
    GvNodeHandle child(new GvMetadataTestChild);
    GvNodeHandle number(new GvMetadataFloat);
    auto& string = static_cast<GvMetadataString&>(*text);

    EXPECT_FALSE(string.addChild(child.get()));
    // The float node goes into metadata although the string node also has a value field, which
    // must stay empty.
    EXPECT_TRUE(string.addChild(number.get()));
    EXPECT_EQ(string.metadata.getValue(), number.get());
    EXPECT_EQ(number->getParents(), std::vector<GvNode*>{text.get()});
    EXPECT_EQ(string.value.getCount(), 0);
}

TEST(GvMetadataTest, SetCollectsEachNodeOnceAndTellsItsContainer)
{
    GvNodeHandle setNode(new GvMetadataSet);
    auto& set = static_cast<GvMetadataSet&>(*setNode);
    GvNodeHandle first(new GvMetadataString);
    GvNodeHandle second(new GvMetadataTestChild);

    EXPECT_FALSE(set.addChild(nullptr));
    EXPECT_TRUE(set.value.isDefault());

    set.clearFlag(GvNode::kChanged);
    EXPECT_TRUE(set.addChild(first.get()));
    EXPECT_TRUE(set.addChild(second.get()));
    // A duplicate is refused: the count stays 2 and first gains no further reference, leaving one
    // from its handle and one from the list.
    EXPECT_FALSE(set.addChild(first.get()));
    ASSERT_EQ(set.value.getCount(), 2);
    EXPECT_EQ(set.value.get1Value(0), first.get());
    EXPECT_EQ(set.value.get1Value(1), second.get());
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_FALSE(set.value.isDefault());
    EXPECT_TRUE(set.isChanged());
    // Any node goes into the set's list; its own metadata stays untouched.
    EXPECT_EQ(set.metadata.getValue(), nullptr);
}

TEST(GvAbstractNodesTest, AppearanceBecomesTheCurrentAppearanceOnce)
{
    GvNodeHandle node(new GvMetadataTestAppearance);
    auto& appearance = static_cast<GvAppearanceNode&>(*node);
    GTraversal traversal;
    // A nonzero start makes the reset to 0 visible. The later 3 must survive, since doGeneric and
    // doPath leave the value alone.
    traversal.appearanceApplied = 5;
    EXPECT_EQ(appearance.doRender(traversal), 0);
    EXPECT_EQ(traversal.currentAppearance, node.get());
    EXPECT_EQ(traversal.appearanceApplied, 0);

    traversal.appearanceApplied = 3;
    EXPECT_EQ(appearance.doGeneric(traversal), 0);
    EXPECT_EQ(appearance.doPath(traversal), 0);
    EXPECT_EQ(traversal.appearanceApplied, 3);
}

TEST(GvAbstractNodesTest, BoundedObjectResetKeepsTheBoxDefaultButPropagates)
{
    GvBoundedObject bounded;
    EXPECT_EQ(xyz(bounded.bboxSize), (std::array<float, 3>{-1.0f, -1.0f, -1.0f}));
    EXPECT_EQ(xyz(bounded.bboxCenter), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));

    // The centre is the midpoint on each axis and the size the difference: x gives (0 + 2) / 2 = 1
    // and 2 - 0 = 2, z gives (-4 + 0) / 2 = -2 and 0 - (-4) = 4.
    BBox box;
    box.minimum = {0.0f, 2.0f, -4.0f};
    box.maximum = {2.0f, 4.0f, 0.0f};
    bounded.setBBox(box);
    EXPECT_EQ(xyz(bounded.bboxCenter), (std::array<float, 3>{1.0f, 3.0f, -2.0f}));
    EXPECT_EQ(xyz(bounded.bboxSize), (std::array<float, 3>{2.0f, 2.0f, 4.0f}));
    EXPECT_FALSE(bounded.bboxSize.isDefault());

    // With the change flag cleared first, isChanged afterwards shows that the reset itself marks
    // the field, even though the field becomes default again.
    bounded.bboxSize.clearChanged();
    bounded.resetBBoxSize();
    EXPECT_EQ(xyz(bounded.bboxSize), (std::array<float, 3>{-1.0f, -1.0f, -1.0f}));
    EXPECT_TRUE(bounded.bboxSize.isDefault());
    EXPECT_TRUE(bounded.bboxSize.isChanged());
}

}  // namespace
