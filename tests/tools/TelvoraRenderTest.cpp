// telvora-render as a separate process: its exit status, its frame lines and the JPEG it writes.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/JpegDecode.h"
#include "support/RenderTool.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using ToolRun = rendertool::Run;

ToolRun runTool(const std::vector<std::string>& arguments)
{
    return rendertool::run(arguments);
}

std::string replaced(std::string text, const std::string& key, const std::string& value)
{
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

class TelvoraRender : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content)
    {
        const fs::path path = fs::path(folder.path()) / name;
        std::ofstream(path) << content;
        return path.string();
    }
    std::string out() const { return (fs::path(folder.path()) / "frame.jpg").string(); }

    testsupport::TempFolder folder{"telvora-render"};
};

// A world without shapes clears: every pixel of the requested (even-rounded) size is the clear colour.
TEST_F(TelvoraRender, AWorldWithoutShapesWritesTheClearedFrame)
{
    const std::string world = write("group.wrl", "#VRML V2.0 utf8\nGroup { children [ Group { } ] }\n");
    const ToolRun run = runTool({world, "--out", out(), "--size", "63x41", "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::regex line(R"(frame (\d+): render [0-9.]+ ms, read-back [0-9.]+ ms, encode [0-9.]+ ms)");
    std::vector<int> frames;
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator();
         ++it)
        frames.push_back(std::stoi((*it)[1]));
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3})) << run.output;

    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 42);
    // The browser's background colour, black, is the clear colour.
    constexpr int32_t kClear[3] = {0, 0, 0};
    int32_t off = 0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                off += std::abs(int32_t{image.at(x, y)[c]} - kClear[c]) > 3 ? 1 : 0;
    EXPECT_EQ(off, 0);
}

// A lit shape in front of the default camera covers the centre of the frame with its material's colour.
TEST_F(TelvoraRender, ALitShapeDrawsOverTheClearColour)
{
    const std::string world = write("lit.wrl", "#VRML V2.0 utf8\n"
                                               "DirectionalLight { direction 0 0 -1 }\n"
                                               "ShapeBBox { bboxSize 4 4 4\n"
                                               "  appearance Appearance { material Material { diffuseColor 1 0 0 } } }\n");
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "1"});
    ASSERT_EQ(run.status, 0) << run.output;

    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 80);
    EXPECT_EQ(image.height, 60);
    const uint8_t* centre = image.at(40, 30);
    // Red from the material, lit from the front: well above the black clear colour, green and blue stay low.
    EXPECT_GT(int32_t{centre[0]}, 100);
    EXPECT_LT(int32_t{centre[1]}, 60);
    EXPECT_LT(int32_t{centre[2]}, 60);
}

// Grouping fixtures: the chosen Switch child, a Billboard turned to face a viewer on its side, and the shown
// child of a CADLayer cover the centre in their emissive colours.
TEST_F(TelvoraRender, GroupingFixturesShowTheirChosenOrTurnedShape)
{
    struct Case {
        const char* file;
        int32_t rgb[3];
    };
    for (const Case& c : {Case{"switch.wrl", {0, 255, 0}}, Case{"billboard.wrl", {255, 255, 0}},
                          Case{"cad_layer.wrl", {0, 255, 0}}}) {
        SCOPED_TRACE(c.file);
        const std::string world = std::string(TELVORA_TEST_DATA) + "/render/" + c.file;
        const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "1"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const uint8_t* centre = image.at(40, 30);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(int32_t{centre[k]}, c.rgb[k], 40) << "channel " << k;
    }
}

// Eight boxes of eight colours, one per octant, draw the same frame whether a TreeGroup sorts them into an
// octree or a Group holds them, each colour where its box stands.
TEST_F(TelvoraRender, ATreeGroupDrawsItsBoxesAsAGroupDoes)
{
    std::vector<jpegtest::Image> images;
    for (const char* file : {"tree_group.wrl", "tree_group_plain.wrl"}) {
        SCOPED_TRACE(file);
        const std::string world = std::string(TELVORA_TEST_DATA) + "/render/" + file;
        const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "2"});
        ASSERT_EQ(run.status, 0) << run.output;
        images.push_back(jpegtest::decodeFile(out()));
        ASSERT_TRUE(images.back().ok);
    }
    const jpegtest::Image& tree = images[0];
    const jpegtest::Image& plain = images[1];
    ASSERT_EQ(tree.width, plain.width);
    ASSERT_EQ(tree.height, plain.height);
    int32_t largest = 0;
    for (int32_t y = 0; y < tree.height; ++y)
        for (int32_t x = 0; x < tree.width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int32_t{tree.at(x, y)[c]} - int32_t{plain.at(x, y)[c]}));
    EXPECT_LE(largest, 40);
    struct Spot {
        int32_t x, y;
        int32_t rgb[3];
    };
    const Spot spots[] = {{92, 44, {255, 0, 0}},   {52, 44, {0, 255, 0}},     {92, 76, {0, 0, 255}},
                          {52, 76, {255, 255, 0}}, {103, 47, {0, 255, 255}},  {70, 47, {255, 0, 255}},
                          {103, 73, {255, 255, 255}}, {70, 73, {255, 128, 0}}};
    for (const Spot& spot : spots) {
        SCOPED_TRACE(std::to_string(spot.x) + "," + std::to_string(spot.y));
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(int32_t{tree.at(spot.x, spot.y)[c]}, spot.rgb[c], 40) << "channel " << c;
    }
}

