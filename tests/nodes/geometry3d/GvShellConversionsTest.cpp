/*
 * Checks the conversions from shells to scene nodes: plain and indexed shells become face sets, a
 * material record becomes a material node, and a coloured shell is split into one shape per face
 * colour. Most tests build a small shell from points and a count-prefixed face list, convert it,
 * hold the result in a handle and read its fields back through the helpers at the top. Where the
 * tessellator steps in, triangle count and covered area are compared instead of exact indices,
 * because its choice of triangles is not fixed. Several tests then feed the face set to
 * FaceSetBuilder, which builds a shell from it again and expects no reported problems.
 */
#include "nodes/geometry3d/GvShellConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/ShellTestSupport.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "vrml/GTraversal.h"

namespace {

using shelltest::Held;
using shelltest::HeldShell;
using shelltest::makeShell;
using testsupport::RecordingReporter;

using Points = std::vector<Point3<float>>;

const Point3<float> kRed{1, 0, 0};
const Point3<float> kGreen{0, 1, 0};

// A vector of three floats lets EXPECT_EQ compare points and print them on failure. The comparison
// is exact, so it suits values that are copied and not computed.
std::vector<float> components(const Point3<float>& p)
{
    return {p.x, p.y, p.z};
}

// Copies the list into a standard vector, terminators included, so that a whole index list can be
// compared with a literal.
std::vector<int32_t> values(const GvMFInt32& list)
{
    return std::vector<int32_t>(list.storage().begin(), list.storage().end());
}

// The cast is unchecked and the pointer is dereferenced at once, so the set must already hold a
// coordinate node.
const GvCoordinate& coordOf(const GvIndexedFaceSet& set)
{
    return static_cast<const GvCoordinate&>(*set.coord.getValue());
}

// The faces of a -1-terminated index list.
std::vector<std::vector<int32_t>> facesOf(const GvMFInt32& list)
{
    // One open face is there from the start and each -1 opens the next, so a terminated list ends
    // with an empty extra face that is dropped below. For 0 1 2 -1 the steps give {0 1 2} {} and
    // then {0 1 2}. An empty list gives no faces, and a list without its last -1 would lose its
    // last face.
    std::vector<std::vector<int32_t>> faces(1);
    for (int32_t index : values(list)) {
        if (index == -1)
            faces.emplace_back();
        else
            faces.back().push_back(index);
    }
    faces.pop_back();
    return faces;
}

// The area of the triangles in the xy plane; every face must be a triangle over existing points.
double triangleArea(const GvIndexedFaceSet& set)
{
    const GvMFVec3f& points = coordOf(set).point;
    double area = 0.0;
    for (const auto& face : facesOf(set.coordIndex)) {
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the test below it skips the face before its corners are read.
        EXPECT_EQ(face.size(), 3u);
        if (face.size() != 3u)
            continue;
        for (int32_t index : face) {
            EXPECT_TRUE(index >= 0 && index < points.getCount()) << index;
            // The negative result makes the caller's area comparison fail too, and it keeps the
            // lookups below from reading outside the points.
            if (index < 0 || index >= points.getCount())
                return -1.0;
        }
        const Point3<float>& a = points[face[0]];
        const Point3<float>& b = points[face[1]];
        const Point3<float>& c = points[face[2]];
        // Half the z part of the cross product of two edges. The absolute value makes winding
        // irrelevant, so overlapping triangles add up to too large an area instead of cancelling
        // out.
        area += 0.5 * std::fabs(double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x));
    }
    return area;
}

// Builds the face set's own shell, as the renderer would, with problems going to reporter.
class FaceSetBuilder {
public:
    FaceSetBuilder()
    {
        // The services keep a pointer to the reporter and the traversal a pointer to the services,
        // all inside this object. A copy of the builder would still point into the object it was
        // copied from.
        services.reporter = &reporter;
        traversal.browser = &services;
    }
    // Builds and then fetches the shell; a null result is what the tests take as a failed build.
    // Messages gather in reporter over the builder's life, so each test uses a fresh one.
    GShell* build(GvIndexedFaceSet& set)
    {
        set.buildShell(traversal);
        return set.getShell();
    }

    RecordingReporter reporter;
    RecordingBrowserServices services;
    GTraversal traversal;
};

