// The texture transform nodes: the matrices their fields give, the kept matrix after a change, writing
// after mark-defaults, the texture-matrix stack of the traversals, the per-unit loop of
// MultiTextureTransform and the transform step of an appearance.

#include "core/EngineClasses.h"
#include "nodes/texturing/GvTextureTransform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/GioTraversal.h"
#include "io/GMemoryStreams.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GvMultiTextureTransform.h"
#include "nodes/texturing/GvTextureMatrixTransform.h"
#include "nodes/texturing/GvTextureTransform3D.h"
#include "nodes/texturing/GvTextureTransformMatrix3D.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTextureMatrixStack.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

// Texture coordinates are sent through the matrices that transform nodes build, and the mapped
// points are compared with values worked out by hand. The matrix is read from the node itself,
// from the recording render state after apply() or traverse(), or from the traversal's attribute
// stack. Nearly all checks go through maps(), which reports both points when they differ. The
// fixtures supply a world parsed from text, a traversal with its stacks set up, and a multi
// transform; the last tests run whole appearances.
constexpr float kQuarterTurn = 1.5707964f;

struct Uv {
    float u;
    float v;
};

// A texture coordinate as a row vector through the matrix.
Uv map(const Matrix& m, Uv p)
{
    Point3<float> out;
    m.transformPoint(Point3<float>{p.u, p.v, 0.0f}, out);
    return {out.x, out.y};
}