// Text drawn as glyph outlines and from the font texture: "MMMM" centred on x = 0 shows red around the
// centre of the frame, and the frame stays black above and below the line.
TEST_F(TelvoraRender, TextFixturesShowRedAroundTheCentre)
{
    for (const char* file : {"text.wrl", "text_texture.wrl"}) {
        SCOPED_TRACE(file);
        const std::string world = std::string(TELVORA_TEST_DATA) + "/render/" + file;
        const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "1"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        auto isRed = [&](int32_t x, int32_t y) {
            const uint8_t* p = image.at(x, y);
            return p[0] > 150 && p[1] < 80 && p[2] < 80;
        };
        int32_t red = 0;
        for (int32_t y = 45; y < 75; ++y)
            for (int32_t x = 50; x < 110; ++x)
                red += isRed(x, y) ? 1 : 0;
        EXPECT_GT(red, 100);
        int32_t away = 0;
        for (int32_t x = 0; x < image.width; ++x)
            away += (isRed(x, 5) ? 1 : 0) + (isRed(x, 114) ? 1 : 0);
        EXPECT_EQ(away, 0);
    }
}

// A red Extrusion at the centre of the frame over a green ElevationGrid floor below it.
TEST_F(TelvoraRender, AnExtrusionOverAnElevationGridFloor)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/render/extrusion_grid.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "1"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    struct Probe {
        int32_t x, y;
        int32_t rgb[3];
    };
    for (const Probe& p : {Probe{40, 30, {255, 0, 0}}, Probe{40, 52, {0, 255, 0}}, Probe{10, 55, {0, 255, 0}}}) {
        const uint8_t* pixel = image.at(p.x, p.y);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(int32_t{pixel[k]}, p.rgb[k], 40) << p.x << "," << p.y << " channel " << k;
    }
}

// A GeometryInstance draws its red Box at three places above a filled green Material2D Circle; the flat 2D
// nodes draw filled (Rectangle, IndexedFaceSet2D, Curve2D) or as lines (Circle, IndexedLineSet2D) where they
// stand, with black between them.
TEST_F(TelvoraRender, InstancedCopiesAndFlatGeometryDrawWhereTheyStand)
{
    struct Probe {
        int32_t x, y;
        int32_t rgb[3];
    };
    struct Case {
        const char* file;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"geometry_instance.wrl",
         {{17, 22, {255, 0, 0}}, {40, 22, {255, 0, 0}}, {62, 22, {255, 0, 0}}, {28, 22, {0, 0, 0}},
          {40, 48, {0, 255, 0}}}},
        {"geometry2d.wrl",
         {{18, 19, {0, 0, 255}}, {40, 19, {0, 0, 0}}, {62, 21, {255, 0, 255}}, {54, 43, {255, 255, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string world = std::string(TELVORA_TEST_DATA) + "/render/" + c.file;
        const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "1"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        for (const Probe& p : c.probes) {
            const uint8_t* pixel = image.at(p.x, p.y);
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(int32_t{pixel[k]}, p.rgb[k], 40) << p.x << "," << p.y << " channel " << k;
        }
    }
}

// A StaticMesh whose url names a mesh file of one large triangle facing the viewer: once the file is read
// (the second frame), the triangle covers the centre in red.
TEST_F(TelvoraRender, AStaticMeshDrawsItsMeshFile)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/render/static_mesh/static_mesh.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(40, 30);
    EXPECT_GT(int32_t{centre[0]}, 200);
    EXPECT_LT(int32_t{centre[1]}, 60);
    EXPECT_LT(int32_t{centre[2]}, 60);
}

// An inlined file's red box at the centre, the world's own green box right of it.
TEST_F(TelvoraRender, AnInlinedFileDrawsBesideTheWorldsOwnShapes)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/render/inline/world.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(80, 60);
    EXPECT_GT(int32_t{centre[0]}, 200);
    EXPECT_LT(int32_t{centre[1]}, 60);
    int32_t greenFrom = -1;
    for (int32_t x = 81; x < image.width && greenFrom < 0; ++x) {
        const uint8_t* pixel = image.at(x, 60);
        if (pixel[1] > 200 && pixel[0] < 60)
            greenFrom = x;
    }
    EXPECT_GT(greenFrom, 100) << run.output;
}

// A Box without appearance beside a red one draws in the default appearance, unlit white, not in the red
// material the shape before it left behind.
TEST_F(TelvoraRender, AShapeWithoutAppearanceDrawsUnlitWhite)
{
    const std::string world =
        write("two.wrl", "#VRML V2.0 utf8\n"
                         "Viewpoint { position 0 0 8 }\n"
                         "Transform { translation -1.5 0 0 children Shape {\n"
                         "  appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } } }\n"
                         "Transform { translation 1.5 0 0 children Shape { geometry Box { } } }\n");
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "1"});
    ASSERT_EQ(run.status, 0) << run.output;

    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* left = image.at(24, 30);
    EXPECT_GT(int32_t{left[0]}, 100);
    EXPECT_LT(int32_t{left[1]}, 60);
    const uint8_t* right = image.at(56, 30);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_GE(int32_t{right[c]}, 250) << c;
}

