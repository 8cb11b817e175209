/*
 * Feeds OBJ and STL input, mostly built in memory, to GvSTLParser and checks the Shapes, index
 * lists, materials and messages that come out. A test sets the fixture's fields first, then calls
 * read, which makes a new scene, configures a reader from those fields and runs it over the bytes.
 * Each such call replaces the scene held before, while the log keeps collecting, so tests that
 * read several times clear it before they count messages. Tests of material libraries also write
 * files to a temporary folder and pass the path of an OBJ beside them. The budget test sets up its
 * own scene and reader, because the limit must be in place before reading starts.
 */
#include "formats/GvSTLParser.h"
#include "formats/GvLineReader.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GMemoryStreams.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvMultiTexture.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// Gives a point as a vector, so that all three coordinates are compared exactly in one expectation
// and printed when they differ.
std::vector<float> pointValues(const Point3<float>& p)
{
    return {p.x, p.y, p.z};
}

// Copies the list with its -1 face ends, so expected values must contain them too.
std::vector<int32_t> values(const GvMFInt32& list)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.getCount(); ++i)
        out.push_back(list[i]);
    return out;
}

// The fields at the end are inputs to the next read, apart from the log and the scene handle. A
// test that changes one between reads must set it back if later reads should not see it.
class GvSTLParserTest : public testing::Test {
protected:
    enum class Kind { Obj, Stl };

    // Reads bytes as the kind into a new scene; result receives the reader's answer.
    GvScene& read(const std::string& bytes, Kind kind, int32_t* result = nullptr, const std::string& path = "")
    {
        // The handle keeps the scene alive after read returns. The next read puts another scene in
        // its place, so references taken from an earlier one must not be used after that.
        scene_ = GvNodeHandle(new GvScene);
        auto& scene = static_cast<GvScene&>(*scene_);
        GvSTLParser reader;
        reader.reporter = &log;
        reader.sourceName = kind == Kind::Obj ? L"test.obj" : L"test.stl";
        scene.prepareReader(reader);
        // Zero means that the test sets no limit and the budget keeps the one it has.
        if (fileLimit > 0)
            scene.memoryBudget()->takeBrowserFileLimit(fileLimit);
        reader.sessionFolder = sessionFolder;
        // The reader gets the address of the flag, not its value, so a stop set before or during
        // the read can be seen.
        reader.stop = &stop;
        GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        int32_t answer;
        if (kind == Kind::Obj) {
            // Set for OBJ only: the tests expect solid to be TRUE on OBJ faces and FALSE on STL
            // faces.
            reader.keepSolid = true;
            // The path places the OBJ on disk, and library names are looked up beside it. Tests
            // that need no library file leave it empty.
            answer = reader.readOBJ(&stream, std::filesystem::path(path).wstring().c_str());
        } else {
            answer = reader.readSTL(&stream);
        }
        if (result != nullptr)
            *result = answer;
        return scene;
    }

    // The read fails with the message once, keeping the Shapes made before.
    void expectRefusedStl(const std::string& bytes, const wchar_t* message, int32_t shapes)
    {
        // Starts at the success value, so the -1 expected below can only come from the reader.
        int32_t result = 0;
        log.clear();
        GvScene& scene = read(bytes, Kind::Stl, &result);
        EXPECT_EQ(result, -1) << bytes;
        EXPECT_EQ(log.count(Level::Error, message), 1u) << bytes;
        EXPECT_EQ(scene.children.getCount(), shapes) << bytes;
    }

    // Neither the index nor the node type is checked here or in faces, so tests assert the number
    // of children first.
    static GvShape& shape(GvScene& scene, int32_t i) { return static_cast<GvShape&>(*scene.children.get1Value(i)); }
    static GvIndexedFaceSet& faces(GvScene& scene, int32_t i)
    {
        return static_cast<GvIndexedFaceSet&>(*shape(scene, i).geometry.getValue());
    }
    // A face set without a coordinate node counts as 0 points.
    static int32_t pointCount(GvScene& scene, int32_t i)
    {
        auto* coord = static_cast<GvCoordinate*>(faces(scene, i).coord.getValue());
        return coord != nullptr ? coord->point.getCount() : 0;
    }
    static std::wstring name(GvNode& node) { return node.getName().text(); }