::testing::AssertionResult maps(const Matrix& m, Uv from, Uv to)
{
    // The tolerance absorbs float rounding, for instance from the quarter turn, whose sine and
    // cosine are not exact.
    const Uv got = map(m, from);
    if (std::abs(got.u - to.u) < 1e-5f && std::abs(got.v - to.v) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << from.u << ", " << from.v << ") went to (" << got.u << ", "
                                         << got.v << "), not (" << to.u << ", " << to.v << ")";
}

Matrix scaleMatrix(float s)
{
    // The third axis keeps factor 1, because only u and v are compared.
    Matrix m;
    m.scale(Point3<float>{s, s, 1.0f});
    return m;
}

GvTextureTransform* scaled(float s)
{
    // The node is returned without an owner; callers put it into a GvNodeHandle or a node field.
    auto* node = new GvTextureTransform;
    node->scale.setValue(s, s);
    return node;
}

GvTextureTransform* moved(float u)
{
    auto* node = new GvTextureTransform;
    node->translation.setValue(u, 0.0f);
    return node;
}

TEST(TextureTransformMatrix, FieldsGiveTheirMatrix)
{
    struct Case {
        const char* name;
        std::function<GvTextureTransformNode*()> make;
        std::vector<std::pair<Uv, Uv>> points;
        bool identity;
    };
    // Each maker runs inside the loop, so a node exists only for its own case. A default node must
    // map a point to itself and also carry the identity kind, which the other cases must not.
    const std::vector<Case> cases = {
        {"TextureTransform defaults", [] { return new GvTextureTransform; }, {{{0.3f, 0.7f}, {0.3f, 0.7f}}}, true},
        {"TextureTransform3D defaults", [] { return new GvTextureTransform3D; }, {{{0.3f, 0.7f}, {0.3f, 0.7f}}},
         true},
        {"quarter turn about the centre",
         [] {
             // The centre is added, the point turned, and the centre taken off again: (0, 0)
             // becomes (0.5, 0.5), then (-0.5, 0.5), then (-1, 0). Turning after subtracting the
             // centre would leave (0.5, 0.5) in place instead of sending it to (-1.5, 0.5).
             auto* node = new GvTextureTransform;
             node->center.setValue(0.5f, 0.5f);
             node->rotation.setValue(kQuarterTurn);
             return node;
         },
         {{{0.0f, 0.0f}, {-1.0f, 0.0f}}, {{0.5f, 0.5f}, {-1.5f, 0.5f}}},
         false},
        {"scale", [] { return scaled(2.0f); }, {{{1.0f, 1.0f}, {2.0f, 2.0f}}}, false},
        {"translation", [] { return moved(0.25f); }, {{{0.0f, 0.0f}, {0.25f, 0.0f}}}, false},
        {"translation and scale: moved first",
         [] {
             // Moving first gives (0 + 0.25) * 2 = 0.5; scaling first would leave 0.25.
             GvTextureTransform* node = scaled(2.0f);
             node->translation.setValue(0.25f, 0.0f);
             return node;
         },
         {{{0.0f, 0.0f}, {0.5f, 0.0f}}},
         false},
        {"3D quarter turn about the centre",
         [] {
             // The same turn as the 2D case, written as axis and angle about z, must give the same
             // points.
             auto* node = new GvTextureTransform3D;
             node->center.setValue(0.5f, 0.5f, 0.0f);
             node->rotation.setValue(0.0f, 0.0f, 1.0f, kQuarterTurn);
             return node;
         },
         {{{0.0f, 0.0f}, {-1.0f, 0.0f}}, {{0.5f, 0.5f}, {-1.5f, 0.5f}}},
         false},
        {"3D scale and translation",
         [] {
             // The point (0, 1) moves to (0.25, 1) and is then scaled by 2 and 3 to (0.5, 3).
             auto* node = new GvTextureTransform3D;
             node->scale.setValue(2.0f, 3.0f, 1.0f);
             node->translation.setValue(0.25f, 0.0f, 0.0f);
             return node;
         },
         {{{0.0f, 1.0f}, {0.5f, 3.0f}}},
         false},
        {"TextureMatrixTransform",
         [] {
             auto* node = new GvTextureMatrixTransform;
             node->matrix.setValue(scaleMatrix(3.0f));
             return node;
         },
         {{{1.0f, 0.5f}, {3.0f, 1.5f}}},
         false},
        {"TextureTransformMatrix3D",
         [] {
             auto* node = new GvTextureTransformMatrix3D;
             Matrix m;
             // This node takes its matrix as given, so the shift of 0.5 in v arrives unchanged:
             // (1, 0.5) goes to (1, 1).
             m.initTranslation(Point3<float>{0.0f, 0.5f, 0.0f});
             node->matrix.setValue(m);
             return node;
         },
         {{{1.0f, 0.5f}, {1.0f, 1.0f}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GvNodeHandle held(c.make());
        const Matrix* m = static_cast<GvTextureTransformNode&>(*held).getTextureMatrix();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind == Matrix::kIdentity, c.identity);
        for (const auto& [from, to] : c.points)
            EXPECT_TRUE(maps(*m, from, to));
    }
}

TEST(TextureTransformMatrix, AChangedFieldRebuildsTheKeptMatrixAndAsksForARedraw)
{
    RecordingBrowserServices services;
    RecordingRenderState state;
    GGvglRenderTraversal traversal(&state);

    GvNodeHandle flat(new GvTextureTransform);
    auto& transform = static_cast<GvTextureTransform&>(*flat);
    // The browser has to be set before the field changes, since the redraw request is counted
    // there.
    transform.setBrowser(&services);
    // Applying once before the change makes the node build its matrix from the defaults, so the
    // second apply shows that a stale one is not used again.
    EXPECT_EQ(transform.apply(traversal), 1);
    EXPECT_TRUE(state.unitTextureMatrixIdentity[0]);
    transform.scale.setValue(2.0f, 2.0f);
    EXPECT_GT(services.redraws, 0);
    EXPECT_TRUE(transform.isChanged());
    EXPECT_EQ(transform.apply(traversal), 1);
    EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {2.0f, 2.0f}));

    GvNodeHandle solid(new GvTextureTransform3D);
    auto& transform3D = static_cast<GvTextureTransform3D&>(*solid);
    // Asked for once before the change for the same reason: the second call must not return the
    // matrix built here.
    EXPECT_TRUE(maps(*transform3D.getTextureMatrix(), {0.0f, 0.0f}, {0.0f, 0.0f}));
    transform3D.translation.setValue(0.0f, 0.5f, 0.0f);
    EXPECT_TRUE(maps(*transform3D.getTextureMatrix(), {0.0f, 0.0f}, {0.0f, 0.5f}));
}

// Worlds read from classic-encoding text with every node type the reader knows.
class TextureTransformWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
    }

    ::testing::AssertionResult read(const std::string& body)
    {
        // Header and profile are put in front here, so a test passes only its nodes. The parser
        // must consume them in this order before readScene().
        const std::string bytes = "#X3D V3.0 utf8\nPROFILE Immersive\n" + body;
        GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        GvByteReader byteReader(&stream);
        GvTextParser parser;
        parser.reporter = &reporter;
        parser.nodeFactory = sceneNodeFactory();
        parser.fieldFactory = sceneFieldFactory();
        parser.setInputReader(&byteReader);
        if (!parser.readHeader())
            return ::testing::AssertionFailure() << "no header";
        parser.readProfile();
        // Any record fails the read, even when readScene() itself returns 0, so a message about an
        // unknown field or node cannot go unnoticed.
        if (scene().readScene(parser) != 0 || !reporter.records().empty())
            return ::testing::AssertionFailure() << reporter.all();
        return ::testing::AssertionSuccess();
    }

    template <class Node>
    Node* named(const wchar_t* name)
    {
        // Callers compare the result with null before they use it, because both the lookup by name
        // and the cast to the wanted class may come up empty.
        return rtCast<Node>(scene().getNameSpace()->findNodeByText(name));
    }

    std::string write(const wchar_t* options = L"format=X3D-VRML")
    {
        {
            // The inner block ends the writer's life before the file is opened for reading, so
            // that all output is on disk by then.
            GioTraversal writer(path_.wstring().c_str());
            writer.setOptions(options);
            writer.writeHeader(nullptr, 3.0f);
            writer.beginScene(&scene());
            scene().traverse(writer);
            writer.endScene();
        }
        std::ifstream file(path_, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    GvScene& scene() { return static_cast<GvScene&>(*scene_); }

    testsupport::RecordingReporter reporter;
    testsupport::TempFolder folder_{"texturetransform"};
    // Built from folder_, which therefore has to be declared above it.
    const std::filesystem::path path_{folder_.file("world.x3dv")};
    GvNodeHandle scene_{new GvScene};
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(TextureTransformWorld, EveryTypeReadsIntoItsClass)
{
    // Matrices are written row by row, so D's 0.25 at the start of the fourth row is a shift in u.
    // E refers to A and C by name and must come after them.
    ASSERT_TRUE(read("DEF A TextureTransform { center 0.5 0.5 rotation 1.5707964 }\n"
                     "DEF B TextureTransform3D { translation 0 0.5 0 }\n"
                     "DEF C TextureMatrixTransform { matrix 2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1 }\n"
                     "DEF D TextureTransformMatrix3D { matrix 1 0 0 0 0 1 0 0 0 0 1 0 0.25 0 0 1 }\n"
                     "DEF E MultiTextureTransform { textureTransform [ USE A, USE C ] }\n"));
    ASSERT_NE(named<GvTextureTransform>(L"A"), nullptr);
    EXPECT_TRUE(maps(*named<GvTextureTransform>(L"A")->getTextureMatrix(), {0.5f, 0.5f}, {-1.5f, 0.5f}));
    ASSERT_NE(named<GvTextureTransform3D>(L"B"), nullptr);
    EXPECT_TRUE(maps(*named<GvTextureTransform3D>(L"B")->getTextureMatrix(), {0.0f, 0.0f}, {0.0f, 0.5f}));
    ASSERT_NE(named<GvTextureMatrixTransform>(L"C"), nullptr);
    EXPECT_TRUE(maps(*named<GvTextureMatrixTransform>(L"C")->getTextureMatrix(), {1.0f, 1.0f}, {2.0f, 2.0f}));
    ASSERT_NE(named<GvTextureTransformMatrix3D>(L"D"), nullptr);
    Matrix copied;
    EXPECT_TRUE(named<GvTextureTransformMatrix3D>(L"D")->getMatrix(copied));
    EXPECT_TRUE(maps(copied, {0.0f, 0.0f}, {0.25f, 0.0f}));
    auto* multi = named<GvMultiTextureTransform>(L"E");
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->textureTransform.getCount(), 2);
    // A multi transform holds one matrix per unit and has no single one to give, so the pointer is
    // null and the copy is refused.
    EXPECT_EQ(multi->getTextureMatrix(), nullptr);
    Matrix none;
    EXPECT_FALSE(multi->getMatrix(none));
}

TEST_F(TextureTransformWorld, MarkDefaultsDropsDefaultValuesButKeepsAnExplicit3DRotation)
{
    // Flat leaves only its center away from the default. In Solid all three values amount to no
    // change, yet the rotation is expected to be written.
    ASSERT_TRUE(read("DEF Flat TextureTransform { rotation 0 scale 1 1 center 0.5 0 }\n"
                     "DEF Solid TextureTransform3D { rotation 0 0 1 0 scale 1 1 1 translation 0 0 0 }\n"));
    GvTextureTransform* flat = named<GvTextureTransform>(L"Flat");
    GvTextureTransform3D* solid = named<GvTextureTransform3D>(L"Solid");
    ASSERT_TRUE(flat != nullptr && solid != nullptr);
    EXPECT_FALSE(flat->markDefaultFields());
    EXPECT_FALSE(solid->markDefaultFields());
    const std::string text = write();
    // One match over both nodes means that Flat's zero rotation was dropped; the next line shows
    // that the one left is Solid's.
    EXPECT_EQ(occurrences(text, "rotation"), 1u) << text;
    EXPECT_NE(text.find("rotation 0 0 1 0"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "scale"), 0u) << text;
    EXPECT_EQ(occurrences(text, "translation"), 0u) << text;
    EXPECT_EQ(occurrences(text, "center"), 1u) << text;
    // The default flags steer the matrix: what is left still maps as before.
    EXPECT_TRUE(maps(*flat->getTextureMatrix(), {0.25f, 0.5f}, {0.25f, 0.5f}));
    // The rotation that was kept has angle zero, so the matrix must still be recognised as the
    // identity.
    EXPECT_TRUE(solid->getTextureMatrix()->kind == Matrix::kIdentity);
}

TEST_F(TextureTransformWorld, OnlyTextureTransformCarriesMpeg4Codes)
{
    ASSERT_TRUE(read("TextureTransform { scale 2 2 rotation 0.5 }\n"
                     "TextureTransform3D { scale 2 2 2 }\n"));
    const std::string text = write(L"format=MPEG-4");
    // The tab ties the match to a field at the start of its line, so the note about a left-out
    // scale does not count.
    EXPECT_NE(text.find("\tscale 2 2"), std::string::npos) << text;
    EXPECT_NE(text.find("\trotation 0.5"), std::string::npos) << text;
    // The writer names every field it leaves out: here only those of TextureTransform3D.
    EXPECT_EQ(occurrences(text, "NOT an MPEG-4 Field:scale"), 1u) << text;
    // The 3D node was read without a rotation, so this line shows that fields at their default are
    // named as well.
    EXPECT_EQ(occurrences(text, "NOT an MPEG-4 Field:rotation"), 1u) << text;
}

// A render traversal over a recording render state with its attribute kinds registered.
class TextureMatrixStack : public ::testing::Test {
protected:
    // The stacks must exist before a node is traversed or currentElement() is asked for.
    TextureMatrixStack() { traversal.initStacks(); }

    const Matrix& stackMatrix() const
    {
        // The reference points into the element that is current now, so the tests read it again
        // after each push or pop.
        return rtCast<GTextureMatrixStack>(traversal.currentElement(GTextureMatrixStack::stackIndex()))->matrix;
    }

    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
};

TEST_F(TextureMatrixStack, NestedTransformsComposeLikeModellingTransformsAndPopBack)
{
    GvNodeHandle outer(scaled(2.0f));
    GvNodeHandle inner(moved(0.25f));
    GvNodeHandle beside(moved(0.25f));

    // Raising the depth opens a new level, as a grouping node would; each raise in this test is
    // matched by one popAttributes().
    ++traversal.depth;
    EXPECT_EQ(outer->traverse(traversal), 1);
    EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {2.0f, 2.0f}));
    ++traversal.depth;
    inner->traverse(traversal);
    // The deeper node acts first: moved, then scaled.
    EXPECT_TRUE(maps(state.textureMatrices[0], {0.0f, 0.0f}, {0.5f, 0.0f}));
    // The element is remembered by address, to tell a change in place from another push.
    const GStackableAttribute* pushed = traversal.pushedTop();
    beside->traverse(traversal);
    EXPECT_EQ(traversal.pushedTop(), pushed) << "a second node at the same depth changes the element in place";
    // The second shift joins the first: (0, 0) goes to 0.25, then 0.5, and the outer scale makes
    // it 1.
    EXPECT_TRUE(maps(state.textureMatrices[0], {0.0f, 0.0f}, {1.0f, 0.0f}));

    traversal.popAttributes();
    // One pop takes away both inner shifts, since they shared one element, and the render state
    // gets the outer scale back.
    EXPECT_TRUE(maps(state.textureMatrices[0], {0.0f, 0.0f}, {0.0f, 0.0f}));
    EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {2.0f, 2.0f}));
    traversal.popAttributes();
    // The last pop must reset the unit in the render state as well as the stack, or later shapes
    // would keep the scale.
    EXPECT_TRUE(state.unitTextureMatrixIdentity[0]);
    EXPECT_EQ(stackMatrix().kind, Matrix::kIdentity);
}