// A 3 x 3 square with a 1 x 1 square hole, and the triangle (4, 0) (5, 0) (4, 1) beside it.
const Points kSquareWithHoleAndTriangle = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {1, 1, 0}, {1, 2, 0},
                                           {2, 2, 0}, {2, 1, 0}, {4, 0, 0}, {5, 0, 0}, {4, 1, 0}};

// The face list holds a count followed by that many indices. A negative count marks a hole in the
// face before it: 4 0 1 2 3 -4 4 5 6 7 is one square with one square hole.
struct HoleCase {
    const char* name;
    Points points;
    std::vector<int32_t> faces;
    size_t triangles;
    double area;
};

TEST(ShellToFaceSet, FacesWithHolesBecomeTrianglesCoveringOnlyTheRing)
{
    // A polygon with n corners in all and h holes splits into n + 2h - 2 triangles: 8 + 2 - 2 = 8
    // for the squares and 6 + 2 - 2 = 6 for the triangles. The areas are outer minus hole, 9 - 1 =
    // 8 and 8 - 0.5 = 7.5.
    const HoleCase cases[] = {
        {"square with a square hole",
         {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}},
         {4, 0, 1, 2, 3, -4, 4, 5, 6, 7},
         8,
         8.0},
        {"triangle with a triangle hole",
         {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, {0.5f, 1.5f, 0}},
         {3, 0, 1, 2, -3, 3, 4, 5},
         6,
         7.5},
    };
    for (const HoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeldShell shell = makeShell(c.points, c.faces);
        const GvNodeHandle hold(shellToIndexedFaceSet(*shell));
        ASSERT_TRUE(hold);
        // The reference points into the node that the handle keeps, so the handle has to stay in
        // scope as long as the set is used.
        const auto& set = static_cast<GvIndexedFaceSet&>(*hold);
        EXPECT_EQ(facesOf(set.coordIndex).size(), c.triangles);
        // The count alone would accept triangles that cover the hole or each other; the area rules
        // that out.
        EXPECT_NEAR(triangleArea(set), c.area, 1e-5);
    }
}

TEST(ShellToFaceSet, FaceColoursFollowEachTriangleToItsFace)
{
    // The list describes two faces, since the hole belongs to the square before it. Two colours
    // are therefore enough: red for the square with its hole, green for the triangle.
    HeldShell shell = makeShell(kSquareWithHoleAndTriangle, {4, 0, 1, 2, 3, -4, 4, 5, 6, 7, 3, 8, 9, 10});
    PointArray colours;
    colours.append(kRed);
    colours.append(kGreen);
    shell->setFaceColors(colours);

    const GvNodeHandle hold(shellToIndexedFaceSet(*shell));
    ASSERT_TRUE(hold);
    auto& set = static_cast<GvIndexedFaceSet&>(*hold);
    // Colours apply to whole faces here, so the colour list must have one entry per written face,
    // 8 for the ring and 1 for the triangle.
    EXPECT_FALSE(set.colorPerVertex.getValue());
    const auto faces = facesOf(set.coordIndex);
    ASSERT_EQ(faces.size(), 9u);
    // The triangle has no hole, so it keeps its own indices and follows the eight triangles of the
    // ring.
    EXPECT_EQ(faces.back(), (std::vector<int32_t>{8, 9, 10}));
    const GvMFColor& written = static_cast<const GvColor&>(*set.color.getValue()).color;
    ASSERT_EQ(written.getCount(), 9);
    // The single red of the square has to be repeated for each triangle cut from it; otherwise the
    // green entry would land on the second triangle.
    for (int32_t f = 0; f < 8; ++f)
        EXPECT_EQ(components(written[f]), components(kRed)) << f;
    EXPECT_EQ(components(written[8]), components(kGreen));

    // The face set reads back into a shell of the same faces without complaint.
    FaceSetBuilder builder;
    GShell* built = builder.build(set);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getFaceCount(), 9);
    EXPECT_TRUE(builder.reporter.all().empty()) << builder.reporter.all();
}

