/*
 * Checks, without drawing anything, the nodes that supply colours, coordinates, normals and
 * texture coordinates to geometry. Covered are the factory flags that make a type known, the order
 * and marks in the field table, the raw float array handed to drawing, the bounding box, and which
 * children a node accepts. Nodes are put into a GvNodeHandle as soon as they are made and are then
 * reached through a static_cast to the concrete class. Every test builds its own nodes, so no
 * state passes from one to another.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "core/EngineClasses.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "nodes/texturing/GvTextureCoordinate3D.h"
#include "nodes/texturing/GvTextureCoordinate4D.h"
#include "traversal/GBBoxTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFactory.h"

namespace {

// Looks the name up by position, so a test using it pins the declaration order and not just the
// presence of a field. The index is not checked here and must lie within the table.
std::wstring fieldName(const GvNode& node, int32_t index)
{
    return node.getFieldTable()->getEntry(index)->name.text();
}

// Masks a single bit, so other flags on the same entry do not change the answer.
bool isX3dOnly(const GvNode& node, int32_t index)
{
    return (node.getFieldTable()->getEntry(index)->flags & GvFieldEntry::kX3dField) != 0;
}

TEST(PropertyNodes, FactoriesCreateEachTypeUnderItsGate)
{
    using namespace GvNodeFactoryFlags;
    // All three factories get the same class tables, so a difference in what they know can only
    // come from the flags.
    GTelvoraNodeFactory plain(0, engineClassTables());
    GTelvoraNodeFactory x3d(kX3d, engineClassTables());
    GTelvoraNodeFactory extended(kExtended, engineClassTables());
    struct Case {
        const wchar_t* name;
        bool inPlain;
        bool inX3d;
        bool inExtended;
    };
    // ColorRGBA and MultiTextureCoordinate need kExtended, and kX3d alone is not enough for them.
    // The 3D and 4D coordinates are known under either flag, and the first four types need none.
    const Case cases[] = {
        {L"Color", true, true, true},
        {L"Coordinate", true, true, true},
        {L"Normal", true, true, true},
        {L"TextureCoordinate", true, true, true},
        {L"ColorRGBA", false, false, true},
        {L"MultiTextureCoordinate", false, false, true},
        {L"TextureCoordinate3D", false, true, true},
        {L"TextureCoordinate4D", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
        EXPECT_EQ(plain.knows(GAtom(c.name)), c.inPlain);
        EXPECT_EQ(x3d.knows(GAtom(c.name)), c.inX3d);
        EXPECT_EQ(extended.knows(GAtom(c.name)), c.inExtended);
    }
    // knows() only answers yes or no. Creating the node and casting it at run time shows that the
    // name also leads to the right class.
    GvNodeHandle color(plain.create(GAtom(L"Color")));
    EXPECT_NE(rtCast<GvColor>(color.get()), nullptr);
}

TEST(PropertyNodes, FieldOrderAndX3dMarks)
{
    GvNodeHandle color(new GvColor);
    EXPECT_EQ(fieldName(*color, 0), L"color");
    EXPECT_FALSE(isX3dOnly(*color, 0));
    EXPECT_EQ(fieldName(*color, 1), L"metadata");
    EXPECT_TRUE(isX3dOnly(*color, 1));
    EXPECT_EQ(color->getFieldTable()->nodeTag, 17);
    EXPECT_TRUE(color->hasFlag(GvNode::kGrouping));

    // The 3D and 4D coordinates declare metadata first, and as a VRML97 field.
    GvNodeHandle t3(new GvTextureCoordinate3D);
    EXPECT_EQ(fieldName(*t3, 0), L"metadata");
    EXPECT_FALSE(isX3dOnly(*t3, 0));
    EXPECT_EQ(fieldName(*t3, 1), L"point");

    GvNodeHandle multi(new GvMultiTextureCoordinate);
    EXPECT_FALSE(multi->hasFlag(GvNode::kGrouping));
    EXPECT_EQ(fieldName(*multi, 0), L"coord");
}

TEST(PropertyNodes, VertexArraysReportCountComponentsAndStride)
{
    GvNodeHandle coordHold(new GvCoordinate);
    auto& coord = static_cast<GvCoordinate&>(*coordHold);
    int32_t count = -1;
    int32_t components = 0;
    int32_t stride = 0;
    const float* data = nullptr;
    // With no points the call returns false but still writes count. It starts at -1, so the 0
    // checked next must have come from the call.
    EXPECT_FALSE(coord.getVertexArray(count, components, stride, data));
    EXPECT_EQ(count, 0);

    const Point3<float> points[] = {{1, 2, 3}, {4, 5, 6}};
    coord.point.setValues(2, points);
    // ASSERT rather than EXPECT, because data is read below and could still be null after a
    // failure.
    ASSERT_TRUE(coord.getVertexArray(count, components, stride, data));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(components, 3);
    // The stride is in bytes: three floats of 4 bytes make 12. The points are packed without gaps,
    // so data[3] is the x of the second point.
    EXPECT_EQ(stride, 12);
    EXPECT_FLOAT_EQ(data[3], 4.0f);

    GvNodeHandle t2Hold(new GvTextureCoordinate);
    const float st[] = {0.5f, 0.25f};
    // This setValue() counts floats, not points: 2 floats make one pair, hence a count of 1 and a
    // stride of 8.
    static_cast<GvTextureCoordinate&>(*t2Hold).point.setValue(2, st);
    ASSERT_TRUE(static_cast<GvTextureCoordinate&>(*t2Hold).getVertexArray(count, components, stride, data));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(components, 2);
    EXPECT_EQ(stride, 8);
    EXPECT_FLOAT_EQ(data[1], 0.25f);

    GvNodeHandle t4Hold(new GvTextureCoordinate4D);
    const Point4<float> strq[] = {{1, 2, 3, 4}};
    static_cast<GvTextureCoordinate4D&>(*t4Hold).point.setValues(1, strq);
    ASSERT_TRUE(static_cast<GvTextureCoordinate4D&>(*t4Hold).getVertexArray(count, components, stride, data));
    EXPECT_EQ(components, 4);
    EXPECT_EQ(stride, 16);
}

TEST(PropertyNodes, CoordinateBoxIsThePointsBoxUntransformedAndThroughTheMatrixInTraversals)
{
    GvNodeHandle hold(new GvCoordinate);
    auto& coord = static_cast<GvCoordinate&>(*hold);
    BBox box;
    EXPECT_FALSE(coord.getBBox(box));
    // Neither point is a corner of the box. The minimum takes x = -1 from the first and y = -4
    // from the second, so each axis must be compared separately.
    const Point3<float> points[] = {{-1, 2, 0}, {3, -4, 5}};
    coord.point.setValues(2, points);
    ASSERT_TRUE(coord.getBBox(box));
    EXPECT_FLOAT_EQ(box.minimum.x, -1.0f);
    EXPECT_FLOAT_EQ(box.minimum.y, -4.0f);
    EXPECT_FLOAT_EQ(box.maximum.z, 5.0f);

    GBBoxTraversal boxes;
    boxes.initStacks();
    Matrix shift;
    shift.setIdentity();
    shift.setTranslation(Point3<float>{10.0f, 0.0f, 0.0f});
    // The depth is raised by hand before the push, and popAttributes() comes after doBBox(), so
    // the shift is in force while the box is taken.
    ++boxes.depth;
    boxes.pushMatrix(shift);
    EXPECT_EQ(coord.doBBox(boxes), 1);
    boxes.popAttributes();
    // The x range -1 to 3 moves by 10 to 9 and 13. worldBox is still readable after the pop.
    EXPECT_FLOAT_EQ(boxes.worldBox.minimum.x, 9.0f);
    EXPECT_FLOAT_EQ(boxes.worldBox.maximum.x, 13.0f);
}

TEST(PropertyNodes, MultiTextureCoordinateTakesCoordinateSourcesAndRefusesOthers)
{
    GvNodeHandle hold(new GvMultiTextureCoordinate);
    auto& multi = static_cast<GvMultiTextureCoordinate&>(*hold);
    GvNodeHandle tc(new GvTextureCoordinate);
    GvNodeHandle tc3(new GvTextureCoordinate3D);
    GvNodeHandle coord(new GvCoordinate);
    GvNodeHandle normal(new GvNormal);
    GvNodeHandle color(new GvColor);
    GvNodeHandle material(new GvMaterial);
    // Coordinate, Normal and Color are accepted as sources too, not only the texture coordinate
    // classes.
    for (GvNode* node : {tc.get(), tc3.get(), coord.get(), normal.get(), color.get()})
        EXPECT_TRUE(multi.addChild(node));
    EXPECT_FALSE(multi.addChild(material.get()));
    // Five and not six: the refused Material left no entry behind. Children keep the order of
    // adding, so index 2 is the Coordinate.
    ASSERT_EQ(multi.coord.getCount(), 5);
    EXPECT_EQ(multi.coord.get1Value(2), coord.get());

    // A colour node takes no children at all.
    GvNodeHandle rgba(new GvColorRGBA);
    EXPECT_FALSE(rgba->addChild(coord.get()));
}

}  // namespace