TEST_F(TextureMatrixStack, TheRegisteredBaseIsNeverChangedInPlace)
{
    GvNodeHandle transform(scaled(2.0f));
    // The depth is not raised first, so the registered element is on top. Had the node written
    // into it, the scale would still be there after the pop.
    transform->traverse(traversal);
    EXPECT_TRUE(maps(stackMatrix(), {1.0f, 1.0f}, {2.0f, 2.0f}));
    traversal.popAttributes();
    ++traversal.depth;
    EXPECT_EQ(stackMatrix().kind, Matrix::kIdentity);
    EXPECT_TRUE(maps(stackMatrix(), {1.0f, 1.0f}, {1.0f, 1.0f}));
}

TEST_F(TextureMatrixStack, MatrixNodesSetTheirOwnValueWhenRenderedAndCombineInOtherWalks)
{
    const std::vector<std::function<GvTextureTransformNode*()>> makers = {
        [] {
            auto* node = new GvTextureMatrixTransform;
            Matrix m;
            m.initTranslation(Point3<float>{0.25f, 0.0f, 0.0f});
            node->matrix.setValue(m);
            return node;
        },
        [] {
            auto* node = new GvTextureTransformMatrix3D;
            Matrix m;
            m.initTranslation(Point3<float>{0.25f, 0.0f, 0.0f});
            node->matrix.setValue(m);
            return node;
        },
    };
    // The outer scale is what tells the two walks apart: a matrix node that replaces it gives 0.25
    // for (0, 0), one that combines with it gives 0.25 * 2 = 0.5.
    GvNodeHandle outer(scaled(2.0f));
    for (const auto& make : makers) {
        GvNodeHandle node(make());
        // The level is opened and popped within each round, so the second node type starts from
        // the same state.
        ++traversal.depth;
        outer->traverse(traversal);
        node->traverse(traversal);
        EXPECT_TRUE(maps(state.textureMatrices[0], {0.0f, 0.0f}, {0.25f, 0.0f}));
        traversal.popAttributes();

        GGeometryTraversal geometry;
        // A geometry traversal made by hand needs its stacks set up too, as the fixture does for
        // the render traversal.
        geometry.initStacks();
        ++geometry.depth;
        outer->traverse(geometry);
        node->traverse(geometry);
        const auto* element = rtCast<GTextureMatrixStack>(geometry.currentElement(GTextureMatrixStack::stackIndex()));
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(maps(element->matrix, {0.0f, 0.0f}, {0.5f, 0.0f}));
        geometry.popAttributes();
    }
}