TEST(ShellToFaceSet, VerticesMadeWhereContoursCrossAreWrittenWithTheirColours)
{
    // The second contour crosses the right edge of the first, so the tessellator adds vertices there.
    const Points points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {3, 1, 0}, {5, 1, 0}, {5, 3, 0}, {3, 3, 0}};
    // The second square spans x from 3 to 5 and the first ends at x = 4, so their edges meet at
    // (4, 1) and (4, 3), where the shell has no vertex of its own.
    HeldShell shell = makeShell(points, {4, 0, 1, 2, 3, -4, 4, 5, 6, 7});
    PointArray colours;
    // One colour per vertex, alternating, so that the corners joined by a crossed edge differ in
    // colour.
    for (size_t i = 0; i < points.size(); ++i)
        colours.append(i % 2 == 0 ? kRed : kGreen);
    shell->setColorArray(colours);

    const GvNodeHandle hold(shellToIndexedFaceSet(*shell));
    ASSERT_TRUE(hold);
    auto& set = static_cast<GvIndexedFaceSet&>(*hold);
    const int32_t pointCount = coordOf(set).point.getCount();
    // The eight given points remain and the crossings come on top. The exact number is left open
    // because the tessellator decides it.
    EXPECT_GT(pointCount, 8);
    // The part of the second square inside the first, 1 by 2, is cut out, and the part outside,
    // also 1 by 2, is filled. That gives 16 - 2 + 2 = 16.
    EXPECT_NEAR(triangleArea(set), 16.0 - 2.0 + 2.0, 1e-4);
    EXPECT_TRUE(set.colorPerVertex.getValue());
    // With colours per vertex and no separate colour index, coordIndex also picks the colour, so a
    // vertex added without a colour would leave indices past the end of the colours.
    EXPECT_EQ(static_cast<const GvColor&>(*set.color.getValue()).color.getCount(), pointCount);

    FaceSetBuilder builder;
    ASSERT_NE(builder.build(set), nullptr);
    EXPECT_TRUE(builder.reporter.all().empty()) << builder.reporter.all();
}

TEST(ShellToFaceSet, PlainFacesStayAsTheyAreAndNormalsSetTheCreaseAngle)
{
    HeldShell computed = makeShell(shelltest::unitSquare(), {4, 0, 1, 2, 3});
    const GvNodeHandle computedHold(shellToIndexedFaceSet(*computed));
    auto& smooth = static_cast<GvIndexedFaceSet&>(*computedHold);
    // A face without a hole is passed on as it stands: the square remains a quad and is not cut
    // into triangles.
    EXPECT_EQ(values(smooth.coordIndex), (std::vector<int32_t>{0, 1, 2, 3, -1}));
    EXPECT_EQ(smooth.normal.getValue(), nullptr);
    // 3.16 lies just above pi, so no angle between two faces can exceed it and normals computed
    // later are smoothed across all edges.
    EXPECT_FLOAT_EQ(smooth.creaseAngle.getValue(), 3.16f);

    HeldShell given = makeShell(shelltest::unitSquare(), {4, 0, 1, 2, 3});
    PointArray normals;
    for (int32_t i = 0; i < 4; ++i)
        normals.append({0, 0, 1});
    // Normals given by the shell are to be written out, one per vertex, and the crease angle then
    // goes to 0.
    given->setNormalArray(normals);
    const GvNodeHandle givenHold(shellToIndexedFaceSet(*given));
    auto& explicitNormals = static_cast<GvIndexedFaceSet&>(*givenHold);
    ASSERT_NE(explicitNormals.normal.getValue(), nullptr);
    EXPECT_EQ(static_cast<const GvNormal&>(*explicitNormals.normal.getValue()).vector.getCount(), 4);
    EXPECT_FLOAT_EQ(explicitNormals.creaseAngle.getValue(), 0.0f);
}

TEST(ShellToFaceSet, UnusableFacesAreLeftOut)
{
    // A hole before every face, a face past the vertices with its hole, a two-index face, then a good one.
    HeldShell shell = makeShell(shelltest::unitSquare(), {-3, 0, 1, 2, 3, 0, 1, 9, -3, 0, 1, 2, 2, 0, 1, 3, 0, 1, 2});
    const GvNodeHandle hold(shellToIndexedFaceSet(*shell));
    ASSERT_TRUE(hold);
    // Skipped entries must still be stepped over by their count, or the next face would be read
    // from the middle of the last one. The hole behind the bad face goes with that face and must
    // not attach itself to another.
    EXPECT_EQ(values(static_cast<GvIndexedFaceSet&>(*hold).coordIndex), (std::vector<int32_t>{0, 1, 2, -1}));
}