    // An STL binary: the header, then one record per triangle of nine floats, with its attribute byte count.
    static std::string binaryStl(const std::string& header, uint32_t announced, const std::vector<float>& corners,
                                 uint16_t attributes = 0)
    {
        // The header is padded with spaces or cut to exactly 80 bytes, and the count follows at
        // byte 80. The first record therefore starts at byte 84.
        std::string bytes = header;
        bytes.resize(80, ' ');
        // The announced count is written as given, whatever the number of corners, so that a test
        // can make the two disagree. The bytes go out in the machine's own order, which has to be
        // little-endian for STL.
        bytes.append(reinterpret_cast<const char*>(&announced), 4);
        // Each record takes 12 + 36 + 2 = 50 bytes. Floats left over after the last full group of
        // nine are not written.
        for (size_t t = 0; t + 9 <= corners.size(); t += 9) {
            const float normal[3] = {0, 0, 1};
            bytes.append(reinterpret_cast<const char*>(normal), 12);
            bytes.append(reinterpret_cast<const char*>(&corners[t]), 36);
            bytes.append(reinterpret_cast<const char*>(&attributes), 2);
        }
        return bytes;
    }

    RecordingReporter log;
    GString sessionFolder;
    int32_t fileLimit = 0;
    // Atomic because the reader looks at it through a pointer while another thread may set it.
    std::atomic<bool> stop{false};
    GvNodeHandle scene_;
};

// A grid of side x side points in the z = 0 plane, two triangles a cell: its corners, three points each.
std::vector<float> gridTriangles(int32_t side)
{
    std::vector<float> corners;
    // Each cell gives two triangles of nine floats, so side 2 needs 1 * 1 * 18 floats and the
    // vector never has to grow.
    corners.reserve(static_cast<size_t>(side - 1) * static_cast<size_t>(side - 1) * 18);
    const auto corner = [&](int32_t x, int32_t y) {
        corners.insert(corners.end(), {static_cast<float>(x), static_cast<float>(y), 0.0f});
    };
    for (int32_t y = 0; y + 1 < side; ++y) {
        for (int32_t x = 0; x + 1 < side; ++x) {
            // Both triangles use the diagonal from (x, y) to (x + 1, y + 1) and turn
            // counter-clockwise, so neighbours share whole edges and no triangle occurs twice.
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
        }
    }
    return corners;
}

TEST_F(GvSTLParserTest, ObjFaceRunsBecomeNamedShapes)
{
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    {
        GvScene& scene = read(square + "f 1 2 3 4\n", Kind::Obj);
        ASSERT_EQ(scene.children.getCount(), 1);
        // A run with neither a group nor a material gets this fixed name.
        EXPECT_EQ(name(shape(scene, 0)), L"<Default>");
        EXPECT_EQ(shape(scene, 0).appearance.getValue(), nullptr);
        EXPECT_TRUE(faces(scene, 0).solid.getValue());
        // OBJ counts vertices from 1 and coordIndex from 0, so 1 2 3 4 becomes 0 1 2 3, with -1
        // closing the face. The quad is not split into triangles.
        EXPECT_EQ(values(faces(scene, 0).coordIndex), (std::vector<int32_t>{0, 1, 2, 3, -1}));
    }
    {
        // Groups name the run; only a material ends it.
        GvScene& scene = read(square + "g a\nf 1 2 3\ng b\nf 1 3 4\n", Kind::Obj);
        ASSERT_EQ(scene.children.getCount(), 1);
        EXPECT_EQ(name(shape(scene, 0)), L"b");
        // The Shape's name must also be entered in the scene's name space, and lead back to this
        // very node.
        EXPECT_EQ(scene.getNameSpace()->findNode(shape(scene, 0).getName()), &shape(scene, 0));
    }
}