TEST_F(TextureMatrixStack, AnAppearanceAppliesItsTransformAgainAfterTheStackSetTheUnit)
{
    GvNodeHandle look(new GvAppearance);
    GvNodeHandle own(scaled(2.0f));
    GvNodeHandle scene(moved(0.25f));
    auto& appearance = static_cast<GvAppearance&>(*look);
    appearance.textureTransform.setValue(own.get());
    // Clears what the traversal remembers before the first apply, so that the appearance really
    // sets its transform.
    traversal.reset();
    appearance.apply(traversal);
    EXPECT_EQ(traversal.currentTextureTransform, own.get());

    ++traversal.depth;
    // The transform in the scene overwrites unit 0 while the appearance's node was the last one
    // remembered. If that memory stayed, the apply below would take its own matrix for already set
    // and skip it.
    scene->traverse(traversal);
    EXPECT_TRUE(maps(state.textureMatrices[0], {0.0f, 0.0f}, {0.25f, 0.0f}));
    appearance.apply(traversal);
    EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {2.0f, 2.0f}));
    // The origin stays put, so the scene's shift of 0.25 is replaced and not combined.
    EXPECT_TRUE(maps(state.textureMatrices[0], {0.0f, 0.0f}, {0.0f, 0.0f}));
    traversal.popAttributes();
}