// A concave face is cut into triangles and drawn with its material: flat or smooth, planar or bent, alone or
// on the first frame after a shape whose buffers have another layout (vertex colours).
TEST_F(TelvoraRender, AConcaveStarIsDrawnInItsMaterial)
{
    const std::string star = "Shape {\n"
                             "  appearance Appearance { material Material { diffuseColor 0.2 0.6 1 } }\n"
                             "  geometry IndexedFaceSet { solid FALSE convex FALSE creaseAngle %CREASE%\n"
                             "    coord Coordinate { point [ 0 1.4 0, 0.35 0.45 %Z%, 1.3 0.4 0, 0.55 -0.2 %Z%,\n"
                             "      0.8 -1.2 0, 0 -0.55 %Z%, -0.8 -1.2 0, -0.55 -0.2 %Z%,\n"
                             "      -1.3 0.4 0, -0.35 0.45 %Z% ] }\n"
                             "    coordIndex [ 0 1 2 3 4 5 6 7 8 9 -1 ] } }\n";
    const std::string colouredCube =
        "Transform { translation -2.6 0 0 rotation 1 1 0 0.6 children Shape {\n"
        "  appearance Appearance { material Material { } }\n"
        "  geometry IndexedFaceSet {\n"
        "    coord Coordinate { point [ -1 -1 1, 1 -1 1, 1 1 1, -1 1 1, -1 -1 -1, 1 -1 -1, 1 1 -1, -1 1 -1 ] }\n"
        "    coordIndex [ 0 1 2 3 -1, 5 4 7 6 -1, 1 5 6 2 -1, 4 0 3 7 -1, 3 2 6 7 -1, 4 5 1 0 -1 ]\n"
        "    color Color { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 0, 0 1 1, 1 0 1 ] } colorPerVertex FALSE } } }\n";
    struct Case {
        const char* name;
        const char* crease;
        const char* z;
        bool afterCube;
    };
    for (const Case& c : {Case{"flat", "0", "0", false}, Case{"smooth bent", "1.5", "0.2", false},
                          Case{"bent after a coloured cube", "1.5", "0.2", true}}) {
        SCOPED_TRACE(c.name);
        const std::string shape = replaced(replaced(star, "%CREASE%", c.crease), "%Z%", c.z);
        const std::string world = write("star.wrl", "#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\n" +
                                                        (c.afterCube ? colouredCube : std::string()) + shape);
        const ToolRun run = runTool({world, "--out", out(), "--size", "96x72", "--frames", "1"});
        ASSERT_EQ(run.status, 0) << run.output;

        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        // The star's inner pentagon lies about the centre of the frame: blue, not black, not the cube's red.
        int32_t sum[3] = {0, 0, 0};
        for (int32_t y = 34; y < 39; ++y)
            for (int32_t x = 46; x < 51; ++x)
                for (int32_t k = 0; k < 3; ++k)
                    sum[k] += image.at(x, y)[k];
        EXPECT_GT(sum[2] / 25, 150);
        EXPECT_LT(sum[0] / 25, 120);
    }
}

std::string fixture(const std::string& name)
{
    return std::string(TELVORA_TEST_DATA) + "/render/" + name;
}

