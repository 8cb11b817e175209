/*
 * Follows a shape through rendering, measuring, searching and the building of its parts. In
 * rendering, the shape applies its appearance to the traversal and then draws its geometry's
 * shell, and the recording state notes the current colour at that moment, which is how the tests
 * see whose material was in force. The traversal keeps its memory of the last appearance between
 * shapes, so several tests draw more than one shape on it. The other tests use a real player, a
 * bounding box or a node search in place of the render state.
 */
#include "nodes/shape/GvShape.h"

#include <gtest/gtest.h>

#include <list>

#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "traversal/GFindNodeTraversal.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// The four nodes start out unconnected; build() or the test itself links them. The handles keep
// the parts available for comparison after the links are made.
struct ShapeParts {
    GvNodeHandle shape{new GvShape};
    GvNodeHandle geometry{new GvGeometryNode};
    GvNodeHandle appearance{new GvAppearance};
    GvNodeHandle material{new GvMaterial};
};

class ShapeRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        traversal.initStacks();
        // Culling is switched off so that a missing draw can only be the shape's own decision and
        // not the result of its position.
        traversal.viewCulling = false;
        const Point3<float> points[] = {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}};
        const int32_t faces[] = {3, 0, 1, 2};
        shell.set(new GShell(3, points, 4, faces));
        // The recording state's answer for a drawn shell. The shape passes it on, so a traverse
        // result of 3 shows that the draw was reached.
        renderState.drawShellAnswer = 3;
    }

    // A shape around the common shell; with a material of the given colour unless withAppearance is false.
    void build(ShapeParts& parts, const Point3<float>& diffuse, bool withAppearance)
    {
        static_cast<GvGeometryNode&>(*parts.geometry).setShell(static_cast<GShell*>(shell.get()));
        auto& shape = static_cast<GvShape&>(*parts.shape);
        shape.geometry.setValue(parts.geometry.get());
        // Without an appearance the field stays empty, and the appearance and material in parts
        // remain unused.
        if (!withAppearance)
            return;
        static_cast<GvMaterial&>(*parts.material).diffuseColor.setValue(diffuse);
        static_cast<GvAppearance&>(*parts.appearance).material.setValue(parts.material.get());
        shape.appearance.setValue(parts.appearance.get());
    }

    // The render state's colour each time the shell was drawn.
    std::vector<Point4<float>> colours() const
    {
        std::vector<Point4<float>> drawn;
        for (const RecordingRenderState::DrawnShell& shell : renderState.drawnShells)
            drawn.push_back(shell.currentColor);
        return drawn;
    }

    RecordingRenderState renderState;
    GGvglRenderTraversal traversal{&renderState};
    // One shell shared by all shapes of a test, so that differences between the recorded draws
    // come from the appearances.
    GvNodeHandle shell;
};

TEST_F(ShapeRender, MaterialDiffuseColourIsOnTheRenderStateWhenTheGeometryDraws)
{
    ShapeParts parts;
    build(parts, {1.0f, 0.0f, 0.0f}, true);
    // The shape may make itself current while it draws, but the previous value must be back when
    // traverse returns.
    GvNode* const shapeBefore = traversal.currentShape;
    EXPECT_EQ(parts.shape->traverse(traversal), 3);
    ASSERT_EQ(colours().size(), 1u);
    EXPECT_FLOAT_EQ(colours()[0].x, 1.0f);
    EXPECT_FLOAT_EQ(colours()[0].y, 0.0f);
    EXPECT_FLOAT_EQ(colours()[0].w, 1.0f);
    EXPECT_EQ(traversal.currentShape, shapeBefore);
}

TEST_F(ShapeRender, EachShapeAppliesItsOwnMaterial)
{
    ShapeParts red;
    ShapeParts blue;
    build(red, {1.0f, 0.0f, 0.0f}, true);
    build(blue, {0.0f, 0.0f, 1.0f}, true);
    red.shape->traverse(traversal);
    blue.shape->traverse(traversal);
    ASSERT_EQ(colours().size(), 2u);
    EXPECT_FLOAT_EQ(colours()[1].x, 0.0f);
    EXPECT_FLOAT_EQ(colours()[1].z, 1.0f);
}

TEST_F(ShapeRender, ShapeWithoutAppearanceDoesNotReapplyThePreviousOne)
{
    ShapeParts red;
    ShapeParts bare;
    build(red, {1.0f, 0.0f, 0.0f}, true);
    build(bare, {}, false);
    red.shape->traverse(traversal);
    // Grey is set between the two shapes. If the bare shape applied the red material again, its
    // red component would be recorded as 1.0 and not 0.5.
    renderState.setColor(0.5f, 0.5f, 0.5f, 1.0f);
    bare.shape->traverse(traversal);
    ASSERT_EQ(colours().size(), 2u);
    EXPECT_FLOAT_EQ(colours()[1].x, 0.5f);
}

}  // namespace

namespace {

TEST_F(ShapeRender, FullyTransparentMaterialDrawsNothing)
{
    struct Case {
        float transparency;
        int32_t want;
        size_t draws;
    };
    // The half-transparent shape is drawn and returns the shell's answer 3. At 0.999 the material
    // already counts as invisible, so the shape returns -4 and the shell is not drawn.
    const Case cases[] = {{0.5f, 3, 1u}, {0.999f, -4, 0u}, {1.0f, -4, 0u}};
    // Every case's nodes live to the end: the traversal remembers the last appearance by address.
    std::list<ShapeParts> kept;
    for (const Case& c : cases) {
        // Cleared for each row, so that the draw count below belongs to this transparency alone.
        renderState.drawnShells.clear();
        // A std::list does not move its elements when it grows, so this reference and the earlier
        // parts stay valid.
        ShapeParts& parts = kept.emplace_back();
        build(parts, {1.0f, 1.0f, 1.0f}, true);
        static_cast<GvMaterial&>(*parts.material).transparency.setValue(c.transparency);
        EXPECT_EQ(parts.shape->traverse(traversal), c.want) << c.transparency;
        EXPECT_EQ(colours().size(), c.draws) << c.transparency;
    }
}

}  // namespace