TEST_F(TextureMatrixStack, TheSetterAppliesATransformAndResetsForAnythingElse)
{
    GvNodeHandle transform(scaled(2.0f));
    GvNodeHandle material(new GvMaterial);
    // A node of another class and a null pointer must act alike. The transform is applied anew in
    // each round so that there is something to reset.
    for (GvNode* other : {material.get(), static_cast<GvNode*>(nullptr)}) {
        EXPECT_EQ(traversal.applyTextureTransformNode(transform.get()), 1);
        EXPECT_EQ(traversal.currentTextureTransform, transform.get());
        EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {2.0f, 2.0f}));
        EXPECT_FALSE(state.unitTextureMatrixIdentity[0]);

        // The reset also returns 1, so the return value does not tell whether a transform was
        // applied; currentTextureTransform does.
        EXPECT_EQ(traversal.applyTextureTransformNode(other), 1);
        EXPECT_EQ(traversal.currentTextureTransform, nullptr);
        EXPECT_TRUE(state.unitTextureMatrixIdentity[0]);
        EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {1.0f, 1.0f}));
    }
}

class MultiTextureTransformApply : public ::testing::Test {
protected:
    GvMultiTextureTransform& multi() { return static_cast<GvMultiTextureTransform&>(*node); }

    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GvNodeHandle node{new GvMultiTextureTransform};
};