TEST_F(GvSTLParserTest, ObjIndexForms)
{
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Each case is read behind the same three vertices. With these defined, -3 means the first
    // vertex, index 0, and -4 would lie before it.
    const struct {
        const char* lines;
        std::vector<int32_t> coordIndex;
        // Empty when the faces kept name no texture coordinates. In the last case the face with
        // texture indexes is dropped, so nothing of it may remain in this list.
        std::vector<int32_t> texCoordIndex;
    } cases[] = {
        // Negative indexes count back from the entries defined so far.
        {"f -3 -2 -1\n", {0, 1, 2, -1}, {}},
        // v/t: the texture coordinates named; the normals stay at the coordinates' own indexes.
        {"vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1/2 2/3 3/4\n", {0, 1, 2, -1}, {1, 2, 3, -1}},
        // A face naming a vertex past those defined, or vertex 0, or counting back past the first, is dropped.
        {"f 1 2 9\nf 0 1 2\nf -4 1 2\nf 3 2 1\n", {2, 1, 0, -1}, {}},
        // A face naming a texture coordinate not defined is dropped too.
        {"vt 0 0\nf 1/2 2/1 3/1\nf 1 2 3\n", {0, 1, 2, -1}, {}},
    };
    for (const auto& c : cases) {
        GvScene& scene = read(triangle + c.lines, Kind::Obj);
        // Each case leaves one face in one Shape, so the dropped faces must not open Shapes of
        // their own.
        ASSERT_EQ(scene.children.getCount(), 1) << c.lines;
        EXPECT_EQ(values(faces(scene, 0).coordIndex), c.coordIndex) << c.lines;
        EXPECT_EQ(values(faces(scene, 0).texCoordIndex), c.texCoordIndex) << c.lines;
        // Stays empty even in the case with three vn lines, because its faces name no normals.
        EXPECT_TRUE(values(faces(scene, 0).normalIndex).empty()) << c.lines;
    }
    // Dropped faces: the first is told at its line, then their number once.
    log.clear();
    // Three of the four faces are bad: index 9 is past the end, 0 is no vertex and -4 counts back
    // too far. The total is therefore 3, while the single message appears for the first alone.
    read(triangle + "f 1 2 9\nf 0 1 2\nf -4 1 2\nf 3 2 1\n", Kind::Obj);
    EXPECT_EQ(log.count(Level::Warning, L"Face dropped"), 1u);
    EXPECT_EQ(log.count(Level::Warning, L"3 faces dropped in all"), 1u);
    // At the stop request the read ends, with nothing made.
    stop = true;
    int32_t stopped = 0;
    std::string many = triangle;
    // Many valid faces make sure that Shapes would appear if the flag were ignored, and give the
    // reader many lines at which to notice it.
    for (int32_t i = 0; i < 10000; ++i)
        many += "f 1 2 3\n";
    EXPECT_EQ(read(many, Kind::Obj, &stopped).children.getCount(), 0);
    EXPECT_EQ(stopped, -1);
    // Without this the reads further down would end at once as well.
    stop = false;
    // A face line past the line limit keeps what fits and says so.
    std::string longFace = "f 1 2 3";
    // Two characters are added per turn until the line is longer than the limit, so it ends one or
    // two characters past it.
    while (longFace.size() <= GvLineReader::kDefaultLineLimit)
        longFace += " 1";
    log.clear();
    GvScene& cut = read(triangle + longFace + "\nf 3 2 1\n", Kind::Obj);
    // One Shape shows that the read carries on after the cut line instead of failing.
    ASSERT_EQ(cut.children.getCount(), 1);
    EXPECT_EQ(log.count(Level::Warning, L"Line longer than 1048576 characters"), 1u);
    // The list must end with a closed face, whatever part of the long line was kept.
    EXPECT_EQ(values(faces(cut, 0).coordIndex).back(), -1);
    // Missing numbers read as 0; numbers are read the same whatever the locale's decimal point.
    GvScene& scene = read("v 1.5\nv 2 e\nv 0 1e1 +2\nf 1 2 3\n", Kind::Obj);
    ASSERT_EQ(scene.children.getCount(), 1);
    const auto& point = static_cast<GvCoordinate*>(faces(scene, 0).coord.getValue())->point;
    ASSERT_EQ(point.getCount(), 3);
    // The first line names only x, so y and z become 0. In the second, the lone e is no number and
    // also gives 0. In the third, 1e1 is 10 and +2 is 2.
    EXPECT_EQ(pointValues(point[0]), (std::vector<float>{1.5f, 0, 0}));
    EXPECT_EQ(pointValues(point[1]), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(pointValues(point[2]), (std::vector<float>{0, 10, 2}));
}

TEST_F(GvSTLParserTest, MtlMaterialsAndTextures)
{
    testsupport::TempFolder folder("gvstl-mtl");
    const std::filesystem::path base(folder.path());
    // Registered before the read, so that the reader may open m.mtl in the temporary folder.
    addAllowedLocalRoot(base.wstring().c_str());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the read. Its first Kd stands before any newmtl and must not reach shiny.
    std::ofstream(base / "m.mtl") << "Kd 0 0 1\n"
                                      "newmtl shiny\nKd 1 0 0\nKs 0.5 0.5 0.5\nNs 128\nd 0.25\nKe 1 2\n"
                                      "map_Kd wood.png\nmap_Bump bumps.png\n"
                                      "newmtl plain\nNs 1000\n";
    GvScene& scene = read("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl shiny\nf 1 2 3\nusemtl plain\nf 3 2 1\n"
                          "usemtl none\nf 1 3 2\n",
                          Kind::Obj, nullptr, (base / "w.obj").string());
    // Each usemtl ends the run before it, so three faces give three Shapes. The name none is not
    // in the library; its face still gets a Shape, but without an appearance.
    ASSERT_EQ(scene.children.getCount(), 3);
    auto* shiny = static_cast<GvAppearance*>(shape(scene, 0).appearance.getValue());
    ASSERT_NE(shiny, nullptr);
    EXPECT_EQ(name(*shiny), L"shiny");
    auto& material = static_cast<GvMaterial&>(*shiny->material.getValue());
    EXPECT_EQ(pointValues(material.diffuseColor.getValue()), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(pointValues(material.specularColor.getValue()), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    // Ns 128 gives the full shininess of 1. The opacity d runs the other way from transparency: 1
    // - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(material.shininess.getValue(), 1.0f);
    EXPECT_FLOAT_EQ(material.transparency.getValue(), 0.75f);
    // A colour line short of numbers changes nothing.
    EXPECT_TRUE(material.emissiveColor.isDefault());
    // A material with two maps gets a multi-texture, with its textures and their roles in the
    // order of the map lines.
    auto* multi = rtCast<GvMultiTexture>(shiny->texture.getValue());
    ASSERT_NE(multi, nullptr);
    // The roles go into the role list the multi-texture keeps beside its blend modes.
    ASSERT_EQ(multi->type.getCount(), 2);
    EXPECT_EQ(std::wstring(multi->type[0].text()), L"DIFFUSE");
    EXPECT_EQ(std::wstring(multi->type[1].text()), L"BUMP");
    auto* wood = rtCast<GvImageTexture>(multi->texture.get1Value(0));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(std::wstring(wood->url[0].text()), L"wood.png");

    auto* plain = static_cast<GvAppearance*>(shape(scene, 1).appearance.getValue());
    ASSERT_NE(plain, nullptr);
    // Ns 128 already gave 1, so 1000 shows that larger values are held at 1.
    EXPECT_FLOAT_EQ(static_cast<GvMaterial&>(*plain->material.getValue()).shininess.getValue(), 1.0f);
    EXPECT_EQ(shape(scene, 2).appearance.getValue(), nullptr);
}

// An OBJ may name any file as its material library: only files its session may read are opened.
TEST_F(GvSTLParserTest, MaterialLibrariesOutsideTheSessionAreNotRead)
{
    testsupport::TempFolder folder("gvstl-sessions");
    const std::filesystem::path cache = std::filesystem::path(folder.path()) / "cache";
    // The cache folder is set for the whole process, so the earlier one is remembered and put back
    // at the end.
    const GString previousCache = FileCache::cacheFolder();
    ASSERT_TRUE(FileCache::setCacheFolder(cache.wstring().c_str()));
    const std::filesystem::path mine = cache / "~MINE";
    std::filesystem::create_directories(mine / "x");
    std::filesystem::create_directories(cache / "~OTHER");
    const std::string red = "newmtl red\nKd 1 0 0\n";
    // This file exists and holds a valid material, so an appearance would show up if it were read.
    // Its absence cannot be put down to a missing file.
    std::ofstream(cache / "~OTHER" / "a.mtl") << red;
    std::ofstream(mine / "x" / "own.mtl") << red;
    // The session covers all of ~MINE. The OBJ lies in its subfolder x, so own.mtl is inside,
    // while ../../~OTHER climbs out to a neighbouring session.
    sessionFolder = GString((mine.wstring() + L"/").c_str());

    const struct {
        const char* library;
        bool read;
        const wchar_t* told;  // the one warning, null for none
    } cases[] = {{"own.mtl", true, nullptr},
                 {"../../~OTHER/a.mtl", false, L"mtllib ../../~OTHER/a.mtl is outside the folders this world may read"},
                 {"/etc/passwd", false, L"is outside the folders"},
                 {"gone.mtl", false, L"mtllib gone.mtl was not found"}};
    for (const auto& c : cases) {
        log.clear();
        // The library is named twice, before and after the face, so the counts below also show
        // that a refused or missing library is told once, not at each mention.
        GvScene& scene = read(std::string("mtllib ") + c.library + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n" +
                                  "mtllib " + c.library + "\n",
                              Kind::Obj, nullptr, (mine / "x" / "w.obj").string());
        ASSERT_EQ(scene.children.getCount(), 1) << c.library;
        // The face is read in every case; a library that cannot be used only costs it the
        // appearance.
        EXPECT_EQ(shape(scene, 0).appearance.getValue() != nullptr, c.read) << c.library;
        EXPECT_EQ(log.count(Level::Warning, L"mtllib"), c.told != nullptr ? 1u : 0u) << c.library;
        if (c.told != nullptr) {
            EXPECT_EQ(log.count(Level::Warning, c.told), 1u) << c.library;
        }
    }
    if (!previousCache.isEmpty())
        FileCache::setCacheFolder(previousCache.text());
}

TEST_F(GvSTLParserTest, AsciiStlSolids)
{
    const std::string facet = " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
                              "  endloop\n endfacet\n";
    // Shares the edge from (1, 0, 0) to (0, 1, 0) with the first facet and adds the corner (1, 1,
    // 0).
    const std::string second = " facet normal 0 0 1\n  outer loop\n   vertex 1 0 0\n   vertex 1 1 0\n   vertex 0 1 0\n"
                               "  endloop\n endfacet\n";
    {
        GvScene& scene = read("solid one\n" + facet + "endsolid one\nsolid two\n" + facet + "endsolid two\n", Kind::Stl);
        ASSERT_EQ(scene.children.getCount(), 2);
        EXPECT_EQ(name(shape(scene, 0)), L"one");
        EXPECT_EQ(name(shape(scene, 1)), L"two");
        EXPECT_NE(shape(scene, 0).appearance.getValue(), nullptr);
        // The same node, not an equal copy: all the solids of this file share one appearance.
        EXPECT_EQ(shape(scene, 0).appearance.getValue(), shape(scene, 1).appearance.getValue());
        EXPECT_FALSE(faces(scene, 0).solid.getValue());
        // Just above pi, so no angle between two faces exceeds it and normals are smoothed over
        // every edge.
        EXPECT_FLOAT_EQ(faces(scene, 0).creaseAngle.getValue(), 3.15f);
    }
    // Bitwise equal corners merge: a shared edge gives 4 points; 0 and -0 stay apart.
    std::string negativeZero = facet;
    // The 12 is the length of the text searched for. Only the first corner changes, so the second
    // facet adds one point to the three already there.
    negativeZero.replace(negativeZero.find("vertex 0 0 0"), 12, "vertex -0 0 0");
    const struct {
        std::string facets;
        int32_t points;
    } merging[] = {{facet + facet, 3}, {facet + second, 4}, {facet + negativeZero, 4}};
    for (const auto& c : merging) {
        GvScene& scene = read("solid s\n" + c.facets + "endsolid\n", Kind::Stl);
        ASSERT_EQ(scene.children.getCount(), 1) << c.facets;
        EXPECT_EQ(pointCount(scene, 0), c.points) << c.facets;
    }

    // Lines out of place are syntax errors; Shapes completed before stay.
    const std::string loop = "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n";
    const struct {
        std::string text;
        // Only solids that reached their endsolid count. In the second case b has a whole facet
        // but no end, so just a remains. A solid without facets still makes a Shape, hence 1 in
        // the cases that open with an empty one.
        int32_t shapes;
    } errors[] = {
        {"solid a\n" + facet + "endsolid a\n\n", 1},
        {"solid a\n" + facet + "endsolid a\nsolid b\n" + facet + "bogus\n", 1},
        {loop + "endloop\n", 0},
        {loop + "vertex 0 1 0\nvertex 1 1 0\n", 0},
        {"solid a\nendsolid a\nfacet normal 0 0 1\n", 1},
        {"solid a\nendsolid a\nendsolid\n", 1},
        {loop + "vertex 0 x 0\n", 0},
    };
    for (const auto& c : errors)
        expectRefusedStl(c.text, L"Syntax Error parsing STL.", c.shapes);
    // A solid without its end makes no Shape.
    EXPECT_EQ(read("solid s\n" + facet, Kind::Stl).children.getCount(), 0);
}

// Corners merge however many there are: a 40 x 40 grid of quads, each split in two, keeps its 41 x 41 points,
// whether its faces name them (OBJ, vertex and texture tuples) or repeat their floats (STL).
TEST_F(GvSTLParserTest, GridCornersMergeAtAnySize)
{
    constexpr int32_t side = 41;
    std::string obj;
    std::vector<float> corners;
    // Every point gets a v and a vt line, so point (x, y) has index y * side + x in both lists.
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x)
            obj += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\nvt 0 0\n";
    }
    // Does two jobs per corner: it appends the floats for the STL and returns the OBJ tuple. Index
    // 42 lies at x = 1, y = 1 and is written as 43/43, since OBJ counts from 1.
    const auto corner = [&](int32_t i) {
        corners.insert(corners.end(), {float(i % side), float(i / side), 0.0f});
        return std::to_string(i + 1) + "/" + std::to_string(i + 1);
    };
    for (int32_t y = 0; y + 1 < side; ++y) {
        for (int32_t x = 0; x + 1 < side; ++x) {
            const int32_t a = y * side + x;
            for (const auto& t : {std::array{a, a + 1, a + side + 1}, std::array{a, a + side + 1, a + side}})
                obj += "f " + corner(t[0]) + " " + corner(t[1]) + " " + corner(t[2]) + "\n";
        }
    }
    // Nine floats make a triangle: 2 * 40 * 40 = 3200 of them.
    const int32_t triangles = static_cast<int32_t>(corners.size() / 9);
    GvScene& objScene = read(obj, Kind::Obj);
    ASSERT_EQ(objScene.children.getCount(), 1);
    EXPECT_EQ(pointCount(objScene, 0), side * side);
    const std::vector<int32_t> objIndex = values(faces(objScene, 0).coordIndex);
    ASSERT_EQ(objIndex.size(), 4u * triangles);
    // The last cell starts at 39 * 41 + 39 = 1638, so its second triangle is 1638, 1680, 1679.
    // This shows that the indexes are still right at the end of the list.
    EXPECT_EQ(std::vector<int32_t>(objIndex.end() - 4, objIndex.end()),
              (std::vector<int32_t>{side * side - side - 2, side * side - 1, side * side - 2, -1}));
    GvScene& stlScene = read(binaryStl("grid", triangles, corners), Kind::Stl);
    ASSERT_EQ(stlScene.children.getCount(), 1);
    EXPECT_EQ(pointCount(stlScene, 0), side * side);
    // Four entries per triangle, so none was lost while its corners were merged.
    EXPECT_EQ(faces(stlScene, 0).coordIndex.getCount(), 4 * triangles);
}

TEST_F(GvSTLParserTest, BinaryStl)
{
    // Two triangles with a common edge: six corners, four different points.
    const std::vector<float> two = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    {
        // A header beginning "solid" and colour in the attribute bytes: the size says binary.
        int32_t result = -1;
        // The file has 84 + 2 * 50 = 184 bytes, just what a count of 2 calls for, and that
        // outweighs the word solid at its start.
        GvScene& scene = read(binaryStl("solid from a binary writer", 2, two, 2), Kind::Stl, &result);
        EXPECT_EQ(result, 0) << testing::PrintToString(log.all());
        ASSERT_EQ(scene.children.getCount(), 1);
        EXPECT_EQ(pointCount(scene, 0), 4);
        // Points are numbered as they first appear. The second triangle reuses 1 and 2, and only
        // its new corner becomes 3.
        EXPECT_EQ(values(faces(scene, 0).coordIndex), (std::vector<int32_t>{0, 1, 2, -1, 1, 3, 2, -1}));
    }
    {
        // A count of zero is a valid file and makes one Shape with no faces.
        GvScene& scene = read(binaryStl("empty", 0, {}), Kind::Stl);
        ASSERT_EQ(scene.children.getCount(), 1);
        EXPECT_EQ(faces(scene, 0).coordIndex.getCount(), 0);
    }
    // The first case holds one full record and 20 bytes of the next, yet no Shape may remain. A
    // count of 0x80000000 becomes negative when taken as a signed 32-bit number, so it must be
    // refused before it is used as a size.
    const struct {
        const char* what;
        std::string bytes;
    } broken[] = {
        {"a record cut short", binaryStl("cut", 2, two).substr(0, 84 + 50 + 20)},
        {"a head cut short", std::string(40, 'x')},
        {"a count past what the file holds", binaryStl("huge", 0x7FFFFFFF, std::vector<float>(9, 0.0f))},
        {"a negative count", binaryStl("negative", 0x80000000u, two)},
    };
    for (const auto& c : broken)
        expectRefusedStl(c.bytes, L"File Error reading STL.", 0);
}

// A triangle that repeats an earlier one (the same corners in the same turn, from any corner) is kept once;
// its reverse faces the other way and stays. One warning counts them for the whole file.
TEST_F(GvSTLParserTest, RepeatedTrianglesAreKeptOnce)
{
    const std::vector<float> t = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> turned = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    const std::vector<float> reversed = {0, 0, 0, 0, 1, 0, 1, 0, 0};
    std::vector<float> corners;
    // Of the five triangles, the second, the third and the last repeat the first, which gives the
    // 3 in the warning. The reversed one stays as 0, 2, 1.
    for (const auto* triangle : {&t, &t, &turned, &reversed, &t})
        corners.insert(corners.end(), triangle->begin(), triangle->end());
    GvScene& binary = read(binaryStl("repeats", 5, corners), Kind::Stl);
    ASSERT_EQ(binary.children.getCount(), 1);
    EXPECT_EQ(pointCount(binary, 0), 3);
    EXPECT_EQ(values(faces(binary, 0).coordIndex), (std::vector<int32_t>{0, 1, 2, -1, 0, 2, 1, -1}));
    EXPECT_EQ(log.count(Level::Warning, L"test.stl: 3 repeated triangles left out"), 1u) << log.all();

    log.clear();
    const std::string facet = " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
                              "  endloop\n endfacet\n";
    GvScene& ascii = read("solid a\n" + facet + facet + "endsolid a\nsolid b\n" + facet + facet + "endsolid b\n",
                          Kind::Stl);
    ASSERT_EQ(ascii.children.getCount(), 2);
    // Solid b holds the same triangle as solid a and still keeps it once: repeats are looked for
    // within a solid, though the warning adds up both.
    EXPECT_EQ(values(faces(ascii, 1).coordIndex), (std::vector<int32_t>{0, 1, 2, -1}));
    EXPECT_EQ(log.count(L"repeated"), 1u) << log.all();
    EXPECT_EQ(log.count(Level::Warning, L"test.stl: 2 repeated triangles left out"), 1u) << log.all();
}

// A prefix, then face lines up to a total size, made as they are read.
class FaceLines : public GStreamOnByteArray {
public:
    // The base gets no bytes, because Read makes them all. The total includes the prefix, which
    // should end with a line break so that the face lines start cleanly.
    FaceLines(std::string prefix, uint64_t total)
        : GStreamOnByteArray(nullptr, 0), prefix_(std::move(prefix)), left_(total)
    {
    }
    // Each byte follows from the position alone, so blocks of any size join up even when one ends
    // inside a line. Once the total is used up, the call succeeds with 0 bytes read.
    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override
    {
        // The line has 8 characters without the closing null, which is the 8 in the remainder
        // below.
        static constexpr char kLine[] = "f 1 2 3\n";
        auto* out = static_cast<char*>(dst);
        uint32_t n = 0;
        for (; n < count && left_ > 0; ++n, --left_, ++at_)
            out[n] = at_ < prefix_.size() ? prefix_[at_] : kLine[(at_ - prefix_.size()) % 8];
        *read = n;
        return 0;
    }

private:
    std::string prefix_;
    uint64_t left_;
    uint64_t at_ = 0;
};

TEST_F(GvSTLParserTest, AWorldPastItsBudgetStopsAtItsLine)
{
    GvNodeHandle held(new GvScene);
    auto& scene = static_cast<GvScene&>(*held);
    // Set before the reader is prepared, so the whole read runs under the 32 MB limit.
    scene.memoryBudget()->setLimit(int64_t{32} << 20);
    GvSTLParser reader;
    reader.reporter = &log;
    reader.sourceName = L"big.obj";
    scene.prepareReader(reader);
    // 200 MB at 8 bytes a line is about 26 million faces. With four indexes each, they need far
    // more than the budget allows.
    FaceLines stream("v 0 0 0\nv 1 0 0\nv 0 1 0\n", uint64_t{200} << 20);
    EXPECT_EQ(reader.readOBJ(&stream, L"big.obj"), -1);
    const std::vector<std::wstring> errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"World exceeds the memory limit of 32 MB"), std::wstring::npos);
    EXPECT_NE(errors[0].find(L"big.obj"), std::wstring::npos);
    // The faces read before the limit was reached must not be left behind as a partial Shape.
    EXPECT_EQ(scene.children.getCount(), 0);
}