TEST(IndexedShellToFaceSet, WritesIndexListsOnlyWhereTuplesDifferAndReverses)
{
    Held<GShellI> shell;
    PointArray positions;
    for (const Point3<float>& p : shelltest::unitSquare())
        positions.append(p);
    shell->setVertexArray(positions);
    PointArray normals;
    normals.append({0, 0, 1});
    shell->setNormalArray(normals);
    // The positions double as texture coordinates, so corner 2 of the unit square must read back
    // as (1, 1).
    shell->setTexCoordArray(0, positions, 2);
    // One normal for all corners; texture coordinates follow the positions.
    const ShellVertexIndexRecord tuples[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 2}, {3, 0, 3, 3}};
    // The second number of each tuple selects the normal and is 0 throughout, while the others
    // equal the position index. This makes the normal the one attribute whose indices differ from
    // the positions.
    shell->setTuples(4, tuples);
    const int32_t faces[] = {4, 0, 1, 2, 3};
    // The length counts the numbers in the list and not the faces: one count plus four indices is
    // 5.
    shell->setFaces(5, faces);

    const struct {
        bool reverse;
        std::vector<int32_t> coordIndex;
    } cases[] = {{false, {0, 1, 2, 3, -1}}, {true, {3, 2, 1, 0, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reverse);
        // Both passes convert the same shell, so the second also shows that the first conversion
        // left it usable.
        const GvNodeHandle hold(shellIToIndexedFaceSet(*shell, c.reverse));
        ASSERT_TRUE(hold);
        auto& set = static_cast<GvIndexedFaceSet&>(*hold);
        EXPECT_EQ(values(set.coordIndex), c.coordIndex);
        // Four corners share normal 0, which coordIndex cannot express, so a list of its own is
        // needed. It is shaped like coordIndex, with the -1 at the same place.
        EXPECT_EQ(values(set.normalIndex), (std::vector<int32_t>{0, 0, 0, 0, -1}));
        // An empty texCoordIndex makes the face set use coordIndex for texture coordinates, which
        // is right here because both indices agree at each corner.
        EXPECT_EQ(set.texCoordIndex.getCount(), 0);
        ASSERT_NE(set.texCoord.getValue(), nullptr);
        const GvMFVec2f& texCoords = static_cast<const GvTextureCoordinate&>(*set.texCoord.getValue()).point;
        ASSERT_EQ(texCoords.getCount(), 4);
        EXPECT_EQ(texCoords[2].x, 1.0f);
        EXPECT_EQ(texCoords[2].y, 1.0f);
    }
}

TEST(IndexedShellToFaceSet, TuplesMadeWhereContoursCrossKeepEveryIndexInsideItsArray)
{
    const Points points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {3, 1, 0}, {5, 1, 0}, {5, 3, 0}, {3, 3, 0}};
    Held<GShellI> shell;
    PointArray positions;
    for (const Point3<float>& p : points)
        positions.append(p);
    shell->setVertexArray(positions);
    PointArray normals;
    normals.append({0, 0, 1});
    shell->setNormalArray(normals);
    shell->setTexCoordArray(0, positions, 2);
    std::vector<ShellVertexIndexRecord> tuples;
    // Each corner has its own position and texture coordinate but shares normal 0, so a vertex
    // made at a crossing needs a tuple whose parts all point at existing entries.
    for (int32_t i = 0; i < 8; ++i)
        tuples.push_back({i, 0, i, i});
    shell->setTuples(8, tuples.data());
    const int32_t faces[] = {4, 0, 1, 2, 3, -4, 4, 5, 6, 7};
    shell->setFaces(10, faces);

    const GvNodeHandle hold(shellIToIndexedFaceSet(*shell, false));
    ASSERT_TRUE(hold);
    auto& set = static_cast<GvIndexedFaceSet&>(*hold);
    EXPECT_GT(coordOf(set).point.getCount(), 8);
    // As in the plain shell, the 2 cut out of the first square and the 2 added outside it balance,
    // which leaves 16.
    EXPECT_NEAR(triangleArea(set), 16.0, 1e-4);
    const int32_t normalCount = static_cast<const GvNormal&>(*set.normal.getValue()).vector.getCount();
    // The two lists are read side by side, so they must match in length, terminators included.
    ASSERT_EQ(set.normalIndex.getCount(), set.coordIndex.getCount());
    for (int32_t index : values(set.normalIndex))
        EXPECT_TRUE(index >= -1 && index < normalCount) << index;

    FaceSetBuilder builder;
    ASSERT_NE(builder.build(set), nullptr);
    EXPECT_TRUE(builder.reporter.all().empty()) << builder.reporter.all();
}