TEST_F(MultiTextureTransformApply, EntriesSetTheirUnitsAndTheFurtherUnitsInUseAreReset)
{
    GvNodeHandle material(new GvMaterial);
    struct Case {
        const char* name;
        GvNode* second;
        bool secondIsReset;
    };
    // Only the second entry varies. Taken as a transform, the last one would make the node apply
    // itself from within its own apply().
    const Case cases[] = {
        {"a transform", moved(0.25f), false},
        {"an empty entry", nullptr, true},
        {"another kind of node", material.get(), true},
        {"the node itself", node.get(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the node made in the table an owner for this round; for the empty entry it holds
        // null.
        GvNodeHandle second(c.second);
        GvNodeHandle first(scaled(2.0f));
        multi().textureTransform.removeAll();
        multi().textureTransform.set1ValueGrow(0, first.get());
        multi().textureTransform.set1ValueGrow(1, c.second);
        // Four units are in use but the list has two entries, so units 2 and 3 have none of their
        // own.
        state.textureUnitsInUse = 4;
        for (int32_t unit = 0; unit < 4; ++unit) {
            state.setTextureUnit(unit);
            // A scale of 5 that no entry uses marks each unit, so one that apply() missed would
            // still show it.
            state.setTextureMatrix(scaleMatrix(5.0f), -1);
        }
        // Starting from unit 3 makes the check for unit 0 below meaningful.
        state.setTextureUnit(3);

        EXPECT_EQ(multi().apply(traversal), 1);
        EXPECT_EQ(state.textureUnit, 0);
        EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {2.0f, 2.0f}));
        if (c.secondIsReset)
            EXPECT_TRUE(state.unitTextureMatrixIdentity[1]);
        else
            EXPECT_TRUE(maps(state.textureMatrices[1], {0.0f, 0.0f}, {0.25f, 0.0f}));
        EXPECT_TRUE(state.unitTextureMatrixIdentity[2]);
        EXPECT_TRUE(state.unitTextureMatrixIdentity[3]);
        // In the last case the node is an entry of itself; emptying the list undoes that before
        // the fixture ends.
        multi().textureTransform.removeAll();
    }
}

