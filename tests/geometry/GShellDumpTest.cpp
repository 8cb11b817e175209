/*
 * Checks the text a shell writes in the VRML 2.0 and 1.0 layouts, and the point lists that can be
 * written and read back. The fixture's dump sends a shell through a writer into one temporary
 * file, closes the writer, then returns the file's bytes as a string. Tests compare that string
 * whole, search it for fragments, or count entries inside one bracketed list with listAfter and
 * occurrences. One test goes further and parses the dump as a scene, with small PROTO nodes in
 * front of it. Tests that cut holes out of faces need the GLU tessellator and skip themselves
 * without it.
 */
#include "geometry/GShellDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "core/EngineClasses.h"
#include "formats/GioTraversal.h"
#include "geometry/GGluTessellator.h"
#include "geometry/GMesh.h"
#include "io/GReporter.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvMField.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvVectorFields.h"

namespace {

using shelltest::HeldShell;
using shelltest::makeShell;
using shelltest::toVector;
using shelltest::unitSquare;

// GTEST_SKIP returns from the enclosing function, so the macro has to stand directly in a test
// body; inside a helper it would leave just the helper.
#define SKIP_WITHOUT_TESSELLATOR() \
    if (!gluLoad())                \
    GTEST_SKIP() << "the polygon tessellator is not available"

// Counts by plain text, so a search for "-1" would also match the start of "-10". The dumps
// searched here hold no such index.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search resumes one character after each hit, not after the whole match, so overlapping
    // matches count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The text between keyword's list brackets.
std::string listAfter(const std::string& text, const std::string& keyword)
{
    // The keyword must be followed by one space and the bracket. A missing keyword gives an empty
    // string, the same result as an empty list.
    const size_t at = text.find(keyword + " [");
    if (at == std::string::npos)
        return {};
    const size_t open = text.find('[', at);
    // If the closing bracket is missing, the length becomes huge and substr cuts it at the end of
    // the text, so the rest of the dump is returned.
    return text.substr(open + 1, text.find(']', open) - open - 1);
}

// A 4x4 square with a 2x2 square hole in its middle (the hole wound the other way).
HeldShell squareWithHole()
{
    // A face is a count followed by that many indexes; the negative count -4 marks a hole in the
    // face before it. The outline runs counterclockwise seen from +z and the hole clockwise.
    return makeShell({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}},
                     {4, 0, 1, 2, 3, -4, 4, 5, 6, 7});
}

class GShellDumpTest : public testing::Test {
protected:
    // The shell's dump through the VRML97 writer's stream.
    std::string dump(GShell& shell, bool vrml2)
    {
        {
            // The inner scope destroys the writer before fileText opens the same path; otherwise
            // the read could miss output that is still buffered.
            GioTraversal writer(path_.wstring().c_str());
            writer.setFormat(GioTraversal::kVrml97);
            // EXPECT is used because the ASSERT macros work only in functions that return void.
            EXPECT_EQ(shell.writeVrml(writer.stream, vrml2), L'}');
        }
        return fileText();
    }