// The sky sphere shades from blue at the zenith to green at the horizon, the lower half shows the clear
// colour (the last sky colour), and a Layer2D with a red Background2D covers the middle of the frame.
TEST_F(TelvoraRender, ABackgroundAndALayer2DWithItsOwnBackground)
{
    const ToolRun run = runTool({fixture("background_layer2d.x3d"), "--out", out(), "--size", "80x60"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(40, 30);
    EXPECT_GT(int32_t{centre[0]}, 200);
    EXPECT_LT(int32_t{centre[1]}, 60);
    EXPECT_LT(int32_t{centre[2]}, 60);
    const uint8_t* corner = image.at(1, 58);
    EXPECT_LT(int32_t{corner[0]}, 60);
    EXPECT_GT(int32_t{corner[1]}, 200);
    EXPECT_LT(int32_t{corner[2]}, 60);
    EXPECT_GT(int32_t{image.at(1, 1)[2]}, int32_t{image.at(1, 58)[2]} + 20);
}

// A NURBS patch is evaluated into triangles: red over the centre, the clear colour in the corners.
TEST_F(TelvoraRender, ANurbsSurfaceFillsTheCentre)
{
    const ToolRun run = runTool({fixture("nurbs_surface.wrl"), "--out", out(), "--size", "80x60"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(40, 30);
    EXPECT_GT(int32_t{centre[0]}, 200);
    EXPECT_LT(int32_t{centre[1]}, 60);
    EXPECT_LT(int32_t{centre[2]}, 60);
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{78, 1}, std::pair{1, 58}, std::pair{78, 58}})
        EXPECT_LT(int32_t{image.at(x, y)[0]}, 60) << x << " " << y;
}

// Triangle sets and a line set: a red fan square on the left, a green indexed strip square on the right and a
// blue line across the top.
TEST_F(TelvoraRender, TriangleSetsAndALineSetDrawWhereTheyStand)
{
    const ToolRun run = runTool({fixture("triangle_sets.x3d"), "--out", out(), "--size", "160x120"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* left = image.at(50, 66);
    EXPECT_GT(int32_t{left[0]}, 200);
    EXPECT_LT(int32_t{left[1]}, 60);
    const uint8_t* right = image.at(110, 66);
    EXPECT_GT(int32_t{right[1]}, 200);
    EXPECT_LT(int32_t{right[0]}, 60);
    // The line is one pixel wide and softened by the JPEG: the bluest pixel of each column near its row.
    for (const int32_t x : {50, 80, 110}) {
        int32_t blue = 0;
        for (int32_t y = 18; y <= 30; ++y) {
            const uint8_t* p = image.at(x, y);
            blue = std::max(blue, int32_t{p[2]} - int32_t{p[0]});
        }
        EXPECT_GT(blue, 50) << x;
    }
    EXPECT_LT(int32_t{image.at(80, 100)[2]}, 60);
}

// A black Box in a white Fog shows grey; without the Fog it stays black.
TEST_F(TelvoraRender, FogFadesABlackBoxToGrey)
{
    const ToolRun run = runTool({fixture("fog.wrl"), "--out", out(), "--size", "80x60"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image fogged = jpegtest::decodeFile(out());
    ASSERT_TRUE(fogged.ok);
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_GT(int32_t{fogged.at(40, 30)[c]}, 60) << c;
        EXPECT_LT(int32_t{fogged.at(40, 30)[c]}, 220) << c;
    }

    std::ifstream source(fixture("fog.wrl"));
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const std::string clear = write("clear.wrl", replaced(text, "Fog { color 1 1 1 visibilityRange 10 }", ""));
    ASSERT_EQ(runTool({clear, "--out", out(), "--size", "80x60"}).status, 0);
    const jpegtest::Image plain = jpegtest::decodeFile(out());
    ASSERT_TRUE(plain.ok);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_LT(int32_t{plain.at(40, 30)[c]}, 30) << c;
}

// A Script in a PROTO body makes a PROTO declared in that body: its green box covers the centre.
TEST_F(TelvoraRender, AScriptInAPrototypeBodyDrawsAPrototypeOfThatBody)
{
    const std::string world = write("maker.wrl", R"(#VRML V2.0 utf8
PROTO Maker [] {
  PROTO Inner [] {
    Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 } } geometry Box {} }
  }
  DEF G Group {}
  DEF S Script {
    directOutput TRUE
    field SFNode group USE G
    url "vrmlscript: function initialize() { group.addChildren = Browser.createVrmlFromString('Inner { }'); }"
  }
}
Maker {}
)");
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;

    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(40, 30);
    EXPECT_GE(int32_t{centre[1]}, 250);
    EXPECT_LT(int32_t{centre[0]}, 60);
    EXPECT_LT(int32_t{centre[2]}, 60);
}

// A bound Camera sends isBound and then bindTime: a Script on each turns one red box green.
TEST_F(TelvoraRender, ACameraSendsIsBoundAndBindTimeToScripts)
{
    const std::string world = write("camera.wrl", R"(#VRML V2.0 utf8
Viewpoint { position 0 0 8 }
DEF C Camera { gravity FALSE groundDetect FALSE collide FALSE }
Transform { translation -1.5 0 0 children Shape {
  appearance Appearance { material DEF L Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } geometry Box { } } }
Transform { translation 1.5 0 0 children Shape {
  appearance Appearance { material DEF R Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } geometry Box { } } }
DEF SL Script {
  eventIn SFBool bound field SFNode material USE L directOutput TRUE
  url "vrmlscript: function bound(value) { if (value) material.emissiveColor = new SFColor(0, 1, 0); }"
}
DEF SR Script {
  eventIn SFTime bound field SFNode material USE R directOutput TRUE
  url "vrmlscript: function bound(value) { if (value >= 0) material.emissiveColor = new SFColor(0, 1, 0); }"
}
ROUTE C.isBound TO SL.bound
ROUTE C.bindTime TO SR.bound
)");
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;

    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    for (const int32_t x : {24, 56}) {
        SCOPED_TRACE(x);
        const uint8_t* box = image.at(x, 30);
        EXPECT_GE(int32_t{box[1]}, 200);
        EXPECT_LT(int32_t{box[0]}, 60);
    }
}

// A size the service would refuse is refused here too, with the limit named and no frame written.
TEST_F(TelvoraRender, SizesBeyondTheFrameLimitAreRefused)
{
    const std::string world = write("empty.wrl", "#VRML V2.0 utf8\n");
    for (const char* size : {"4097x10", "10x4097", "0x10", "9223372036854775808x2"}) {
        const ToolRun run = runTool({world, "--out", out(), "--size", size});
        EXPECT_EQ(run.status, 2) << size << ": " << run.output;
        EXPECT_NE(run.output.find("4096x4096"), std::string::npos) << size << ": " << run.output;
        EXPECT_FALSE(fs::exists(out())) << size;
    }
}

// Sixty Group levels, each using the level below twice, walk 2^60 paths to one red box: every frame stops
// at Browser.maxShapeInstances and draws what it reached, and the world says so once.
TEST_F(TelvoraRender, AUseGraphOfSixtyDoublingLevelsDrawsUpToItsShapeBound)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/vrml/use-doubling-60.wrl";
    const struct {
        const char* settings;
        const char* message;
    } cases[] = {
        {nullptr, "use-doubling-60.wrl: more than 50000 shape instances: the rest is not drawn"},
        {"Browser.maxShapeInstances = 1000\n",
         "use-doubling-60.wrl: more than 1000 shape instances: the rest is not drawn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments{world, "--out", out(), "--size", "80x60", "--frames", "2"};
        if (c.settings != nullptr)
            arguments.insert(arguments.end(), {"--settings", write("bound.properties", c.settings)});
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        size_t messages = 0;
        for (size_t at = run.output.find(c.message); at != std::string::npos; at = run.output.find(c.message, at + 1))
            ++messages;
        EXPECT_EQ(messages, 1u) << run.output;
        EXPECT_NE(run.output.find("frame 2: render"), std::string::npos) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const uint8_t* centre = image.at(40, 30);
        EXPECT_GT(int32_t{centre[0]}, 100);
        EXPECT_LT(int32_t{centre[1]}, 60);
        EXPECT_LT(int32_t{centre[2]}, 60);
    }
}

TEST_F(TelvoraRender, AMissingWorldExits2AndABrokenOneExits1)
{
    EXPECT_EQ(runTool({(fs::path(folder.path()) / "missing.wrl").string(), "--out", out()}).status, 2);
    EXPECT_FALSE(fs::exists(out()));

    const std::string broken = write("broken.wrl", "#VRML V2.0 utf8\nGroup { children [ Group { ] }\n");
    const ToolRun run = runTool({broken, "--out", out()});
    EXPECT_EQ(run.status, 1) << run.output;
}

}  // namespace

namespace {

// Pixels far from grey: the red eye alone (red, no green-blue) or the green-blue eye alone.
bool isOneEyeOnly(const uint8_t* pixel)
{
    const int32_t red = pixel[0];
    const int32_t cyan = (int32_t{pixel[1]} + pixel[2]) / 2;
    return std::abs(red - cyan) > 80;
}

// The column ranges of one-eye pixels along the middle row.
std::vector<int32_t> oneEyeColumns(const jpegtest::Image& image)
{
    std::vector<int32_t> columns;
    for (int32_t x = 0; x < image.width; ++x)
        if (isOneEyeOnly(image.at(x, image.height / 2)))
            columns.push_back(x);
    return columns;
}

TEST_F(TelvoraRender, RedBlueStereoShowsEachEyeOnlyAlongTheBoxEdges)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/render/stereo_box.wrl";
    const ToolRun plain = runTool({world, "--out", out(), "--size", "160x120"});
    ASSERT_EQ(plain.status, 0) << plain.output;
    const jpegtest::Image mono = jpegtest::decodeFile(out());
    ASSERT_TRUE(mono.ok);
    EXPECT_TRUE(oneEyeColumns(mono).empty());

    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--stereo", "RED-BLUE"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(80, 60);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_GT(int32_t{centre[k]}, 200) << "channel " << k;
    // The box's edges in the mono frame: the eyes disagree only near them.
    int32_t left = -1;
    int32_t right = -1;
    for (int32_t x = 0; x < mono.width; ++x) {
        if (mono.at(x, 60)[0] > 128) {
            right = x;
            if (left < 0)
                left = x;
        }
    }
    ASSERT_GT(left, 0);
    const std::vector<int32_t> columns = oneEyeColumns(image);
    ASSERT_FALSE(columns.empty());
    bool nearLeft = false;
    bool nearRight = false;
    for (const int32_t x : columns) {
        EXPECT_TRUE(std::abs(x - left) <= 6 || std::abs(x - right) <= 6) << "column " << x;
        nearLeft = nearLeft || std::abs(x - left) <= 6;
        nearRight = nearRight || std::abs(x - right) <= 6;
    }
    EXPECT_TRUE(nearLeft);
    EXPECT_TRUE(nearRight);

    const ToolRun refused = runTool({world, "--out", out(), "--size", "160x120", "--stereo", "SIDE-BY-SIDE"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("Stereo Mode not supported: SPLIT-HORIZONTAL"), std::string::npos)
        << refused.output;
}

// A picture opened as the world is shown on a quad; an Image node's alpha mixes it with what lies behind.
TEST_F(TelvoraRender, APictureAsTheWorldAndAHalfTransparentImage)
{
    const std::string folder = std::string(TELVORA_TEST_DATA) + "/texturing/";
    const ToolRun picture = runTool({folder + "green.png", "--out", out(), "--size", "80x60", "--frames", "5"});
    ASSERT_EQ(picture.status, 0) << picture.output;
    jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(40, 30);
    EXPECT_LT(int32_t{centre[0]}, 60);
    EXPECT_GT(int32_t{centre[1]}, 200);
    EXPECT_LT(int32_t{centre[2]}, 60);

    const ToolRun mixed = runTool({folder + "image-node.wrl", "--out", out(), "--size", "80x60", "--frames", "5"});
    ASSERT_EQ(mixed.status, 0) << mixed.output;
    image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    centre = image.at(40, 30);
    for (const int32_t k : {0, 1}) {
        EXPECT_GT(int32_t{centre[k]}, 70) << "channel " << k;
        EXPECT_LT(int32_t{centre[k]}, 190) << "channel " << k;
    }
    EXPECT_LT(int32_t{centre[2]}, 60);
}

// A Script that asks for the view from the top at initialize shows the green box above the red one at the
// centre; without it the red box is there.
TEST_F(TelvoraRender, AViewCommandLooksDownOnTheWorld)
{
    const struct {
        const char* file;
        bool green;
    } cases[] = {{"/render/view_top.wrl", true}, {"/render/view_top_plain.wrl", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ToolRun run = runTool({std::string(TELVORA_TEST_DATA) + c.file, "--out", out(), "--size", "80x60",
                                     "--frames", "3"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const uint8_t* centre = image.at(40, 30);
        EXPECT_GT(int32_t{centre[c.green ? 1 : 0]}, 200);
        EXPECT_LT(int32_t{centre[c.green ? 0 : 1]}, 60);
    }
}

}  // namespace

// Cells and portals: the starting room (red) and the room its doorway shows (green) are drawn; a room in
// view that no doorway reaches (blue) is not.
TEST_F(TelvoraRender, ACellGroupDrawsOnlyTheRoomsItsPortalsReach)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/render/cells.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "2"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    struct Spot {
        int32_t x, y;
        int32_t rgb[3];
    };
    const Spot spots[] = {{51, 60, {255, 0, 0}}, {80, 60, {0, 255, 0}}, {109, 60, {0, 0, 0}}};
    for (const Spot& spot : spots) {
        SCOPED_TRACE(std::to_string(spot.x) + "," + std::to_string(spot.y));
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(int32_t{image.at(spot.x, spot.y)[c]}, spot.rgb[c], 40) << "channel " << c;
    }
}

namespace {

// A proximity sensor around the viewer turns on the only light: by the last frame the red box shows at the
// centre. Moved away from the viewer the sensor never activates and the frame stays black.
TEST_F(TelvoraRender, AProximitySensorAroundTheViewerTurnsTheLightOn)
{
    const std::string fixture = std::string(TELVORA_TEST_DATA) + "/environment/proximity-light.wrl";
    const ToolRun run = runTool({fixture, "--out", out(), "--size", "80x60", "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image lit = jpegtest::decodeFile(out());
    ASSERT_TRUE(lit.ok);
    EXPECT_GT(int32_t{lit.at(40, 30)[0]}, 100);
    EXPECT_LT(int32_t{lit.at(40, 30)[1]}, 60);

    std::ifstream in(fixture);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string away = write("away.wrl", replaced(text, "{ size 20 20 20 }", "{ center 0 0 -50 size 1 1 1 }"));
    const ToolRun dark = runTool({away, "--out", out(), "--size", "80x60", "--frames", "3"});
    ASSERT_EQ(dark.status, 0) << dark.output;
    const jpegtest::Image unlit = jpegtest::decodeFile(out());
    ASSERT_TRUE(unlit.ok);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_LT(int32_t{unlit.at(40, 30)[k]}, 30) << "channel " << k;
}

}  // namespace

// Multi-texturing and composite textures.
namespace {

TEST_F(TelvoraRender, MultiTextureAddsItsSecondUnitToTheFirst)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/texturing/multi-texture.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(80, 60);
    EXPECT_GT(int32_t{centre[0]}, 200);
    EXPECT_GT(int32_t{centre[1]}, 200);
    EXPECT_LT(int32_t{centre[2]}, 60);
}

TEST_F(TelvoraRender, CompositeTextureShowsItsOwnSceneOnTheBox)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/texturing/composite-texture.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(80, 60);
    EXPECT_GT(int32_t{centre[0]}, 160);
    EXPECT_LT(int32_t{centre[2]}, 90);
    // Near the face's left edge the sub-scene's sky shows.
    int32_t left = -1;
    for (int32_t x = 0; x < image.width && left < 0; ++x) {
        const uint8_t* pixel = image.at(x, 60);
        if (pixel[0] > 20 || pixel[1] > 20 || pixel[2] > 20)
            left = x;
    }
    ASSERT_GE(left, 0);
    const uint8_t* edge = image.at(left + 3, 60);
    EXPECT_GT(int32_t{edge[2]}, 160);
    EXPECT_LT(int32_t{edge[0]}, 90);
}

// Textures made from their own data or from other textures: a procedural texture of one red ramp colour,
// and the left half of a side-by-side stereo texture (red beside green) in a single view, both red.
TEST_F(TelvoraRender, ProceduralAndStereoTexturesShowRed)
{
    for (const char* name : {"procedural-texture.wrl", "stereo-texture.wrl"}) {
        const std::string world = std::string(TELVORA_TEST_DATA) + "/texturing/" + name;
        // Image files load in the background: the third frame shows them.
        const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "3"});
        ASSERT_EQ(run.status, 0) << name << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok) << name;
        const uint8_t* centre = image.at(40, 30);
        EXPECT_GT(int32_t{centre[0]}, 200) << name;
        EXPECT_LT(int32_t{centre[1]}, 60) << name;
        EXPECT_LT(int32_t{centre[2]}, 60) << name;
    }
}

// A PositionDamper routed to a Transform carries the red box from the centre to (2, 0, 0); every damper and
// event-utility node reads and runs without a message.
TEST_F(TelvoraRender, ADamperCarriesTheBoxToItsDestination)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/followers/damper-box.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "40"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(80, 60);
    EXPECT_LT(int32_t{centre[0]}, 60);
    // x = 2 lies near column 109 with the field of view across the height, 119 across the width.
    const uint8_t* moved = image.at(111, 60);
    EXPECT_GT(int32_t{moved[0]}, 200);
    EXPECT_LT(int32_t{moved[1]}, 60);

    const std::string all = std::string(TELVORA_TEST_DATA) + "/followers/event-nodes.wrl";
    const ToolRun every = runTool({all, "--out", out(), "--size", "80x60", "--frames", "5"});
    EXPECT_EQ(every.status, 0) << every.output;
    EXPECT_EQ(every.output.find("rror"), std::string::npos) << every.output;
}