TEST(MaterialFromRecord, KeepsSetColoursAndMarksDefaultValuesAsDefaults)
{
    GvMaterialRecord record;
    // The bits decide which values of the record count. Diffuse colour is given below without its
    // bit, to show that the value is then ignored.
    record.set = GvMaterialRecord::kEmissiveColor | GvMaterialRecord::kSpecularColor |
                 GvMaterialRecord::kAmbientIntensity | GvMaterialRecord::kTransparency;
    record.emissiveColor = {0, 1, 0};
    record.specularColor = {0, 0, 0};
    record.ambientIntensity = 0.2f;
    record.transparency = 0.5f;
    record.diffuseColor = {0.1f, 0.1f, 0.1f};  // not marked as set

    const GvNodeHandle hold(materialFromRecord(record));
    auto& material = static_cast<GvMaterial&>(*hold);
    EXPECT_EQ(components(material.emissiveColor.getValue()), components(Point3<float>{0, 1, 0}));
    EXPECT_FALSE(material.emissiveColor.isDefault());
    // Black is the default specular colour and 0.2 the default ambient intensity in VRML, so both
    // fields still count as defaults although the record marks them as set.
    EXPECT_TRUE(material.specularColor.isDefault());
    EXPECT_TRUE(material.ambientIntensity.isDefault());
    EXPECT_FLOAT_EQ(material.transparency.getValue(), 0.5f);
    EXPECT_FALSE(material.transparency.isDefault());
    // 0.8 grey is the VRML default for diffuse colour; the 0.1 in the record must not come
    // through.
    EXPECT_EQ(components(material.diffuseColor.getValue()), components(Point3<float>{0.8f, 0.8f, 0.8f}));
}

// Three triangles coloured red, green, red; the red ones share two points.
HeldShell threeColouredTriangles()
{
    const Points points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {1, 1, 0}};
    // The red faces use points 0 1 2 and 1 6 2, the green one 3 4 5. The gap between 2 and 6 shows
    // whether points are renumbered for each shape.
    HeldShell shell = makeShell(points, {3, 0, 1, 2, 3, 3, 4, 5, 3, 1, 6, 2});
    PointArray colours;
    colours.append(kRed);
    colours.append(kGreen);
    colours.append(kRed);
    shell->setFaceColors(colours);
    return shell;
}

// The casts are unchecked; the shape must hold an indexed face set as its geometry.
const GvIndexedFaceSet& geometryOf(GvNode* shape)
{
    return static_cast<const GvIndexedFaceSet&>(*static_cast<GvShape&>(*shape).geometry.getValue());
}

// Goes from shape to appearance to material with unchecked casts, so both nodes must be present.
const GvMaterial& materialOf(GvNode* shape)
{
    const auto& appearance = static_cast<const GvAppearance&>(*static_cast<GvShape&>(*shape).appearance.getValue());
    return static_cast<const GvMaterial&>(*appearance.material.getValue());
}