TEST_F(MultiTextureTransformApply, EntriesBeyondTheUsableUnitsAreLeftOut)
{
    const int32_t units = state.textureUnitCount();
    std::vector<GvNodeHandle> entries;
    // Two more entries than there are units. Entry i shifts by i, so the matrix found in a unit
    // tells which entry set it.
    for (int32_t i = 0; i < units + 2; ++i) {
        entries.emplace_back(i == 0 ? scaled(2.0f) : moved(static_cast<float>(i)));
        multi().textureTransform.set1ValueGrow(i, entries.back().get());
    }
    EXPECT_EQ(multi().apply(traversal), 1);
    EXPECT_TRUE(maps(state.textureMatrices[0], {1.0f, 1.0f}, {2.0f, 2.0f}));
    // The last unit must hold its own entry, units - 1; a surplus entry written there would show a
    // larger shift.
    EXPECT_TRUE(maps(state.textureMatrices[units - 1], {0.0f, 0.0f}, {static_cast<float>(units - 1), 0.0f}));
    EXPECT_EQ(state.textureUnit, 0);
}

TEST_F(MultiTextureTransformApply, AddChildTakesTransformsAndMetadataOnly)
{
    GvNodeHandle transform(new GvTextureTransform3D);
    GvNodeHandle metadata(new GvMetadataString);
    GvNodeHandle material(new GvMaterial);
    // Both calls succeed but fill different fields: the transform joins the list and the metadata
    // node goes to the metadata field, which is why the count below is 1.
    EXPECT_TRUE(multi().addChild(transform.get()));
    EXPECT_TRUE(multi().addChild(metadata.get()));
    EXPECT_FALSE(multi().addChild(material.get()));
    // A multi transform is refused as a child too, here the node itself, so nesting cannot arise
    // through addChild().
    EXPECT_FALSE(multi().addChild(node.get()));
    ASSERT_EQ(multi().textureTransform.getCount(), 1);
    EXPECT_EQ(multi().textureTransform.get1Value(0), transform.get());
    EXPECT_EQ(multi().metadata.getValue(), metadata.get());
    // Adding a child must also clear the field's default mark; a writer leaves out fields that
    // carry it.
    EXPECT_FALSE(multi().textureTransform.isDefault());
}