// A world Script binds a red sphere around the eye as the user's avatar and shows it: red at the centre,
// where the same world without the two calls shows its blue sky.
TEST_F(TelvoraRender, AShownAvatarStandsAtTheEye)
{
    struct Case {
        const char* file;
        int32_t rgb[3];
    };
    for (const Case& c : {Case{"my_avatar.x3d", {255, 0, 0}}, Case{"my_avatar_none.x3d", {0, 0, 255}}}) {
        SCOPED_TRACE(c.file);
        const ToolRun run = runTool({fixture(c.file), "--out", out(), "--size", "80x60", "--frames", "2"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const uint8_t* centre = image.at(40, 30);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(int32_t{centre[k]}, c.rgb[k], 40) << "channel " << k;
    }
}

}  // namespace

namespace {

// A DrawOp before the box sets user clip plane 0 to x >= 0 and enables it: the box's left half is cut.
TEST_F(TelvoraRender, ADrawOpClipPlaneCutsTheBoxInHalf)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/rendering/drawop-clip.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* right = image.at(80 + 20, 60);
    EXPECT_GT(int32_t{right[0]}, 200);
    EXPECT_LT(int32_t{right[1]}, 60);
    const uint8_t* left = image.at(80 - 20, 60);
    EXPECT_LT(int32_t{left[0]}, 40);
    EXPECT_LT(int32_t{left[1]}, 40);
    EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
}

// Seen from above, a ShadowGroup's planar shadow of a box darkens the centre of a white floor (black
// shadow appearance) and a FloorShadow's blurred map the centre over a white background in its grey
// shadowColor 0.3; the corners stay white.
TEST_F(TelvoraRender, ShadowFixturesDarkenTheCentreOnly)
{
    struct Case {
        const char* file;
        int32_t darkest;
        int32_t lightest;
    };
    for (const Case& c : {Case{"shadow-group.wrl", 0, 120}, Case{"floor-shadow.wrl", 50, 110}}) {
        const char* file = c.file;
        const std::string world = std::string(TELVORA_TEST_DATA) + "/lighting/" + file;
        const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "2"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_GE(int32_t{image.at(40, 30)[k]}, c.darkest) << file << " channel " << k;
            EXPECT_LE(int32_t{image.at(40, 30)[k]}, c.lightest) << file << " channel " << k;
        }
        for (const auto& [x, y] : {std::pair{3, 3}, std::pair{76, 3}, std::pair{3, 56}, std::pair{76, 56}})
            EXPECT_GT(int32_t{image.at(x, y)[0]}, 200) << file << " corner " << x << "," << y;
    }
}