TEST(SplitByFaceColour, OneShapePerColourWithOnlyItsFacesAndPoints)
{
    HeldShell shell = threeColouredTriangles();
    GvMaterialRecord record;
    GvMFNode shapes;
    ASSERT_TRUE(splitByFaceColour(*shell, record, nullptr, nullptr, false, false, false, shapes));
    // Three faces but two colours: the red faces are gathered into one shape although the green
    // one lies between them, and the colour met first comes first.
    ASSERT_EQ(shapes.getCount(), 2);

    const GvIndexedFaceSet& red = geometryOf(shapes.get1Value(0));
    EXPECT_EQ(components(materialOf(shapes.get1Value(0)).diffuseColor.getValue()), components(kRed));
    // Points 0 1 2 keep their numbers and point 6 becomes 3, so the second red face 1 6 2 is
    // written as 1 3 2. The shared points 1 and 2 are stored once.
    EXPECT_EQ(values(red.coordIndex), (std::vector<int32_t>{0, 1, 2, -1, 1, 3, 2, -1}));
    ASSERT_EQ(coordOf(red).point.getCount(), 4);
    EXPECT_EQ(components(coordOf(red).point[3]), components(Point3<float>{1, 1, 0}));
    EXPECT_FALSE(red.solid.getValue());

    const GvIndexedFaceSet& green = geometryOf(shapes.get1Value(1));
    EXPECT_EQ(components(materialOf(shapes.get1Value(1)).diffuseColor.getValue()), components(kGreen));
    // The green face used points 3 4 5; in its own shape they start again from 0.
    EXPECT_EQ(values(green.coordIndex), (std::vector<int32_t>{0, 1, 2, -1}));
    EXPECT_EQ(components(coordOf(green).point[0]), components(Point3<float>{5, 0, 0}));
    shapes.removeAll();
}

TEST(SplitByFaceColour, EmissiveTextureSolidAndReverseAreHandedOn)
{
    HeldShell shell = threeColouredTriangles();
    GvMaterialRecord record;
    record.set = GvMaterialRecord::kTransparency;
    record.transparency = 0.25f;
    // Any node stands in for the texture and its transform: the shapes only share them.
    const GvNodeHandle texture(new GvNormal);
    const GvNodeHandle transform(new GvNormal);
    GvMFNode shapes;
    ASSERT_TRUE(splitByFaceColour(*shell, record, texture.get(), transform.get(), true, true, true, shapes));
    ASSERT_EQ(shapes.getCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const auto& appearance =
            static_cast<const GvAppearance&>(*static_cast<GvShape&>(*shapes.get1Value(i)).appearance.getValue());
        // The pointers are compared, not the contents: both shapes must refer to the very nodes
        // that were passed in.
        EXPECT_EQ(appearance.texture.getValue(), texture.get());
        EXPECT_EQ(appearance.textureTransform.getValue(), transform.get());
        EXPECT_FLOAT_EQ(materialOf(shapes.get1Value(i)).transparency.getValue(), 0.25f);
        EXPECT_TRUE(geometryOf(shapes.get1Value(i)).solid.getValue());
    }
    // The face colour now goes to the emissive field, and the diffuse field stays at its 0.8 grey
    // default instead of taking the colour too.
    EXPECT_EQ(components(materialOf(shapes.get1Value(1)).emissiveColor.getValue()), components(kGreen));
    EXPECT_EQ(components(materialOf(shapes.get1Value(1)).diffuseColor.getValue()),
              components(Point3<float>{0.8f, 0.8f, 0.8f}));
    // Each face is turned round in place, 0 1 2 into 2 1 0 and 1 3 2 into 2 3 1. The point numbers
    // are the same as without reversal, and so is the order of the faces.
    EXPECT_EQ(values(geometryOf(shapes.get1Value(0)).coordIndex), (std::vector<int32_t>{2, 1, 0, -1, 2, 3, 1, -1}));
    shapes.removeAll();
}

TEST(SplitByFaceColour, ShellWithoutFaceColoursIsOneShapeWithTheRecordsColour)
{
    HeldShell shell = makeShell(shelltest::unitSquare(), {3, 0, 1, 2, 3, 0, 2, 3});
    GvMaterialRecord record;
    record.set = GvMaterialRecord::kDiffuseColor;
    record.diffuseColor = {0.5f, 0.5f, 0.5f};
    GvMFNode shapes;
    ASSERT_TRUE(splitByFaceColour(*shell, record, nullptr, nullptr, false, false, false, shapes));
    ASSERT_EQ(shapes.getCount(), 1);
    EXPECT_EQ(components(materialOf(shapes.get1Value(0)).diffuseColor.getValue()),
              components(Point3<float>{0.5f, 0.5f, 0.5f}));
    // Without face colours there is nothing to split by, so both triangles stay together and the
    // material takes its colour from the record.
    EXPECT_EQ(facesOf(geometryOf(shapes.get1Value(0)).coordIndex).size(), 2u);
    shapes.removeAll();
}

}  // namespace