namespace {

TEST(ShapeBBox, MeasuresItsGeometryShellThroughTheBrowser)
{
    // The shape is measured with a real player as its browser, which takes the place of the
    // fixture's recording state.
    const GPlayerHandle browser = GPlayer::create();
    GvNodeHandle shape(new GvShape);
    GvNodeHandle geometry(new GvGeometryNode);
    const Point3<float> points[] = {{0, 0, -5}, {1, 0, -5}, {1, 2, -4}};
    const int32_t faces[] = {3, 0, 1, 2};
    GvNodeHandle shell(new GShell(3, points, 4, faces));
    static_cast<GvGeometryNode&>(*geometry).setShell(static_cast<GShell*>(shell.get()));
    static_cast<GvShape&>(*shape).geometry.setValue(geometry.get());
    shape->setBrowser(&*browser);

    BBox measured;
    // The box follows from the three points: z runs from -5 to -4 and y reaches 2. The assertion
    // stops the test if nothing was measured, since the values below would then mean nothing.
    ASSERT_TRUE(shape->getBBox(measured));
    EXPECT_FLOAT_EQ(measured.minimum.z, -5.0f);
    EXPECT_FLOAT_EQ(measured.maximum.y, 2.0f);
    EXPECT_FLOAT_EQ(measured.maximum.z, -4.0f);
}

}  // namespace

namespace {

TEST(ShapeChildren, PartsGoToTheirFieldsAndAMaterialGetsAnAppearance)
{
    GvNodeHandle node(new GvShape);
    auto& shape = static_cast<GvShape&>(*node);
    GvNodeHandle material(new GvMaterial);
    GvNodeHandle geometry(new GvGeometryNode);
    EXPECT_TRUE(shape.addChild(material.get()));
    // A material has no field of its own on a shape, so addChild creates an appearance to hold it.
    // The checked cast confirms the type before the material is read.
    auto* made = rtCast<GvAppearance>(shape.appearance.getValue());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->material.getValue(), material.get());
    EXPECT_TRUE(shape.addChild(geometry.get()));
    EXPECT_EQ(shape.geometry.getValue(), geometry.get());

    GvNodeHandle look(new GvAppearance);
    // An added appearance replaces the one that was created for the material, so the field no
    // longer refers to made.
    EXPECT_TRUE(shape.addChild(look.get()));
    EXPECT_EQ(shape.appearance.getValue(), look.get());
    GvNodeHandle stranger(new GvShape);
    EXPECT_FALSE(shape.addChild(stranger.get()));
}

TEST(ShapeChildren, DeclaredBoxWinsOverTheGeometryBox)
{
    struct Case {
        Point3<float> size;
        float maxX;
    };
    // A size of -1 in all components is the VRML way of saying that no box was declared, so the
    // geometry's maximum x of 1 counts. For (2, 0, 0) the declared box wins with 5 + 2 / 2 = 6, so
    // one positive component is enough. A size of all zeros counts as undeclared again.
    for (const Case c : {Case{{-1, -1, -1}, 1.0f}, Case{{2, 0, 0}, 1.0f + 5.0f}, Case{{0, 0, 0}, 1.0f}}) {
        GvNodeHandle node(new GvShape);
        auto& shape = static_cast<GvShape&>(*node);
        GvNodeHandle geometry(new GvGeometryNode);
        const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        const int32_t faces[] = {3, 0, 1, 2};
        GvNodeHandle shell(new GShell(3, points, 4, faces));
        static_cast<GvGeometryNode&>(*geometry).setShell(static_cast<GShell*>(shell.get()));
        shape.geometry.setValue(geometry.get());
        // The centre is set in all three cases, but may affect the result only when the declared
        // size is used.
        shape.bboxCenter.setValue(5.0f, 0.0f, 0.0f);
        shape.bboxSize.setValue(c.size);
        BBox box;
        EXPECT_TRUE(shape.getBBox(box));
        EXPECT_FLOAT_EQ(box.maximum.x, c.maxX);
    }
}

}  // namespace

namespace {

TEST(ShapePath, FoundPartsHaveTheShapeInTheirPath)
{
    ShapeParts parts;
    auto& shape = static_cast<GvShape&>(*parts.shape);
    // Linked by hand and not through build(), because a search needs no shell to draw.
    static_cast<GvAppearance&>(*parts.appearance).material.setValue(parts.material.get());
    shape.appearance.setValue(parts.appearance.get());
    shape.geometry.setValue(parts.geometry.get());
    for (GvNode* target : {parts.material.get(), parts.geometry.get()}) {
        // A new search for each target, so that a hit or a path from the previous one cannot be
        // mistaken for this one's.
        GFindNodeTraversal find;
        find.target = target;
        parts.shape->traverse(find);
        ASSERT_EQ(find.found, 1);
        // The geometry hangs directly below the shape, a path of two nodes, while the material
        // also has the appearance in between. Hence the lower limit of 2, with the last node
        // looked up by count.
        ASSERT_GE(find.foundPath.getCount(), 2);
        EXPECT_EQ(find.foundPath.getNodeAt(0), parts.shape.get());
        EXPECT_EQ(find.foundPath.getNodeAt(find.foundPath.getCount() - 1), target);
    }
}

}  // namespace