// Shaders colour a box with a uniform declared in the world: green at the centre from a ShaderAppearance
// (also a transparent one), from an Appearance's ComposedShader in both encodings, and from an
// Appearance's vertex and fragment shader.
TEST_F(TelvoraRender, ShaderFixturesDrawTheirUniformGreen)
{
    for (const char* file : {"shader-appearance.wrl", "composed-shader.wrl", "composed-shader.x3d",
                             "shader-appearance-transparent.wrl", "appearance-shader-pair.wrl"}) {
        SCOPED_TRACE(file);
        const std::string world = std::string(TELVORA_TEST_DATA) + "/shaders/" + file;
        const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "2"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const uint8_t* centre = image.at(40, 30);
        EXPECT_LT(int32_t{centre[0]}, 60);
        EXPECT_GT(int32_t{centre[1]}, 200);
        EXPECT_LT(int32_t{centre[2]}, 60);
    }
}

// An Inline whose url names a picture shows the picture on a quad.
TEST_F(TelvoraRender, AnInlineOfAPictureShowsIt)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/texturing/inline-picture.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "20"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(40, 30);
    EXPECT_LT(int32_t{centre[0]}, 60);
    EXPECT_GT(int32_t{centre[1]}, 200);
    EXPECT_LT(int32_t{centre[2]}, 60);
}