// Messages name the format, the file and, where the reader counts lines, the line.
TEST_F(GvSTLParserTest, MessagesNameTheFormatAndTheLine)
{
    // Texts are compared whole, up to the line break at the end. A binary STL has no lines to
    // count, so its message names just the file, as does the one for empty input.
    const struct {
        std::string bytes;
        Kind kind;
        const wchar_t* message;
    } cases[] = {
        {"", Kind::Stl, L"STL: empty file in test.stl\n"},
        {"solid a\nfacet normal 0 0 1\nbogus\n", Kind::Stl, L"STL error at line 3 in test.stl: Syntax Error parsing STL.\n"},
        {std::string(40, 'x'), Kind::Stl, L"STL: File Error reading STL. in test.stl\n"},
    };
    for (const auto& c : cases) {
        log.clear();
        int32_t result = 0;
        read(c.bytes, c.kind, &result);
        EXPECT_EQ(result, -1);
        const std::vector<std::wstring> errors = log.errors();
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(log.all());
        EXPECT_EQ(errors[0], c.message);
    }
}

// A world asks for at most the browser's number of files: an OBJ naming more material libraries reads on
// without the rest, with one message. A library named in several spellings of one path counts once.
TEST_F(GvSTLParserTest, MaterialLibrariesPastTheWorldsFileLimitAreNotAsked)
{
    fileLimit = 3;
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nmtllib lib0.mtl\nmtllib ./lib0.mtl\nmtllib x/../lib0.mtl\n";
    for (int32_t i = 0; i < 50; ++i)
        obj += "mtllib lib" + std::to_string(i) + ".mtl\n";
    obj += "f 1 2 3\n";
    int32_t result = -1;
    GvScene& scene = read(obj, Kind::Obj, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(scene.children.getCount(), 1);
    const std::vector<std::wstring> errors = log.errors();
    // The libraries after lib3 are passed over without another error, and the face at the end is
    // still read.
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(log.all());
    EXPECT_EQ(errors[0], L"OBJ error at line 10 in test.obj: more than 3 files asked for by this world: the rest are not read\n");
}

// Meshes of a million triangles read within the default world budget, each point kept once.
TEST_F(GvSTLParserTest, MillionTriangleMeshesReadWithinTheDefaultBudget)
{
    // The smallest grid with a million triangles: 2 * 708 * 708 = 1002528, where a side of 708
    // would give 999698.
    constexpr int32_t kSide = 709;
    constexpr int32_t kTriangles = 2 * (kSide - 1) * (kSide - 1);
    const std::vector<float> corners = gridTriangles(kSide);
    std::string obj;
    obj.reserve(size_t{32} << 20);
    // The longest text is two face lines with six-digit numbers, 46 characters and a null, so
    // snprintf never cuts one short.
    char line[64];
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            std::snprintf(line, sizeof line, "v %d %d 0\n", x, y);
            obj += line;
        }
    }
    for (int32_t y = 0; y + 1 < kSide; ++y) {
        for (int32_t x = 0; x + 1 < kSide; ++x) {
            // Counts from 1 as OBJ does. The two faces use the same corners in the same turn as
            // gridTriangles, so both formats describe one mesh.
            const int32_t a = y * kSide + x + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, a + 1, a + kSide + 1, a, a + kSide + 1,
                          a + kSide);
            obj += line;
        }
    }
    const struct {
        Kind kind;
        std::string bytes;
    } meshes[] = {{Kind::Stl, binaryStl("grid", kTriangles, corners)}, {Kind::Obj, obj}};
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.kind == Kind::Stl ? "STL" : "OBJ");
        log.clear();
        int32_t result = -1;
        GvScene& scene = read(mesh.bytes, mesh.kind, &result);
        ASSERT_EQ(result, 0) << testing::PrintToString(log.all());
        ASSERT_EQ(scene.children.getCount(), 1);
        // 709 * 709 = 502681 points, although the STL repeats its corners about three million
        // times.
        EXPECT_EQ(pointCount(scene, 0), kSide * kSide);
        EXPECT_EQ(faces(scene, 0).coordIndex.getCount(), 4 * kTriangles);
    }
}

}  // namespace