TEST(AppearanceTextureTransform, TheTransformActsBeforeTheTexturesOwnMatrix)
{
    // The texture's own matrix flips v.
    Matrix flip;
    // With row vectors these two entries turn v into 1 - v, so 0.2 becomes 0.8.
    flip.m[1][1] = -1.0f;
    flip.m[3][1] = 1.0f;
    // The entries were written directly, so the kind is set by hand; left as identity, it would no
    // longer describe the matrix.
    flip.kind = Matrix::kGeneral;
    const std::vector<std::function<GvTextureTransformNode*()>> makers = {
        [] { return scaled(2.0f); },
        [] {
            auto* node = new GvTextureTransform3D;
            node->scale.setValue(2.0f, 2.0f, 1.0f);
            return node;
        },
        [] {
            auto* node = new GvTextureMatrixTransform;
            node->matrix.setValue(scaleMatrix(2.0f));
            return node;
        },
        [] {
            auto* node = new GvTextureTransformMatrix3D;
            node->matrix.setValue(scaleMatrix(2.0f));
            return node;
        },
    };
    for (const auto& make : makers) {
        RecordingRenderState state;
        GGvglRenderTraversal traversal(&state);
        GvNodeHandle look(new GvAppearance);
        GvNodeHandle transform(make());
        auto& appearance = static_cast<GvAppearance&>(*look);
        appearance.textureTransform.setValue(transform.get());
        // Comes before the assignments below, so that the values standing for the finished texture
        // step are still there when the appearance is applied.
        traversal.reset();
        // The texture step was done already and left its own matrix.
        traversal.currentTexture = nullptr;
        traversal.textureFlags = 0x80;
        traversal.textureNodeMatrix = flip;
        EXPECT_EQ(appearance.apply(traversal), 0);
        // The point (0.25, 0.1) is scaled to (0.5, 0.2) and then flipped to (0.5, 0.8). Flipping
        // first would give 0.9 and then 1.8 for v.
        EXPECT_TRUE(maps(state.textureMatrices[0], {0.25f, 0.1f}, {0.5f, 0.8f}));
        // Unit 0 now holds a product of two matrices, so the traversal keeps the marker and not
        // the node, which would claim that the node's matrix alone is set.
        EXPECT_EQ(traversal.currentTextureTransform, GTraversal::reapplyMarker());
        EXPECT_NE(appearance.appearanceFlags() & GvAppearance::kTextureMatrixSet, 0u);
    }
}

TEST(AppearanceTextureTransform, AMultiTextureTransformSetsEveryUnitAndLeavesUnitZeroCurrent)
{
    RecordingRenderState state;
    GGvglRenderTraversal traversal(&state);
    GvNodeHandle look(new GvAppearance);
    GvNodeHandle multi(new GvMultiTextureTransform);
    GvNodeHandle first(moved(0.25f));
    GvNodeHandle second(scaled(2.0f));
    // The order of adding decides the units: the shift goes to unit 0 and the scale to unit 1.
    ASSERT_TRUE(multi->addChild(first.get()));
    ASSERT_TRUE(multi->addChild(second.get()));
    auto& appearance = static_cast<GvAppearance&>(*look);
    appearance.textureTransform.setValue(multi.get());
    traversal.reset();
    EXPECT_EQ(appearance.apply(traversal), 0);
    EXPECT_TRUE(maps(state.textureMatrices[0], {0.0f, 0.0f}, {0.25f, 0.0f}));
    EXPECT_TRUE(maps(state.textureMatrices[1], {1.0f, 1.0f}, {2.0f, 2.0f}));
    // Unit 1 was set last, so the multi transform has to select unit 0 again for whatever sets
    // texture state next.
    EXPECT_EQ(state.textureUnit, 0);
}

}  // namespace