// A Camera's offset renders from the camera trailing the viewer, which shows the default avatar figure where
// the viewer stands: 5 units further back the red box spans less of its row than without the offset, the
// figure stands below the centre, and the row's ends stay background.
TEST_F(TelvoraRender, ACameraOffsetRendersFromBehindTheViewerWithTheAvatarInFront)
{
    const std::string fixture = std::string(TELVORA_TEST_DATA) + "/navigation/third-person.wrl";
    std::ifstream in(fixture);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(text.find("offset 5 0 0"), std::string::npos);
    const std::string worlds[2] = {fixture, write("near.wrl", replaced(text, "offset 5 0 0", "offset 0 0 0"))};
    int32_t red[2] = {0, 0};
    int32_t figure[2] = {0, 0};
    for (int32_t i = 0; i < 2; ++i) {
        const ToolRun run = runTool({worlds[i], "--out", out(), "--size", "96x72", "--frames", "3"});
        ASSERT_EQ(run.status, 0) << worlds[i] << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok) << worlds[i];
        for (int32_t x = 0; x < 96; ++x) {
            const uint8_t* p = image.at(x, 30);
            red[i] += p[0] > 150 && p[2] < 120 ? 1 : 0;
        }
        // Neither the blue sky nor the red box: the figure's clothes.
        for (int32_t x = 44; x <= 52; ++x) {
            const uint8_t* p = image.at(x, 50);
            figure[i] += p[0] < 120 && p[2] < 180 ? 1 : 0;
        }
        EXPECT_LT(int32_t{image.at(2, 30)[0]}, 60) << worlds[i];
    }
    EXPECT_GT(red[0], 0);
    EXPECT_LT(red[0] * 5, red[1] * 4) << red[0] << " " << red[1];
    EXPECT_GT(figure[0], 0);
    EXPECT_EQ(figure[1], 0);
}

// A ShadowGroup's receiver shader reads the map through the light matrix it is given: each box's shadow
// falls below it, and the places mirrored across the centre stay white.
TEST_F(TelvoraRender, AReceiverShaderPlacesEachShadowBelowItsBox)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/lighting/receiver-shader.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "2"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    // 12 pixels a unit: the large box stands at (1, -0.5), the small one at (-1, 0.5).
    for (const auto& [x, y] : {std::pair{52, 24}, std::pair{28, 36}})
        EXPECT_LT(int32_t{image.at(x, y)[0]}, 60) << "shadow at " << x << "," << y;
    for (const auto& [x, y] : {std::pair{28, 24}, std::pair{52, 36}, std::pair{3, 3}})
        EXPECT_GT(int32_t{image.at(x, y)[0]}, 200) << "clear at " << x << "," << y;
}