    // Binary mode leaves line ends as they are on disk, so a translated line end would show up in
    // the comparisons. A missing or empty file gives an empty string, not an error.
    std::string fileText()
    {
        std::ifstream file(path_, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // Must stay declared before path_, because members are initialised in declaration order and
    // path_ is built from this folder.
    testsupport::TempFolder folder_{"shelldump"};
    const std::filesystem::path path_{folder_.file("shell.wrl")};
};

TEST_F(GShellDumpTest, QuadInBothVersions)
{
    HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    shell->getFaceCount();
    // The -1 after each face replaces the leading count of the shell's own face list: 4, 0, 1, 2,
    // 3 becomes 0, 1, 2, 3, -1. The box comes from the corners 0 and 1, so its centre is 0.5 and
    // its size 1 in x and y.
    EXPECT_EQ(dump(*shell, true),
              "IndexedFaceSet {\n"
              "\t# Shell Vertices = 4, Faces = 1\n"
              "\t#bboxCenter 0.500000 0.500000 0.000000 bboxSize 1.000000 1.000000 0.000000\n"
              "\tcoord Coordinate {point [0.0000000 0.0000000 0.0000000,1.0000000 0.0000000 0.0000000,"
              "1.0000000 1.0000000 0.0000000,0.0000000 1.0000000 0.0000000]}\n"
              "\tcoordIndex [\n"
              "\t\t 0, 1, 2, 3, -1]}");
    // In the 1.0 layout the coordinates are a node of their own beside the face set, a Separator
    // holds both, and the index rows sit one tab deeper.
    EXPECT_EQ(dump(*shell, false),
              "Separator {\n"
              "\t# Shell Vertices = 4, Faces = 1\n"
              "\t#bboxCenter 0.500000 0.500000 0.000000 bboxSize 1.000000 1.000000 0.000000\n"
              "\tCoordinate3 {point [0.0000000 0.0000000 0.0000000,1.0000000 0.0000000 0.0000000,"
              "1.0000000 1.0000000 0.0000000,0.0000000 1.0000000 0.0000000]}\n"
              "\tIndexedFaceSet {coordIndex [\n"
              "\t\t\t 0, 1, 2, 3, -1]}}");
}

TEST_F(GShellDumpTest, EmptyShellWritesOnlyTheFrameAndComments)
{
    HeldShell shell;
    const std::string text = dump(*shell, true);
    // rfind with start position 0 is a prefix test. The prefix stops before the box numbers, so
    // the values written for an empty box are left open.
    EXPECT_EQ(text.rfind("IndexedFaceSet {\n\t# Shell Vertices = 0, Faces = 0\n\t#bboxCenter ", 0), 0u) << text;
    EXPECT_EQ(text.find("coord"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
}

TEST_F(GShellDumpTest, BindingsFollowWhatTheShellHolds)
{
    const std::vector<Point3<float>> up(4, Point3<float>{0, 0, 1});
    const std::vector<Point3<float>> red(4, Point3<float>{1, 0, 0});
    const Point3<float> faceUp{0, 0, 1};
    const Point3<float> faceGreen{0, 1, 0};
    // The flags choose what is added to the shell; present and absent list fragments that must and
    // must not occur in its dump. The last case bans PER_VERTEX only together with a node name,
    // because texture coordinates are set there too and have a binding of their own.
    struct Case {
        const char* name;
        bool vrml2;
        bool vertexNormals;
        bool flat;
        bool vertexColors;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"vertex data, 2.0", true, true, false, true,
         {"normal Normal {vector [", "normalPerVertex TRUE\n\tcreaseAngle 3.14", "color Color {color [",
          "colorPerVertex TRUE", "texCoord TextureCoordinate {point [0.0000000 1.0000000,"},
         {"PER_", "FALSE"}},
        {"vertex data, 1.0", false, true, false, true,
         {"Normal {vector [", "NormalBinding { value PER_VERTEX_INDEXED }", "Material {diffuseColor [",
          "MaterialBinding { value PER_VERTEX_INDEXED }", "TextureCoordinate2 {point [",
          "TextureCoordinateBinding { value PER_VERTEX_INDEXED }"},
         {"creaseAngle", "PerVertex"}},
        // A flat shell writes its face normals even when it has vertex normals.
        {"face data, 2.0", true, true, true, false,
         {"normal Normal {vector [0.0000000 0.0000000 1.0000000]}", "normalPerVertex FALSE",
          "color Color {color [0.0000000 1.0000000 0.0000000]}", "colorPerVertex FALSE"},
         {"TRUE"}},
        {"face data, 1.0", false, false, false, false,
         {"NormalBinding { value PER_FACE }", "MaterialBinding { value PER_FACE }"},
         {"NormalBinding { value PER_VERTEX", "MaterialBinding { value PER_VERTEX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shell for each case keeps normals, colours and attributes of one case out of the
        // next.
        HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
        if (c.vertexNormals)
            shell->setNormals(4, up.data(), false);
        if (c.flat)
            shell->addAttributes(GShell::kAttributeFlat);
        if (c.vertexColors)
            shell->copyColors(4, red.data());
        // Face normals and face colours are set in every case, so the vertex data cases also prove
        // that vertex data wins over face data when both exist.
        shell->setFaceNormals(1, &faceUp, false);
        shell->copyFaceColors(1, &faceGreen);
        // Points with three components go in, but only the first two are written: the first entry
        // {0, 1, 0} appears as "0.0000000 1.0000000,".
        const std::vector<Point3<float>> uv = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
        shell->setTexCoords2(0, 4, uv.data());
        const std::string text = dump(*shell, c.vrml2);
        for (const std::string& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

TEST_F(GShellDumpTest, PaletteFaceColoursAreWrittenPerFace)
{
    HeldShell shell = makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
    const std::vector<Point3<float>> palette = {{1, 0, 0}, {0, 0, 1}};
    // Face 0 takes palette entry 1 (blue) and face 1 entry 0 (red), so the expected list is blue,
    // red. The palette is as long as the face list, so only this swapped order shows that the
    // indexes are followed.
    const int32_t indexes[] = {1, 0};
    shell->copyFaceColors(2, palette.data());
    shell->faceColorIndex.assign(2, indexes);
    const std::string colours = listAfter(dump(*shell, true), "color Color {color");
    EXPECT_EQ(colours, "0.0000000 0.0000000 1.0000000,1.0000000 0.0000000 0.0000000");
}

TEST_F(GShellDumpTest, FacesWithIndexesOutsideTheVerticesAreNotWritten)
{
    // The log and the browser are declared before the shell, so they are destroyed after it and
    // the pointers handed over stay valid for its whole life.
    testsupport::RecordingReporter log;
    RecordingBrowserServices browser;
    browser.reporter = &log;
    // Index 9 is outside the four vertices, so the whole triangle is dropped, not just the bad
    // corner. The quad behind it must still come out, which shows that the walk over the face list
    // keeps its place.
    HeldShell shell = makeShell(unitSquare(), {3, 0, 1, 9, 4, 0, 1, 2, 3});
    shell->setBrowser(&browser);
    const std::string text = dump(*shell, true);
    EXPECT_EQ(listAfter(text, "coordIndex"), "\n\t\t 0, 1, 2, 3, -1") << text;
    EXPECT_FALSE(log.records().empty());
}

TEST_F(GShellDumpTest, PointListsBreakBeforeTheFifthPointAndReadBack)
{
    PointArray points;
    for (int32_t i = 0; i < 6; ++i)
        points.append(Point3<float>{float(i), 0.5f, -1.0f});
    {
        // The stream's scope ends before the file is read. The same ioVrmlPoints call works in
        // both directions: it returns the closing brace when writing and the number of points when
        // reading.
        AStream out(path_.wstring().c_str(), "w");
        EXPECT_EQ(ioVrmlPoints(out, points), L'}');
    }
    const std::string text = fileText();
    // Six points need a single break: points 0 to 3 share the first line, and points 4 and 5
    // follow on the second.
    EXPECT_EQ(occurrences(text, "\n"), 1u) << text;
    EXPECT_NE(text.find("\n\t(4.0000000 0.5000000 -1.0000000)"), std::string::npos) << text;

    AStream in(path_.wstring().c_str(), "r");
    PointArray read;
    ASSERT_EQ(ioVrmlPoints(in, read), 6);
    // The coordinates are whole numbers and halves, which seven decimals and a float both hold
    // exactly, so the round trip loses nothing.
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(read[i].x, points[i].x);
        EXPECT_FLOAT_EQ(read[i].y, points[i].y);
        EXPECT_FLOAT_EQ(read[i].z, points[i].z);
    }
}

TEST_F(GShellDumpTest, TruncatedPointListIsRefused)
{
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the next line opens the file. The second point stops after two numbers.
    std::ofstream(path_, std::ios::binary) << "{ (1 2 3), (4 5";
    AStream in(path_.wstring().c_str(), "r");
    PointArray read;
    testsupport::RecordingReporter log;
    in.setReporter(&log);
    EXPECT_EQ(readVrmlPoints(in, read), -1);
    EXPECT_FALSE(log.records().empty());
    // A refused list is not rolled back: the point completed before the error stays in the array,
    // so callers have to check for -1 and not the count.
    EXPECT_EQ(read.getCount(), 1);
}

TEST_F(GShellDumpTest, HolesAreTriangulatedOnACopyWithPerTriangleFaceData)
{
    SKIP_WITHOUT_TESSELLATOR();
    HeldShell shell = squareWithHole();
    const Point3<float> up{0, 0, 1};
    const Point3<float> green{0, 1, 0};
    shell->setFaceNormals(1, &up, false);
    shell->copyFaceColors(1, &green);
    // Taken before both dumps, so the check after the loop would catch a change made by either
    // layout.
    const std::vector<int32_t> facesBefore = toVector(shell->faces);

    for (const bool vrml2 : {true, false}) {
        SCOPED_TRACE(vrml2 ? "2.0" : "1.0");
        const std::string text = dump(*shell, vrml2);
        const std::string indexes = listAfter(text, "coordIndex");
        // A polygon with v corners in total and h holes splits into v + 2h - 2 triangles, here 8 +
        // 2 - 2 = 8. Each ends with -1, and the 8 faces have 7 separators between them.
        EXPECT_EQ(occurrences(indexes, "-1"), 8u) << text;
        EXPECT_EQ(occurrences(indexes, ",\n"), 7u) << text;
        // A -4 here would mean that the hole's raw count had slipped through as an index.
        EXPECT_EQ(occurrences(indexes, "-4"), 0u) << text;
        // The header describes the triangulated copy: one face has become 8, while the vertex
        // count stays at 8 because cutting the hole adds no points.
        EXPECT_NE(text.find("# Shell Vertices = 8, Faces = 8"), std::string::npos) << text;
        const std::string normals = listAfter(text, vrml2 ? "normal Normal {vector" : "Normal {vector");
        // The shell holds one normal and one colour for its single face; the dump has to repeat
        // them for each triangle, or the per-face lists would be too short for the faces.
        EXPECT_EQ(occurrences(normals, "0.0000000 0.0000000 1.0000000"), 8u) << text;
        const std::string colours = listAfter(text, vrml2 ? "color Color {color" : "Material {diffuseColor");
        EXPECT_EQ(occurrences(colours, "0.0000000 1.0000000 0.0000000"), 8u) << text;
    }
    EXPECT_EQ(toVector(shell->faces), facesBefore);
    EXPECT_EQ(shell->getVertexCount(), 8);
    EXPECT_EQ(shell->faceNormals.getCount(), 1);
    EXPECT_EQ(shell->faceColors.getCount(), 1);
}

// Stand-ins for the VRML97 geometry nodes, so that the reader checks the written fields and values.
constexpr const wchar_t* kGeometryProtos =
    L"PROTO Coordinate [ exposedField MFVec3f point [] ] { Group { } }\n"
    L"PROTO Normal [ exposedField MFVec3f vector [] ] { Group { } }\n"
    L"PROTO Color [ exposedField MFColor color [] ] { Group { } }\n"
    L"PROTO TextureCoordinate [ exposedField MFVec2f point [] ] { Group { } }\n"
    L"PROTO IndexedFaceSet [ exposedField SFNode coord NULL exposedField SFNode normal NULL\n"
    L"  exposedField SFNode color NULL exposedField SFNode texCoord NULL field MFInt32 coordIndex []\n"
    L"  field SFBool normalPerVertex TRUE field SFBool colorPerVertex TRUE field SFFloat creaseAngle 0 ]\n"
    L"  { Group { } }\n";

TEST_F(GShellDumpTest, Vrml2DumpReadsBackWithTheClassicReader)
{
    SKIP_WITHOUT_TESSELLATOR();
    // The factories are global to the process and another test may have created them already, so
    // they are made only when none is set.
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    HeldShell shell = squareWithHole();
    const Point3<float> green{0, 1, 0};
    shell->copyFaceColors(1, &green);
    const std::vector<Point3<float>> uv = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {.25f, .25f, 0}, {.25f, .75f, 0}, {.75f, .75f, 0}, {.75f, .25f, 0}};
    shell->setTexCoords2(0, 8, uv.data());
    const std::string text = dump(*shell, true);

    // The PROTO declarations must come first, because a node type has to be declared before the
    // dump can use it.
    std::wstring world = kGeometryProtos;
    // Copies each char into one wchar_t, which is correct only while the dump is plain ASCII.
    world.append(text.begin(), text.end());
    testsupport::RecordingReporter log;
    GvNodeHandle root(new GvScene);
    GvNodeHandle made(static_cast<GvScene&>(*root).createVrmlFromString(world.c_str(), &log, L"dump", nullptr));
    ASSERT_NE(made.get(), nullptr);
    ASSERT_TRUE(log.records().empty()) << testing::PrintToString(log.records()) << "\n" << text;
    auto& scene = static_cast<GvScene&>(*made);
    // PROTO declarations add no children to the scene, so the face set must be the only one.
    ASSERT_EQ(scene.children.getCount(), 1);
    GvNode* faceSet = scene.children.get1Value(0);
    // The casts are unchecked and rely on the field types declared in kGeometryProtos. A null
    // result stays null through the cast, so the assertion after it still catches a missing field.
    auto* coordIndex = static_cast<GvMFInt32*>(faceSet->getFieldByName(L"coordIndex"));
    ASSERT_NE(coordIndex, nullptr);
    // 8 triangles with three indexes and a closing -1 each make 32 entries.
    ASSERT_EQ(coordIndex->getCount(), 32);
    for (int32_t t = 0; t < 8; ++t) {
        EXPECT_EQ((*coordIndex)[4 * t + 3], -1);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_GE((*coordIndex)[4 * t + k], 0);
            EXPECT_LT((*coordIndex)[4 * t + k], 8);
        }
    }
    auto* colorPerVertex = static_cast<GvSFBool*>(faceSet->getFieldByName(L"colorPerVertex"));
    ASSERT_NE(colorPerVertex, nullptr);
    // The PROTO's default is TRUE, so FALSE can only come from the dumped text.
    EXPECT_FALSE(colorPerVertex->getValue());
    auto* color = static_cast<GvSFNode*>(faceSet->getFieldByName(L"color"));
    ASSERT_NE(color, nullptr);
    ASSERT_NE(color->getValue(), nullptr);
    auto* colours = static_cast<GvMFColor*>(color->getValue()->getFieldByName(L"color"));
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->getCount(), 8);
    auto* texCoord = static_cast<GvSFNode*>(faceSet->getFieldByName(L"texCoord"));
    ASSERT_NE(texCoord, nullptr);
    ASSERT_NE(texCoord->getValue(), nullptr);
    auto* uvRead = static_cast<GvMField*>(texCoord->getValue()->getFieldByName(L"point"));
    ASSERT_NE(uvRead, nullptr);
    // Texture coordinates belong to vertices, so their number stays 8 because of the 8 vertices,
    // not because of the 8 triangles.
    EXPECT_EQ(uvRead->getCount(), 8);
}

}  // namespace

namespace {

TEST_F(GShellDumpTest, MeshDumpsItsGridQuadsAndStaysImplicit)
{
    // Three points per row and two rows, so point (column, row) has index row * 3 + column. The
    // first quad goes to the next row, across and back: 0, 3, 4, 1.
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
    GvNodeHandle held(new GMesh(3, 2, points));
    auto& mesh = static_cast<GMesh&>(*held);
    const std::string text = dump(mesh, true);
    EXPECT_NE(text.find("coordIndex"), std::string::npos) << text;
    EXPECT_NE(text.find("0, 3, 4, 1, -1"), std::string::npos) << text;
    // The quads are produced for the dump without being stored: the face array stays empty, while
    // the count still follows from the grid, (3 - 1) * (2 - 1) = 2.
    EXPECT_TRUE(mesh.faces.isEmpty());
    EXPECT_EQ(mesh.getFaceCount(), 2);
}

}  // namespace