// Two composite textures of one level-of-detail scene seen from 5 units: the plain one shows the near level
// (red), the one with "sceneLOD=true" chooses by the viewer 40 units away and shows the far level (green).
TEST_F(TelvoraRender, SceneLodChoosesTheSubScenesDetailFromTheViewer)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/texturing/scene-lod.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* plain = image.at(54, 60);
    EXPECT_GT(int32_t{plain[0]}, 160);
    EXPECT_LT(int32_t{plain[1]}, 90);
    const uint8_t* chosen = image.at(106, 60);
    EXPECT_GT(int32_t{chosen[1]}, 160);
    EXPECT_LT(int32_t{chosen[0]}, 90);
}

}  // namespace

namespace {

// A GroupAntiAlias composes its sub-passes into the frame: the box is red at the centre with one pass,
// four, and the sixteen asked by 4 4 (narrowed to the view targets there are); the corners stay dark.
TEST_F(TelvoraRender, AGroupAntiAliasComposesItsBoxRed)
{
    std::ifstream file(std::string(TELVORA_TEST_DATA) + "/rendering/group-antialias.wrl");
    const std::string fixture{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_NE(fixture.find("resolution 2 2"), std::string::npos);
    for (const char* resolution : {"1 1", "2 2", "4 4"}) {
        SCOPED_TRACE(resolution);
        const std::string world =
            write("group-antialias.wrl", replaced(fixture, "resolution 2 2", std::string("resolution ") + resolution));
        const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "2"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const uint8_t* centre = image.at(80, 60);
        EXPECT_GT(int32_t{centre[0]}, 200);
        EXPECT_LT(int32_t{centre[1]}, 60);
        EXPECT_LT(int32_t{image.at(3, 3)[0]}, 60);
    }
}

}  // namespace

namespace {

// A DeferredNode whose PackagedShader does not load on OpenGL says so and draws its box as a Group.
TEST_F(TelvoraRender, ADeferredNodeWithoutItsEffectDrawsItsBoxAsAGroup)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/shaders/deferred-fallback.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "2"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string message = "DeferredNode: Can not load global shader.";
    const size_t first = run.output.find(message);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(message, first + 1), std::string::npos) << "reported once";
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(80, 60);
    EXPECT_GT(int32_t{centre[0]}, 200);
    EXPECT_LT(int32_t{centre[1]}, 60);
}

}  // namespace

namespace {

// Two ImageTextures of one picture share its device texture, yet each quad keeps its own wrap word: across
// texture coordinates 0..2 the clamped quad shows red then green to its edge, the repeating one red, green,
// red, green. With the words swapped each quad still follows its own.
TEST_F(TelvoraRender, ImageTexturesOfOneUrlKeepTheirOwnWrapWords)
{
    const std::string data = std::string(TELVORA_TEST_DATA) + "/texturing/";
    std::ifstream in(data + "shared-wrap-words.wrl");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::copy_file(data + "lr.png", fs::path(folder.path()) / "lr.png");
    const std::string swapped =
        replaced(replaced(replaced(text, "CLAMP_TO_EDGE", "@"), "=REPEAT", "=CLAMP_TO_EDGE"), "@", "REPEAT");
    const struct {
        std::string world;
        const char* left;
        const char* right;
    } cases[] = {{data + "shared-wrap-words.wrl", "RGGG", "RGRG"},
                 {write("swapped.wrl", swapped), "RGRG", "RGGG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        // The picture loads in the background: the third frame shows it.
        const ToolRun run = runTool({c.world, "--out", out(), "--size", "320x160", "--frames", "3"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        // The colours at the middles of a quad's four quarters; the quads span columns 79-156 and 164-241.
        const auto quarters = [&](int32_t left) {
            std::string colours;
            for (const double at : {0.125, 0.375, 0.625, 0.875}) {
                const uint8_t* pixel = image.at(left + static_cast<int32_t>(at * 77), 80);
                colours += pixel[0] > 150 && pixel[1] < 100 ? 'R' : pixel[1] > 150 && pixel[0] < 100 ? 'G' : '?';
            }
            return colours;
        };
        EXPECT_EQ(quarters(79), c.left);
        EXPECT_EQ(quarters(164), c.right);
    }
}

}  // namespace

namespace {

// One frame, the default: the texture's file is read before the frame is written, so the box shows it.
TEST_F(TelvoraRender, TheDefaultSingleFrameOfATexturedBoxShowsItsTexture)
{
    fs::copy_file(std::string(TELVORA_TEST_DATA) + "/texturing/green64.png", fs::path(folder.path()) / "green64.png");
    const std::string world =
        write("textured.wrl", "#VRML V2.0 utf8\n"
                              "Shape { appearance Appearance { texture ImageTexture { url \"green64.png\" } }\n"
                              "  geometry Box { size 3 3 3 } }\n");
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60"});
    ASSERT_EQ(run.status, 0) << run.output;

    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(40, 30);
    // The texture's green (40, 200, 60), not the untextured box's grey.
    EXPECT_GT(int32_t{centre[1]}, 150);
    EXPECT_LT(int32_t{centre[0]}, 90);
    EXPECT_LT(int32_t{centre[2]}, 110);
}

}  // namespace
