// telvora-render as a separate process: its exit status, its frame lines and the JPEG it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/CollabTestServer.h"
#include "support/Corpus.h"
#include "support/ForEachIndex.h"
#include "support/HandMadeFastInfoset.h"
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

std::string fixture(const std::string& name)
{
    return std::string(TELVORA_TEST_DATA) + "/" + name;
}

std::string textOf(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

    // The frame telvora-render draws of world at size (after frames, when given); its output goes to output.
    // A run that does not exit 0 is a failure and gives an image that is not ok.
    jpegtest::Image frame(const std::string& world, const std::string& size, const char* frames = nullptr,
                          std::string* output = nullptr, const char* device = nullptr) const
    {
        return frameInto(out(), world, size, frames, output, device);
    }
    // The same into a file of its own, for runs side by side.
    jpegtest::Image frameInto(const std::string& file, const std::string& world, const std::string& size,
                              const char* frames = nullptr, std::string* output = nullptr,
                              const char* device = nullptr) const
    {
        std::vector<std::string> arguments{world, "--out", file, "--size", size};
        if (frames != nullptr)
            arguments.insert(arguments.end(), {"--frames", frames});
        if (device != nullptr)
            arguments.insert(arguments.end(), {"--device", device});
        const ToolRun run = runTool(arguments);
        if (output != nullptr)
            *output = run.output;
        EXPECT_EQ(run.status, 0) << world << ": " << run.output;
        return run.status == 0 ? jpegtest::decodeFile(file) : jpegtest::Image{};
    }

    testsupport::TempFolder folder{"telvora-render"};
};

// The values a channel may take, both ends included.
struct Range {
    int32_t low = 0;
    int32_t high = 255;
};
constexpr Range kAny{};
constexpr Range above(int32_t value)
{
    return {value + 1, 255};
}
constexpr Range atLeast(int32_t value)
{
    return {value, 255};
}
constexpr Range below(int32_t value)
{
    return {0, value - 1};
}
constexpr Range between(int32_t low, int32_t high)
{
    return {low + 1, high - 1};
}

// A pixel's three channels each in their range.
struct Probe {
    int32_t x;
    int32_t y;
    Range rgb[3];
};
// A pixel within 40 of a colour in every channel.
constexpr Probe near(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b)
{
    return {x, y, {{r - 40, r + 40}, {g - 40, g + 40}, {b - 40, b + 40}}};
}
constexpr Probe red(int32_t x, int32_t y)
{
    return {x, y, {above(200), below(60), below(60)}};
}
constexpr Probe green(int32_t x, int32_t y)
{
    return {x, y, {below(60), above(200), below(60)}};
}

// A world drawn by telvora-render and the pixels its frame must show. The world is a file under the test
// data, that file with one text replaced (written to the test's folder), or content written there.
struct FrameCase {
    std::string name;
    const char* world;
    std::vector<Probe> probes;
    const char* size = "80x60";
    const char* frames = nullptr;
    // Text the run's output must not hold.
    const char* forbidden = nullptr;
    std::pair<const char*, const char*> edit{nullptr, nullptr};
    const char* content = nullptr;
    // The back end when not the tool's default.
    const char* device = nullptr;
    // Drawn on the default back end and again on OpenGL ("2"), where the frame must be the same.
    bool bothBackEnds = false;
};

void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.world;
}

void expectProbes(const jpegtest::Image& image, const std::vector<Probe>& probes)
{
    for (const Probe& probe : probes) {
        const uint8_t* pixel = image.at(probe.x, probe.y);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_GE(int32_t{pixel[k]}, probe.rgb[k].low) << probe.x << "," << probe.y << " channel " << k;
            EXPECT_LE(int32_t{pixel[k]}, probe.rgb[k].high) << probe.x << "," << probe.y << " channel " << k;
        }
    }
}

// The first column from `from` on along row y whose pixel is chosen; -1 for none.
template <class Chosen>
int32_t firstColumn(const jpegtest::Image& image, int32_t y, int32_t from, Chosen&& chosen)
{
    for (int32_t x = from; x < image.width; ++x) {
        if (chosen(image.at(x, y)))
            return x;
    }
    return -1;
}

class TelvoraRenderFrame : public TelvoraRender, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(TelvoraRenderFrame, ShowsItsColoursWhereTheyStand)
{
    const FrameCase& c = GetParam();
    std::string world = fixture(c.world);
    if (c.content != nullptr) {
        world = write(c.world, c.content);
    } else if (c.edit.first != nullptr) {
        const std::string text = textOf(world);
        ASSERT_NE(text.find(c.edit.first), std::string::npos) << world;
        world = write(fs::path(world).filename().string(), replaced(text, c.edit.first, c.edit.second));
    }
    std::string output;
    const jpegtest::Image image = frame(world, c.size, c.frames, &output, c.device);
    if (c.forbidden != nullptr) {
        EXPECT_EQ(output.find(c.forbidden), std::string::npos) << output;
    }
    if (c.probes.empty())
        return;
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(std::to_string(image.width) + "x" + std::to_string(image.height), c.size);
    expectProbes(image, c.probes);
}

std::vector<FrameCase> listedFrameCases()
{
    const std::vector<Probe> centreRed = {red(40, 30)};
    const std::vector<Probe> centreGreen = {green(40, 30)};
    const std::vector<Probe> receiverShadows = {{52, 24, {below(60), kAny, kAny}}, {28, 36, {below(60), kAny, kAny}},
                                                 {28, 24, {above(200), kAny, kAny}},
                                                 {52, 36, {above(200), kAny, kAny}}, {3, 3, {above(200), kAny, kAny}}};
    return {
        // A lit shape in front of the default camera covers the centre with its material's red, lit from the
        // front: well above the black clear colour, green and blue low.
        {.name = "ALitShapeDrawsOverTheClearColour",
         .world = "lit.wrl",
         .probes = {{40, 30, {above(100), below(60), below(60)}}},
         .frames = "1",
         .content = "#VRML V2.0 utf8\n"
                    "DirectionalLight { direction 0 0 -1 }\n"
                    "ShapeBBox { bboxSize 4 4 4\n"
                    "  appearance Appearance { material Material { diffuseColor 1 0 0 } } }\n"},
        // A white Box lit by a red DirectionalLight alone is red at the centre.
        {.name = "ARedLightLightsAWhiteBoxRed", .world = "render/red-light-box.wrl", .probes = centreRed,
         .frames = "1"},
        // Grouping fixtures: the chosen Switch child, a Billboard turned to face a viewer on its side, and the
        // shown child of a CADLayer cover the centre in their emissive colours.
        {.name = "ASwitchShowsItsChosenChild", .world = "render/switch.wrl", .probes = {near(40, 30, 0, 255, 0)},
         .frames = "1"},
        {.name = "ABillboardTurnsToTheViewer", .world = "render/billboard.wrl",
         .probes = {near(40, 30, 255, 255, 0)}, .frames = "1"},
        {.name = "ACadLayerShowsItsShownChild", .world = "render/cad_layer.wrl",
         .probes = {near(40, 30, 0, 255, 0)}, .frames = "1"},
        // A red Extrusion at the centre of the frame over a green ElevationGrid floor below it.
        {.name = "AnExtrusionOverAnElevationGridFloor", .world = "render/extrusion_grid.wrl",
         .probes = {near(40, 30, 255, 0, 0), near(40, 52, 0, 255, 0), near(10, 55, 0, 255, 0)}, .frames = "1"},
        // A GeometryInstance draws its red Box at three places above a filled green Material2D Circle; the
        // flat 2D nodes draw filled (Rectangle, IndexedFaceSet2D, Curve2D) or as lines (Circle,
        // IndexedLineSet2D) where they stand, with black between them.
        {.name = "InstancedCopiesDrawWhereTheyStand", .world = "render/geometry_instance.wrl",
         .probes = {near(17, 22, 255, 0, 0), near(40, 22, 255, 0, 0), near(62, 22, 255, 0, 0),
                    near(28, 22, 0, 0, 0), near(40, 48, 0, 255, 0)},
         .frames = "1"},
        {.name = "FlatGeometryDrawsWhereItStands", .world = "render/geometry2d.wrl",
         .probes = {near(18, 19, 0, 0, 255), near(40, 19, 0, 0, 0), near(62, 21, 255, 0, 255),
                    near(54, 43, 255, 255, 255)},
         .frames = "1"},
        // A StaticMesh whose url names a mesh file of one large triangle facing the viewer: once the file is
        // read (the second frame), the triangle covers the centre in red.
        {.name = "AStaticMeshDrawsItsMeshFile", .world = "render/static_mesh/static_mesh.wrl",
         .probes = centreRed, .frames = "3"},
        // An OBJ cube whose material library beside it makes it red covers the centre.
        {.name = "AnObjWorldDrawsInItsMaterialLibrarysColour", .world = "formats/red-cube.obj",
         .probes = {{40, 30, {above(100), below(60), below(60)}}}, .frames = "1"},
        // A Box without appearance beside a red one draws in the default appearance, unlit white, not in the
        // red material the shape before it left behind.
        {.name = "AShapeWithoutAppearanceDrawsUnlitWhite",
         .world = "two.wrl",
         .probes = {{24, 30, {above(100), below(60), kAny}}, {56, 30, {atLeast(250), atLeast(250), atLeast(250)}}},
         .frames = "1",
         .content = "#VRML V2.0 utf8\n"
                    "Viewpoint { position 0 0 8 }\n"
                    "Transform { translation -1.5 0 0 children Shape {\n"
                    "  appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } } }\n"
                    "Transform { translation 1.5 0 0 children Shape { geometry Box { } } }\n"},
        // A NURBS patch is evaluated into triangles: red over the centre, the clear colour in the corners.
        {.name = "ANurbsSurfaceFillsTheCentre", .world = "render/nurbs_surface.wrl",
         .probes = {red(40, 30), {1, 1, {below(60), kAny, kAny}}, {78, 1, {below(60), kAny, kAny}},
                    {1, 58, {below(60), kAny, kAny}}, {78, 58, {below(60), kAny, kAny}}}},
        // A black Box in a white Fog shows grey; without the Fog it stays black.
        {.name = "FogFadesABlackBoxToGrey", .world = "render/fog.wrl",
         .probes = {{40, 30, {between(60, 220), between(60, 220), between(60, 220)}}}},
        {.name = "WithoutFogTheBoxStaysBlack", .world = "render/fog.wrl",
         .probes = {{40, 30, {below(30), below(30), below(30)}}},
         .edit = {"Fog { color 1 1 1 visibilityRange 10 }", ""}},
        // A Script in a PROTO body makes a PROTO declared in that body: its green box covers the centre.
        {.name = "AScriptInAPrototypeBodyDrawsAPrototypeOfThatBody",
         .world = "maker.wrl",
         .probes = {{40, 30, {below(60), atLeast(250), below(60)}}},
         .frames = "3",
         .forbidden = "error",
         .content = R"(#VRML V2.0 utf8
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
)"},
        // A bound Camera sends isBound and then bindTime: a Script on each turns one red box green.
        {.name = "ACameraSendsIsBoundAndBindTimeToScripts",
         .world = "camera.wrl",
         .probes = {{24, 30, {below(60), atLeast(200), kAny}}, {56, 30, {below(60), atLeast(200), kAny}}},
         .frames = "3",
         .forbidden = "error",
         .content = R"(#VRML V2.0 utf8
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
)"},
        // A picture opened as the world is shown on a quad; an Image node's alpha mixes it with what lies
        // behind.
        {.name = "APictureAsTheWorld", .world = "texturing/green.png", .probes = centreGreen, .frames = "5"},
        {.name = "AHalfTransparentImage", .world = "texturing/image-node.wrl",
         .probes = {{40, 30, {between(70, 190), between(70, 190), below(60)}}}, .frames = "5"},
        // A Script that asks for the view from the top at initialize shows the green box above the red one at
        // the centre; without it the red box is there.
        {.name = "AViewCommandLooksDownOnTheWorld", .world = "render/view_top.wrl",
         .probes = {{40, 30, {below(60), above(200), kAny}}}, .frames = "3"},
        {.name = "WithoutTheViewCommandTheRedBoxShows", .world = "render/view_top_plain.wrl",
         .probes = {{40, 30, {above(200), below(60), kAny}}}, .frames = "3"},
        // A Script that follows the link "#Far" at initialize binds Far: its green box covers the centre;
        // without the Script the red box at Near is there.
        {.name = "ALinkToAViewpointBindsIt", .world = "render/link_far.wrl", .probes = centreGreen, .frames = "3"},
        {.name = "WithoutTheLinkTheFirstViewpointShows", .world = "render/link_near.wrl", .probes = centreRed,
         .frames = "3"},
        // A white Box with a red picture shows red; its WorldInfo's "options:texturing=FALSE" leaves the lit
        // white material, three channels alike.
        {.name = "TexturingShowsThePicture", .world = "render/options_texturing.wrl", .probes = centreRed,
         .frames = "5"},
        {.name = "TexturingOffShowsTheMaterial", .world = "render/options_no_texturing.wrl",
         .probes = {{40, 30, {above(150), above(150), above(150)}}}, .frames = "5"},
        // Cells and portals: the starting room (red) and the room its doorway shows (green) are drawn; a room
        // in view that no doorway reaches (blue) is not.
        {.name = "ACellGroupDrawsOnlyTheRoomsItsPortalsReach", .world = "render/cells.wrl",
         .probes = {near(51, 60, 255, 0, 0), near(80, 60, 0, 255, 0), near(109, 60, 0, 0, 0)},
         .size = "160x120", .frames = "2"},
        // A proximity sensor around the viewer turns on the only light: by the last frame the red box shows at
        // the centre. Moved away from the viewer the sensor never activates and the frame stays black.
        {.name = "AProximitySensorAroundTheViewerTurnsTheLightOn", .world = "environment/proximity-light.wrl",
         .probes = {{40, 30, {above(100), below(60), kAny}}}, .frames = "3"},
        {.name = "AProximitySensorAwayFromTheViewerLeavesItDark", .world = "environment/proximity-light.wrl",
         .probes = {{40, 30, {below(30), below(30), below(30)}}}, .frames = "3",
         .edit = {"{ size 20 20 20 }", "{ center 0 0 -50 size 1 1 1 }"}},
        // Multi-texturing adds the second unit's green to the first unit's red.
        {.name = "MultiTextureAddsItsSecondUnitToTheFirst", .world = "texturing/multi-texture.wrl",
         .probes = {{80, 60, {above(200), above(200), below(60)}}}, .size = "160x120"},
        // Textures made from their own data or from other textures: a procedural texture of one red ramp
        // colour, and the left half of a side-by-side stereo texture (red beside green) in a single view. Image
        // files load in the background: the third frame shows them.
        {.name = "AProceduralTextureShowsRed", .world = "texturing/procedural-texture.wrl", .probes = centreRed,
         .frames = "3"},
        // A movie whose start lies ahead shows its first frame, the clip's red; an animated GIF waiting
        // for its start shows its first frame, green.
        {.name = "AMovieTextureShowsItsFirstFrame", .world = "texturing/movie-texture.wrl", .probes = centreRed,
         .frames = "3"},
        {.name = "AGifTextureShowsItsFirstFrame", .world = "texturing/gif-texture.wrl", .probes = centreGreen,
         .frames = "3"},
        {.name = "AStereoTextureShowsItsLeftHalf", .world = "texturing/stereo-texture.wrl", .probes = centreRed,
         .frames = "3"},
        // A PositionDamper routed to a Transform carries the red box from the centre to (2, 0, 0), near column
        // 109 with the field of view across the height, 119 across the width; every damper and event-utility
        // node reads and runs without a message.
        {.name = "ADamperCarriesTheBoxToItsDestination", .world = "followers/damper-box.wrl",
         .probes = {{80, 60, {below(60), kAny, kAny}}, {111, 60, {above(200), below(60), kAny}}},
         .size = "160x120", .frames = "40"},
        {.name = "EventUtilitiesRunWithoutAMessage", .world = "followers/event-nodes.wrl", .probes = {},
         .frames = "5", .forbidden = "rror"},
        // A world Script binds a red sphere around the eye as the user's avatar and shows it: red at the
        // centre, where the same world without the two calls shows its blue sky.
        {.name = "AShownAvatarStandsAtTheEye", .world = "render/my_avatar.x3d", .probes = {near(40, 30, 255, 0, 0)},
         .frames = "2"},
        {.name = "WithoutAnAvatarTheSkyShows", .world = "render/my_avatar_none.x3d",
         .probes = {near(40, 30, 0, 0, 255)}, .frames = "2"},
        // A DrawOp before the box sets user clip plane 0 to x >= 0 and enables it: the box's left half is cut.
        {.name = "ADrawOpClipPlaneCutsTheBoxInHalf", .world = "rendering/drawop-clip.wrl",
         .probes = {{100, 60, {above(200), below(60), kAny}}, {60, 60, {below(40), below(40), kAny}}},
         .size = "160x120", .forbidden = "rror"},
        // Seen from above, a ShadowGroup's planar shadow of a box darkens the centre of a white floor (black
        // shadow appearance) and a FloorShadow's blurred map the centre over a white background in its grey
        // shadowColor 0.3; the corners stay white.
        {.name = "AShadowGroupDarkensTheCentreOnly", .world = "lighting/shadow-group.wrl",
         .probes = {{40, 30, {{0, 120}, {0, 120}, {0, 120}}}, {3, 3, {above(200), kAny, kAny}},
                    {76, 3, {above(200), kAny, kAny}}, {3, 56, {above(200), kAny, kAny}},
                    {76, 56, {above(200), kAny, kAny}}},
         .frames = "2", .forbidden = "rror"},
        {.name = "AFloorShadowDarkensTheCentreOnly", .world = "lighting/floor-shadow.wrl",
         .probes = {{40, 30, {{50, 110}, {50, 110}, {50, 110}}}, {3, 3, {above(200), kAny, kAny}},
                    {76, 3, {above(200), kAny, kAny}}, {3, 56, {above(200), kAny, kAny}},
                    {76, 56, {above(200), kAny, kAny}}},
         .frames = "2", .forbidden = "rror"},
        // GLSL shaders colour a box with a uniform declared in the world: green at the centre from a
        // ShaderAppearance (also a transparent one) and from an Appearance's vertex and fragment shader on
        // OpenGL, from an Appearance's ComposedShader in both encodings on both back ends.
        {.name = "AShaderAppearanceDrawsItsUniformGreen", .world = "shaders/shader-appearance.wrl",
         .probes = centreGreen, .frames = "2", .forbidden = "rror", .device = "2"},
        {.name = "AComposedShaderDrawsItsUniformGreen", .world = "shaders/composed-shader.wrl",
         .probes = centreGreen, .frames = "2", .forbidden = "rror", .bothBackEnds = true},
        {.name = "AComposedShaderInXmlDrawsItsUniformGreen", .world = "shaders/composed-shader.x3d",
         .probes = centreGreen, .frames = "2", .forbidden = "rror", .bothBackEnds = true},
        {.name = "ATransparentShaderAppearanceDrawsItsUniformGreen",
         .world = "shaders/shader-appearance-transparent.wrl", .probes = centreGreen, .frames = "2",
         .forbidden = "rror", .device = "2"},
        {.name = "AnAppearanceShaderPairDrawsItsUniformGreen", .world = "shaders/appearance-shader-pair.wrl",
         .probes = centreGreen, .frames = "2", .forbidden = "rror", .device = "2"},
        // A transparent box's effect draws the diffuse colour of its light record on Direct3D 9: the near red
        // point light, not the far green one listed first; with only a light whose range falls short of the
        // box, the record is off and the effect draws blue.
        {.name = "ATransparentShapesEffectTakesItsNearestLight", .world = "shaders/packaged-shader-light.wrl",
         .probes = centreRed, .frames = "2", .forbidden = "rror", .device = "6"},
        {.name = "ATransparentShapesEffectOutOfReachHasNoLight", .world = "shaders/packaged-shader-light.wrl",
         .probes = {{40, 30, {below(60), below(60), above(200)}}}, .frames = "2", .forbidden = "rror",
         .edit = {"PointLight { location 0 0 5 radius 10 color 0 1 0 }\nPointLight { location 0 1 0 radius 10",
                  "PointLight { location 0 3 0 radius 2"},
         .device = "6"},
        // Boxes placed by their Transforms and drawn by HLSL programs and an effect that read the state's
        // matrices stand in their own places, not where the shape before them stood: red left, green right,
        // blue above the empty centre.
        {.name = "HlslShapesStandWhereTheirTransformsPutThem", .world = "shaders/hlsl-placed-boxes.wrl",
         .probes = {red(26, 30), green(54, 30), {40, 30, {below(60), below(60), below(60)}},
                    {40, 17, {below(60), below(60), above(200)}}},
         .frames = "2", .forbidden = "rror", .device = "6"},
        // An effect bound by its appearance before the appearance loads its TextureTransform takes the unit's
        // texture matrix as loaded: the coordinates it moves by a half reach 1 in the right half (green).
        {.name = "AnEffectTakesTheTextureMatrixLoadedAfterIt", .world = "shaders/hlsl-texture-matrix.wrl",
         .probes = {red(25, 30), green(55, 30)}, .frames = "2", .forbidden = "rror", .device = "6"},
        // An HLSL vertex program gets the shape's coordinates in TEXCOORD0 without a texture in the appearance:
        // the face's lower right corner draws red (u near 1), its upper left green (v near 1). Zero coordinates
        // would draw both black.
        {.name = "AnHlslProgramGetsTheBoxCoordinatesWithoutATexture", .world = "shaders/hlsl-texcoords.wrl",
         .probes = {red(58, 48), green(22, 12)}, .frames = "2", .forbidden = "rror", .device = "6"},
        {.name = "AnHlslProgramGetsTheFaceSetCoordinatesWithoutATexture", .world = "shaders/hlsl-texcoords.wrl",
         .probes = {red(58, 48), green(22, 12)}, .frames = "2", .forbidden = "rror",
         .edit = {"Box { size 2 2 0.2 }",
                  "IndexedFaceSet {\n    coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] }\n"
                  "    coordIndex [ 0 1 2 3 -1 ]\n    texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] }\n"
                  "    texCoordIndex [ 0 1 2 3 -1 ]\n  }"},
         .device = "6"},
        // A COLLADA world of one triangle drawn in its material's red emission.
        {.name = "AColladaTriangleDrawsInItsMaterial", .world = "formats/red-triangle.dae", .probes = centreRed,
         .frames = "1", .forbidden = "rror"},
        // An Inline whose url names a picture shows the picture on a quad.
        {.name = "AnInlineOfAPictureShowsIt", .world = "texturing/inline-picture.wrl", .probes = centreGreen,
         .frames = "20"},
        // A ShadowGroup's receiver shader reads the map through the light matrix it is given: each box's
        // shadow falls below it (12 pixels a unit: the large box stands at (1, -0.5), the small one at
        // (-1, 0.5)), and the places mirrored across the centre stay white.
        {.name = "AReceiverShaderPlacesEachShadowBelowItsBox", .world = "lighting/receiver-shader.wrl",
         .probes = receiverShadows, .frames = "2", .forbidden = "rror", .device = "2"},
        // The same GLSL receiver on Direct3D 9, whose map is stored the other way up: not mirrored, from the
        // first frame, which compiles it.
        {.name = "AGlslReceiverShaderPlacesEachShadowBelowItsBoxOnDirect3D9", .world = "lighting/receiver-shader.wrl",
         .probes = receiverShadows, .frames = "1", .forbidden = "rror", .device = "6"},
        // Two composite textures of one level-of-detail scene seen from 5 units: the plain one shows the near
        // level (red), the one with "sceneLOD=true" chooses by the viewer 40 units away and shows the far
        // level (green).
        {.name = "SceneLodChoosesTheSubScenesDetailFromTheViewer", .world = "texturing/scene-lod.wrl",
         .probes = {{54, 60, {above(160), below(90), kAny}}, {106, 60, {below(90), above(160), kAny}}},
         .size = "160x120"},
        // A GroupAntiAlias composes its sub-passes into the frame: the box is red at the centre with one pass,
        // four, and the sixteen asked by 4 4 (narrowed to the view targets there are); the corners stay dark.
        {.name = "AGroupAntiAliasOfOnePassComposesItsBoxRed", .world = "rendering/group-antialias.wrl",
         .probes = {{80, 60, {above(200), below(60), kAny}}, {3, 3, {below(60), kAny, kAny}}},
         .size = "160x120", .frames = "2", .forbidden = "rror", .edit = {"resolution 2 2", "resolution 1 1"}},
        {.name = "AGroupAntiAliasOfFourPassesComposesItsBoxRed", .world = "rendering/group-antialias.wrl",
         .probes = {{80, 60, {above(200), below(60), kAny}}, {3, 3, {below(60), kAny, kAny}}},
         .size = "160x120", .frames = "2", .forbidden = "rror", .edit = {"resolution 2 2", "resolution 2 2"}},
        // A Joint turned a quarter about z carries the horizontal bar of skin it weights upright: red above
        // the centre, nothing where the bar lay; a Humanoid without a skin Coordinate draws its Segment's red
        // box in its first frame. Both read every class they name.
        {.name = "AJointTurnsItsSkinUpright", .world = "hanim/skinned-bar.wrl",
         .probes = {red(37, 18), {52, 28, {below(60), kAny, kAny}}, {60, 28, {below(60), kAny, kAny}}},
         .frames = "1", .forbidden = "Unknown node class"},
        {.name = "ASkeletonWithoutSkinDrawsItsSegments", .world = "hanim/skeleton.wrl", .probes = centreRed,
         .frames = "1", .forbidden = "Unknown node class"},
        // A PhysicsTransform draws its Box in its PhysicsMaterial's red as a Transform does, and builds its
        // body without an error (its lines say only that bodies are not stepped).
        {.name = "APhysicsTransformDrawsItsBoxInItsPhysicsMaterial", .world = "physics/physics-box.wrl",
         .probes = centreRed, .frames = "2", .forbidden = "rror"},
        {.name = "TheSameBoxInATransformIsTheSameRed", .world = "physics/physics-box.wrl", .probes = centreRed,
         .frames = "2", .edit = {"PhysicsTransform {", "Transform {"}},
        // The nine sound-effect nodes are heard, not seen: the box beside them is red and every name is known.
        {.name = "SoundEffectNodesLeaveTheBoxBesideThemRed", .world = "sound/effects.wrl", .probes = centreRed,
         .frames = "1", .forbidden = "Unknown node class"},
        // The clip's isActive switches the only light on: the box shows red once the tone plays.
        {.name = "APlayingClipSwitchesTheLightOn", .world = "sound/tone-light.wrl", .probes = centreRed,
         .frames = "10", .forbidden = "rror"},
        // A world in pixel units: its red 100 x 50 rectangle covers that many pixels about the centre of a
        // 320 x 240 frame, black just outside, its 16 x 8 bitmap and its 40 x 20 layer in the lower left
        // corner cover as many pixels; declaring a size of 640 x 480 halves the rectangle each way.
        {.name = "APixelMetricWorldDrawsInPixels", .world = "render/pixel_metric.x3d",
         .probes = {red(160, 120), red(112, 120), red(208, 120), red(160, 97), red(160, 142),
                    near(106, 120, 0, 0, 0), near(214, 120, 0, 0, 0), near(160, 91, 0, 0, 0),
                    near(160, 148, 0, 0, 0), {50, 200, {below(60), below(60), above(200)}},
                    near(62, 200, 0, 0, 0), near(50, 208, 0, 0, 0), green(20, 230), near(44, 230, 0, 0, 0),
                    near(20, 215, 0, 0, 0)},
         .size = "320x240", .frames = "1", .forbidden = "rror", .bothBackEnds = true},
        {.name = "APixelMetricWorldOfADeclaredSizeIsScaledToTheFrame", .world = "render/pixel_metric.wrl",
         .probes = {red(160, 120), red(138, 120), red(182, 120), red(160, 110), red(160, 129),
                    near(131, 120, 0, 0, 0), near(189, 120, 0, 0, 0), near(160, 103, 0, 0, 0),
                    near(160, 136, 0, 0, 0)},
         .size = "320x240", .frames = "1", .forbidden = "rror", .bothBackEnds = true},
        {.name = "AGroupAntiAliasOfSixteenPassesComposesItsBoxRed", .world = "rendering/group-antialias.wrl",
         .probes = {{80, 60, {above(200), below(60), kAny}}, {3, 3, {below(60), kAny, kAny}}},
         .size = "160x120", .frames = "2", .forbidden = "rror", .edit = {"resolution 2 2", "resolution 4 4"}},
    };
}

std::vector<FrameCase> frameCases()
{
    std::vector<FrameCase> cases = listedFrameCases();
    const size_t listed = cases.size();
    for (size_t i = 0; i < listed; ++i) {
        if (!cases[i].bothBackEnds)
            continue;
        FrameCase onOpenGL = cases[i];
        onOpenGL.name += "OnOpenGL";
        onOpenGL.device = "2";
        cases.push_back(std::move(onOpenGL));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Worlds, TelvoraRenderFrame, ::testing::ValuesIn(frameCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// Without the engine library beside the program the world draws the same after two warnings, once each.
TEST_F(TelvoraRender, WithoutThePhysicsEngineAPhysicsWorldDrawsAsBeforeAfterTwoWarnings)
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error).parent_path();
    const fs::path alone = fs::path(folder.path()) / "telvora-render";
    ASSERT_TRUE(fs::copy_file(self / "telvora-render", alone, error)) << error.message();
    ASSERT_TRUE(fs::exists(self / "libtelvora-physics.so"));
    const ToolRun run = rendertool::run({fixture("physics/physics-box.wrl"), "--out", out(), "--size", "80x60",
                                         "--frames", "3"},
                                        alone.string());
    ASSERT_EQ(run.status, 0) << run.output;
    auto count = [&run](const std::string& text) {
        size_t n = 0;
        for (size_t at = run.output.find(text); at != std::string::npos; at = run.output.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Can not initialize NVIDIA PhysX physics engine."), 1u) << run.output;
    EXPECT_EQ(count("libtelvora-physics.so"), 1u) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    expectProbes(image, {red(40, 30)});
}

// A world without shapes clears: every pixel of the requested (even-rounded) size is the clear colour.
TEST_F(TelvoraRender, AWorldWithoutShapesWritesTheClearedFrame)
{
    const std::string world = write("group.wrl", "#VRML V2.0 utf8\nGroup { children [ Group { } ] }\n");
    std::string output;
    const jpegtest::Image image = frame(world, "63x41", "3", &output);

    const std::regex line(R"(frame (\d+): render [0-9.]+ ms, read-back [0-9.]+ ms, encode [0-9.]+ ms)");
    std::vector<int> frames;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        frames.push_back(std::stoi((*it)[1]));
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3})) << output;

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

// Eight boxes of eight colours, one per octant, draw the same frame whether a TreeGroup sorts them into an
// octree or a Group holds them, each colour where its box stands.
TEST_F(TelvoraRender, ATreeGroupDrawsItsBoxesAsAGroupDoes)
{
    std::vector<jpegtest::Image> images;
    for (const char* file : {"render/tree_group.wrl", "render/tree_group_plain.wrl"}) {
        images.push_back(frame(fixture(file), "160x120", "2"));
        ASSERT_TRUE(images.back().ok) << file;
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

// An HLSL receiver of a ShadowGroup on Direct3D 9 draws what the GLSL receiver draws on OpenGL: each box's
// shadow below it (12 pixels a unit: the large box at (1, -0.5), the small one at (-1, 0.5)) and white
// where they are mirrored across the centre. It takes the light matrix and the map through the vertex
// shader's fields (the pixel program's sampler by the field's name), or by their state names
// lightViewProjection and lightShadowDepthMap; on OpenGL the world runs its GLSL entries and draws the same.
TEST_F(TelvoraRender, AnHlslReceiverShaderDrawsTheShadowsTheGlslOneDraws)
{
    const jpegtest::Image reference = frame(fixture("lighting/receiver-shader.wrl"), "80x60", "2", nullptr, "2");
    ASSERT_TRUE(reference.ok);
    const std::string byFields = fixture("lighting/receiver-shader-hlsl.wrl");
    std::string text = textOf(byFields);
    for (const auto& [from, to] :
         {std::pair{"sampler2D shadowTexture;\nfloat4", "sampler2D lightShadowDepthMap;\nfloat4"},
          std::pair{"tex2D(shadowTexture", "tex2D(lightShadowDepthMap"},
          std::pair{"float4x4 shadowTextureTransform;", "float4x4 lightViewProjection;"},
          std::pair{"mul(shadowTextureTransform", "mul(lightViewProjection"}}) {
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text = replaced(text, from, to);
    }
    const std::string byNames = write("receiver-shader-hlsl-names.wrl", text);
    struct Spot {
        int32_t x, y;
        bool shadow;
    };
    const Spot spots[] = {{52, 24, true},  {28, 36, true},  {48, 21, true}, {56, 27, true},  {28, 24, false},
                          {52, 36, false}, {40, 30, false}, {3, 3, false},  {62, 24, false}, {28, 44, false}};
    // The first frame draws the map and the receivers in the same frame: they must land as in the next.
    const std::tuple<std::string, const char*, const char*> runs[] = {
        {byFields, "6", "1"}, {byFields, "6", "2"}, {byNames, "6", "1"},
        {byNames, "6", "2"},  {byFields, "2", "1"}, {byFields, "2", "2"}};
    struct Drawn {
        jpegtest::Image image;
        std::string output;
    };
    const std::vector<Drawn> drawn = testsupport::forEachIndex(std::size(runs), [&](size_t i) {
        const auto& [world, device, frames] = runs[i];
        Drawn result;
        const std::string file = (fs::path(folder.path()) / ("receiver-" + std::to_string(i) + ".jpg")).string();
        result.image = frameInto(file, world, "80x60", frames, &result.output, device);
        return result;
    });
    for (size_t i = 0; i < std::size(runs); ++i) {
        const auto& [world, device, frames] = runs[i];
        SCOPED_TRACE(world + " on device " + device + ", frames " + frames);
        const std::string& output = drawn[i].output;
        const jpegtest::Image& image = drawn[i].image;
        ASSERT_TRUE(image.ok) << output;
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        EXPECT_EQ(output.find("Unknown"), std::string::npos) << output;
        for (const Spot& spot : spots) {
            SCOPED_TRACE(std::to_string(spot.x) + "," + std::to_string(spot.y));
            const int32_t drawn = image.at(spot.x, spot.y)[0];
            const int32_t expected = reference.at(spot.x, spot.y)[0];
            EXPECT_EQ(expected < 60, spot.shadow) << expected;
            EXPECT_NEAR(drawn, expected, 40);
        }
    }
}

// Text drawn as glyph outlines and from the font texture: "MMMM" centred on x = 0 shows red around the
// centre of the frame, and the frame stays black above and below the line.
TEST_F(TelvoraRender, TextFixturesShowRedAroundTheCentre)
{
    for (const char* file : {"render/text.wrl", "render/text_texture.wrl"}) {
        SCOPED_TRACE(file);
        const jpegtest::Image image = frame(fixture(file), "160x120", "1");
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

// Red particles rising from the origin, drawn as the world time moves on between frames: red near the centre,
// the cleared background at the corners; the reader knows the node.
TEST_F(TelvoraRender, ParticlesRiseRedFromTheCentre)
{
    const std::string world = fixture("particlesystems/particles.wrl");
    const jpegtest::Image image = frame(world, "160x120", "10");
    ASSERT_TRUE(image.ok);
    int32_t red = 0;
    for (int32_t y = 45; y < 70; ++y)
        for (int32_t x = 68; x < 92; ++x)
            red += image.at(x, y)[0] > 150 && image.at(x, y)[1] < 80 ? 1 : 0;
    EXPECT_GT(red, 0);
    expectProbes(image, {{2, 2, {below(30), below(30), below(30)}}, {157, 117, {below(30), below(30), below(30)}}});
    const ToolRun read = rendertool::run({world}, "telvora-read");
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output.find("Unknown node class"), std::string::npos) << read.output;

    // A node that asks for unbounded particles stops at the setting, says so once and is still drawn.
    const std::string hostile = write("hostile.wrl", replaced(textOf(world), "gravity 0 0 0",
                                                             "gravity 0 0 0 maxParticles -1 creationRate 1e9"));
    const ToolRun run = runTool({hostile, "--out", out(), "--size", "160x120", "--frames", "3", "--settings",
                                 write("cap.properties", "Browser.maxParticles = 40\n")});
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string message = "particles stop at 40 live records per node (Browser.maxParticles)";
    const size_t first = run.output.find(message);
    EXPECT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(message, first + 1), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("frame 3: render"), std::string::npos) << run.output;
}

// An inlined file's red box at the centre, the world's own green box right of it.
TEST_F(TelvoraRender, AnInlinedFileDrawsBesideTheWorldsOwnShapes)
{
    const jpegtest::Image image = frame(fixture("render/inline/world.wrl"), "160x120", "3");
    ASSERT_TRUE(image.ok);
    expectProbes(image, {{80, 60, {above(200), below(60), kAny}}});
    const int32_t greenFrom =
        firstColumn(image, 60, 81, [](const uint8_t* pixel) { return pixel[1] > 200 && pixel[0] < 60; });
    EXPECT_GT(greenFrom, 100);
}

// The corpus's COLLADA triangle fans: the first fan's quad in Material0's red emission at the centre, the
// second in Material1's blue where (2.5, 1, 1) projects.
TEST_F(TelvoraRender, CorpusColladaTriangleFansShowTheirTwoMaterials)
{
    REQUIRE_CORPUS();
    const std::string world = (testsupport::corpusFolder() / "xj3d/parsetest/filter/collada/trifans.dae").string();
    const jpegtest::Image image = frame(world, "80x60", "1");
    ASSERT_TRUE(image.ok);
    expectProbes(image, {red(40, 30), {60, 22, {below(60), below(60), above(200)}}});
}

// A Script's "primitiveTessellation" of 5000000 is held at its bound: the Circle's world costs no more than
// the same world without the Script.
TEST_F(TelvoraRender, AScriptsHugeTessellationCostsNoMemory)
{
    const auto peak = [this](const std::string& world) {
        const ToolRun run = runTool({fixture(world), "--out", out(), "--size", "80x60", "--frames", "3"});
        const size_t at = run.output.find("peak resident: ");
        EXPECT_NE(at, std::string::npos) << run.output;
        return at == std::string::npos ? 0L : std::atol(run.output.c_str() + at + 15);
    };
    const long plain = peak("render/options_circle_plain.wrl");
    const long scripted = peak("render/options_circle.wrl");
    ASSERT_GT(plain, 0);
    EXPECT_LT(scripted, plain + 20 * 1024) << "KiB";
    expectProbes(jpegtest::decodeFile(out()), {red(40, 30)});
}

// With --step the world's time is 0 at the first frame and moves by the step between frames, on either
// kind of device: a viewpoint a timer slides from x 0 to x 4 over 4 s shows the red box in the middle at
// the first frame and left of the middle, the middle black, at the third frame of 1 s steps.
TEST_F(TelvoraRender, SteppedFramesShowTheWorldAtTheirStepsTime)
{
    const std::string world = write("slide.wrl", "#VRML V2.0 utf8\n"
                                                 "DEF V Viewpoint { position 0 0 5 }\n"
                                                 "Shape { appearance Appearance { material Material {\n"
                                                 "  diffuseColor 0 0 0 emissiveColor 1 0 0 } } geometry Box { } }\n"
                                                 "DEF T TimeSensor { cycleInterval 4 loop TRUE }\n"
                                                 "DEF P PositionInterpolator { key [ 0 1 ] keyValue [ 0 0 5, 4 0 5 ] }\n"
                                                 "ROUTE T.fraction_changed TO P.set_fraction\n"
                                                 "ROUTE P.value_changed TO V.set_position\n");
    struct Case {
        const char* device;
        const char* frames;
        std::vector<Probe> probes;
    };
    const Probe black{40, 30, {below(40), below(40), below(40)}};
    const Case cases[] = {{"2", "1", {red(40, 30)}}, {"6", "1", {red(40, 30)}},
                          {"2", "3", {black, red(12, 30)}}, {"6", "3", {black, red(12, 30)}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device << ", frames " << c.frames);
        const ToolRun run = runTool(
            {world, "--out", out(), "--size", "80x60", "--frames", c.frames, "--step", "1", "--device", c.device});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok) << run.output;
        expectProbes(image, c.probes);
    }
}

// Stepped time drives movies and particles as it drives everything else: two runs give the same bytes, and a
// movie, plain or stereo, shows the frame of the world's time (red in its first second, blue in its second).
TEST_F(TelvoraRender, SteppedMoviesAndParticlesGiveTheSameFrameOnEveryRun)
{
    struct Run {
        std::string world;
        const char* frames;
        Probe centre;  // checked when x is not negative
    };
    const Probe none{-1, -1, {}};
    std::vector<Run> runs;
    for (const char* world :
         {"texturing/movie-looping.wrl", "texturing/stereo-movie-looping.wrl", "particlesystems/particles.wrl"}) {
        runs.push_back({world, "40", none});
        runs.push_back({world, "40", none});
    }
    for (const char* world : {"texturing/movie-looping.wrl", "texturing/stereo-movie-looping.wrl"}) {
        runs.push_back({world, "4", red(40, 30)});
        runs.push_back({world, "31", {40, 30, {below(60), below(60), above(200)}}});
    }
    struct Result {
        ToolRun run;
        std::string bytes;
    };
    // The runs are independent: several at a time, each into a file of its own.
    const std::vector<Result> results = testsupport::forEachIndex(runs.size(), [&](size_t i) {
        const std::string file = (fs::path(folder.path()) / ("stepped-" + std::to_string(i) + ".jpg")).string();
        Result result;
        result.run = runTool({fixture(runs[i].world), "--out", file, "--size", "80x60", "--frames", runs[i].frames,
                              "--step", "0.05"});
        std::ifstream in(file, std::ios::binary);
        result.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return result;
    });
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].world + " after " + runs[i].frames + " frames");
        EXPECT_EQ(results[i].run.status, 0) << results[i].run.output;
        ASSERT_FALSE(results[i].bytes.empty());
        if (runs[i].centre.x >= 0)
            expectProbes(jpegtest::decode(reinterpret_cast<const uint8_t*>(results[i].bytes.data()), results[i].bytes.size()),
                         {runs[i].centre});
    }
    // Pairs of 40 frames of one world: the second run's frame is the first's, byte for byte.
    for (size_t i = 0; i < 6; i += 2)
        EXPECT_TRUE(results[i].bytes == results[i + 1].bytes) << runs[i].world << ": the second run's frame differs";
}

// An Inline of a COLLADA file whose array claims more than the world's memory limit leaves the world's own
// shape drawn: the refused read gives back what it took.
TEST_F(TelvoraRender, ARefusedColladaInlineLeavesTheWorldsShapeDrawn)
{
    write("huge.dae", "<?xml version='1.0'?>\n<COLLADA><library_geometries><geometry id='g'><mesh><source id='s'>"
                      "<float_array id='a' count='1000000000'>1 2 3</float_array></source></mesh></geometry>"
                      "</library_geometries><scene/></COLLADA>\n");
    const std::string world = write("world.wrl", "#VRML V2.0 utf8\n"
                                                 "Shape { appearance Appearance { material Material {\n"
                                                 "  diffuseColor 0 0 0 emissiveColor 1 0 0 } } geometry Box { } }\n"
                                                 "Inline { url \"huge.dae\" }\n");
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "5", "--settings",
                                 write("limit.properties", "Browser.memoryLimit = 33554432\n")});
    EXPECT_NE(run.output.find("World exceeds the memory limit of 32 MB"), std::string::npos) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok) << run.output;
    expectProbes(image, {red(40, 30)});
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
        const jpegtest::Image image = frame(world, "96x72", "1");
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

// The sky sphere shades from blue at the zenith to green at the horizon, the lower half shows the clear
// colour (the last sky colour), and a Layer2D with a red Background2D covers the middle of the frame.
TEST_F(TelvoraRender, ABackgroundAndALayer2DWithItsOwnBackground)
{
    const jpegtest::Image image = frame(fixture("render/background_layer2d.x3d"), "80x60");
    ASSERT_TRUE(image.ok);
    expectProbes(image, {red(40, 30), green(1, 58)});
    EXPECT_GT(int32_t{image.at(1, 1)[2]}, int32_t{image.at(1, 58)[2]} + 20);
}

// Triangle sets and a line set: a red fan square on the left, a green indexed strip square on the right and a
// blue line across the top.
TEST_F(TelvoraRender, TriangleSetsAndALineSetDrawWhereTheyStand)
{
    const jpegtest::Image image = frame(fixture("render/triangle_sets.x3d"), "160x120");
    ASSERT_TRUE(image.ok);
    expectProbes(image, {{50, 66, {above(200), below(60), kAny}}, {110, 66, {below(60), above(200), kAny}}});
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

// A world asks for at most Browser.maxWorldFiles files, Inline worlds and images alike: past it the rest
// are not looked for, said once, and what was read draws.
TEST_F(TelvoraRender, AWorldAsksForAtMostItsFileLimit)
{
    write("red.wrl", "#VRML V2.0 utf8\nShape { appearance Appearance { material Material { diffuseColor 0 0 0 "
                     "emissiveColor 1 0 0 } } geometry Box {} }\n");
    std::string world = "#VRML V2.0 utf8\nInline { url \"red.wrl\" }\n";
    for (int32_t i = 0; i < 5; ++i)
        world += "Transform { translation 0 0 -5 children Shape { appearance Appearance { texture ImageTexture { "
                 "url \"missing-" + std::to_string(i) + ".png\" } } geometry Box { size 0.1 0.1 0.1 } } }\n";
    const std::string path = write("files.wrl", world);
    const struct {
        const char* settings;
        size_t notFound;
        size_t limitMessages;
    } cases[] = {{nullptr, 5, 0}, {"Browser.maxWorldFiles = 3\n", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings != nullptr ? c.settings : "default");
        std::vector<std::string> arguments{path, "--out", out(), "--size", "80x60", "--frames", "3"};
        if (c.settings != nullptr)
            arguments.insert(arguments.end(), {"--settings", write("files.properties", c.settings)});
        const ToolRun run = runTool(arguments);
        const auto count = [&run](const std::string& text) {
            size_t found = 0;
            for (size_t at = run.output.find(text); at != std::string::npos; at = run.output.find(text, at + 1))
                ++found;
            return found;
        };
        EXPECT_EQ(count("File not found"), c.notFound) << run.output;
        EXPECT_EQ(count("more than 3 files asked for by this world: the rest are not read"), c.limitMessages)
            << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok) << run.output;
        const uint8_t* centre = image.at(40, 30);
        EXPECT_GT(int32_t{centre[0]}, 200) << run.output;
        EXPECT_LT(int32_t{centre[1]}, 60) << run.output;
    }
}

// On Direct3D 9 a shape an HLSL program places by the state's matrices covers the pixels the same shape
// covers drawn fixed-function: both take the half-pixel move to OpenGL's pixel centres. An odd frame size
// and a turned box give many edge pixels a half-pixel shift would change.
TEST_F(TelvoraRender, AnHlslShapeCoversThePixelsOfItsFixedFunctionTwin)
{
    const std::string turned = "#VRML V2.0 utf8\nTransform { rotation 1 1 0 0.6 children Shape {\n";
    const std::string box = "geometry Box { size 3 3 3 } } }\n";
    const std::string hlsl = write("hlsl.wrl", turned + R"(appearance ShaderAppearance {
  vertexShader VertexShader { url "hlsl:
float4x4 modelViewProjection;
float4 main(float4 position : POSITION) : POSITION { return mul(modelViewProjection, position); }
" }
  fragmentShader FragmentShader { url "hlsl:float4 main() : COLOR { return float4(1, 0, 0, 1); }" }
}
)" + box);
    const std::string fixed = write("fixed.wrl", turned + "appearance Appearance { material Material { "
                                                          "diffuseColor 0 0 0 emissiveColor 1 0 0 } }\n" + box);
    const jpegtest::Image programmed = frameInto(out() + ".hlsl.jpg", hlsl, "97x61", "2", nullptr, "6");
    const jpegtest::Image plain = frameInto(out() + ".fixed.jpg", fixed, "97x61", "2", nullptr, "6");
    ASSERT_TRUE(programmed.ok && plain.ok);
    int32_t red = 0;
    int32_t differing = 0;
    for (int32_t y = 0; y < plain.height; ++y) {
        for (int32_t x = 0; x < plain.width; ++x) {
            red += plain.at(x, y)[0] > 128 ? 1 : 0;
            differing += std::abs(int32_t{plain.at(x, y)[0]} - int32_t{programmed.at(x, y)[0]}) > 32 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 500);
    EXPECT_EQ(differing, 0);
}

TEST_F(TelvoraRender, AMissingWorldExits2AndABrokenOneExits1)
{
    EXPECT_EQ(runTool({(fs::path(folder.path()) / "missing.wrl").string(), "--out", out()}).status, 2);
    EXPECT_FALSE(fs::exists(out()));

    const std::string broken = write("broken.wrl", "#VRML V2.0 utf8\nGroup { children [ Group { ] }\n");
    const ToolRun run = runTool({broken, "--out", out()});
    EXPECT_EQ(run.status, 1) << run.output;
}

// FIFOs beside a world, named by an Inline, a texture and an OBJ's mtllib, are refused as files that are
// not regular, without waiting for a writer; the tools end (under a ceiling that only catches a hang).
TEST_F(TelvoraRender, FifosBesideAWorldAreRefusedWithoutWaiting)
{
    for (const char* name : {"pipe.wrl", "pipe.png", "pipe.mtl"})
        ASSERT_EQ(mkfifo((fs::path(folder.path()) / name).c_str(), 0600), 0) << name;
    const std::string mesh = write("mesh.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string world = write("world.wrl", "#VRML V2.0 utf8\nInline { url \"pipe.wrl\" }\n"
                                                 "Inline { url \"mesh.obj\" }\n"
                                                 "Shape { appearance Appearance { texture ImageTexture { url "
                                                 "\"pipe.png\" } } geometry Box { } }\n");
    std::error_code error;
    const fs::path tools = fs::read_symlink("/proc/self/exe", error).parent_path();
    // The reader reads the mesh alone; the renderer the world with its Inlines and texture.
    const struct {
        std::string tool;
        std::string arguments;
        std::vector<std::string> named;
    } runs[] = {
        {"telvora-read", "'" + mesh + "'", {"pipe.mtl"}},
        {"telvora-render", "'" + world + "' --out '" + out() + "' --size 40x30", {"pipe.mtl", "pipe.wrl", "pipe.png"}},
    };
    for (const auto& each : runs) {
        SCOPED_TRACE(each.tool);
        const ToolRun run =
            rendertool::runCommand("timeout 300 '" + (tools / each.tool).string() + "' " + each.arguments);
        // 1 for a world that reported errors; 124 would be the ceiling's.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.output;
        for (const std::string& name : each.named)
            EXPECT_NE(run.output.find(name), std::string::npos) << name << "\n" << run.output;
    }
}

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
    const jpegtest::Image mono = frame(world, "160x120");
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

    const ToolRun refused = runTool({world, "--out", out(), "--size", "160x120", "--stereo", "QUAD"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("Stereo Mode not supported: QUAD"), std::string::npos)
        << refused.output;
}

// The settings' "General.stereoMode" starts the frames in that mode: above-below puts the left eye below.
TEST_F(TelvoraRender, TheSettingsStereoModeComposesEachFrame)
{
    const std::string settings = write("stereo.properties", "General.stereoMode = ABOVE-BELOW\n");
    for (const char* device : {"2", "6"}) {
        SCOPED_TRACE(device);
        const ToolRun run = runTool({fixture("render/stereo_eyes.wrl"), "--out", out(), "--size", "80x60",
                                     "--device", device, "--settings", settings});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        expectProbes(image, {red(40, 45), green(40, 15)});
    }
}

// A CompositeTexture shows its own scene on the box: red at the centre, its sky near the left edge.
TEST_F(TelvoraRender, CompositeTextureShowsItsOwnSceneOnTheBox)
{
    const jpegtest::Image image = frame(fixture("texturing/composite-texture.wrl"), "160x120");
    ASSERT_TRUE(image.ok);
    expectProbes(image, {{80, 60, {above(160), kAny, below(90)}}});
    // Near the face's left edge the sub-scene's sky shows.
    const int32_t left = firstColumn(image, 60, 0, [](const uint8_t* pixel) {
        return pixel[0] > 20 || pixel[1] > 20 || pixel[2] > 20;
    });
    ASSERT_GE(left, 0);
    const uint8_t* edge = image.at(left + 3, 60);
    EXPECT_GT(int32_t{edge[2]}, 160);
    EXPECT_LT(int32_t{edge[0]}, 90);
}

// A Camera's offset renders from the camera trailing the viewer, which shows the default avatar figure where
// the viewer stands: 5 units further back the red box spans less of its row than without the offset, the
// figure stands below the centre, and the row's ends stay background.
TEST_F(TelvoraRender, ACameraOffsetRendersFromBehindTheViewerWithTheAvatarInFront)
{
    const std::string world = fixture("navigation/third-person.wrl");
    const std::string text = textOf(world);
    ASSERT_NE(text.find("offset 5 0 0"), std::string::npos);
    const std::string worlds[2] = {world, write("near.wrl", replaced(text, "offset 5 0 0", "offset 0 0 0"))};
    int32_t red[2] = {0, 0};
    int32_t figure[2] = {0, 0};
    for (int32_t i = 0; i < 2; ++i) {
        const jpegtest::Image image = frame(worlds[i], "96x72", "3");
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

// A DeferredNode whose PackagedShader does not load on OpenGL says so and draws its box as a Group; the
// shader it names failed, so the run does.
TEST_F(TelvoraRender, ADeferredNodeWithoutItsEffectDrawsItsBoxAsAGroup)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/shaders/deferred-fallback.wrl";
    const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "2"});
    ASSERT_EQ(run.status, 1) << run.output;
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

// A deferred frame on Direct3D 9: the light pass adds the red point light where it reaches the white box and
// the post-processing pass shows the light target, so the box's middle is red and its corners and the view
// around it black. OpenGL, which makes no effects, draws the box as a Group lit by the same light.
TEST_F(TelvoraRender, ADeferredFrameShowsItsLightWhereItReaches)
{
    const Range dark[3] = {below(40), below(40), below(40)};
    const struct {
        const char* device;
        std::vector<Probe> probes;
    } cases[] = {
        {"6", {{28, 18, {dark[0], dark[1], dark[2]}}, {5, 5, {dark[0], dark[1], dark[2]}}}},
        {"2", {{40, 30, {above(60), below(40), below(40)}}, {5, 5, {dark[0], dark[1], dark[2]}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("device ") + c.device);
        const ToolRun run = runTool({fixture("shaders/deferred-lights.wrl"), "--out", out(), "--size", "80x60",
                                     "--device", c.device, "--frames", "2"});
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok) << run.output;
        expectProbes(image, c.probes);
        if (std::string(c.device) != "6")
            continue;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
        expectProbes(image, {red(40, 30)});
    }
}

// Transparent shapes of a deferred frame draw over its composition against the depth of its geometry pass: the
// white panel behind the box shows around it and not over it.
TEST_F(TelvoraRender, ADeferredFrameDrawsItsTransparentShapesBehindItsSurfaces)
{
    const ToolRun run = runTool({fixture("shaders/deferred-transparent.wrl"), "--out", out(), "--size", "80x60",
                                 "--frames", "2"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    expectProbes(image, {{20, 30, {above(200), above(200), above(200)}},
                         {40, 30, {kAny, below(60), below(60)}},
                         {5, 5, {below(40), below(40), below(40)}}});
}

// Two ImageTextures of one picture share its device texture, yet each quad keeps its own wrap word: across
// texture coordinates 0..2 the clamped quad shows red then green to its edge, the repeating one red, green,
// red, green. With the words swapped each quad still follows its own.
TEST_F(TelvoraRender, ImageTexturesOfOneUrlKeepTheirOwnWrapWords)
{
    const std::string data = std::string(TELVORA_TEST_DATA) + "/texturing/";
    const std::string text = textOf(data + "shared-wrap-words.wrl");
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
        const jpegtest::Image image = frame(c.world, "320x160", "3");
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

// Every tool answers --help with its usage on standard output and status 0.
TEST(TelvoraTools, EveryToolPrintsItsUsageForHelp)
{
    for (const char* tool : {"telvora-render", "telvora-read", "telvora-service", "telvora-page"}) {
        SCOPED_TRACE(tool);
        const ToolRun run = rendertool::run({"--help"}, tool);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.rfind(std::string("usage: ") + tool, 0), 0u) << run.output;
    }
}

// A wrong command line is refused with what is wrong, then the usage, and status 2, before any work.
TEST(TelvoraTools, AWrongCommandLineSaysWhatIsWrong)
{
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        const char* problem;
    };
    const Case cases[] = {
        {"telvora-page", {"w.wrl", "--out", "f.jpg", "--size", "99999x2"},
         "telvora-page: size 99999x2 refused: sides go from 1 to 16384x16384\n"},
        {"telvora-page", {"w.wrl", "--out", "f.jpg", "--size", "big"},
         "telvora-page: size 'big' is not WIDTHxHEIGHT (e.g. 640x480)\n"},
        {"telvora-page", {"w.wrl", "--out", "f.jpg", "--root", "/no/such/folder"},
         "telvora-page: --root /no/such/folder is no folder\n"},
        {"telvora-render", {"w.wrl", "--out", "f.jpg", "--size", "0x10"},
         "telvora-render: size 0x10 refused: sides go from 1 to 4096x4096\n"},
        {"telvora-render", {"w.wrl", "--out", "f.jpg", "--frames"}, "telvora-render: --frames needs a value\n"},
        {"telvora-read", {"w.wrl", "--bogus"}, "telvora-read: unknown option '--bogus'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const ToolRun run = rendertool::run(c.arguments, c.tool);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_EQ(run.output.rfind(std::string(c.problem) + "usage: " + c.tool, 0), 0u) << run.output;
    }
}

// A texture above the world's folder is read only below a --root; a world that does not load renders no
// frame, and a broken file it names fails the run.
TEST_F(TelvoraRender, RootsAndFailuresDecideTheExitStatus)
{
    fs::create_directories(fs::path(folder.path()) / "worlds");
    fs::create_directories(fs::path(folder.path()) / "textures");
    fs::copy_file(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png",
                  fs::path(folder.path()) / "textures" / "crown.png");
    const std::string crowned = write("worlds/crowned.wrl",
                                      "#VRML V2.0 utf8\nShape { appearance Appearance { texture ImageTexture { "
                                      "url \"../textures/crown.png\" } } geometry Box { } }\n");
    write("worlds/broken.wrl", "#VRML V2.0 utf8\nShape { geometry 12 }\n");
    const std::string inlining = write("worlds/inlining.wrl", "#VRML V2.0 utf8\nInline { url \"broken.wrl\" }\n");
    const std::string empty = write("worlds/empty.wrl", "");

    // The texture is asked for by the first frame and refused by the second.
    ToolRun run = runTool({crowned, "--out", out(), "--frames", "2"});
    EXPECT_EQ(run.status, 1) << run.output;
    run = runTool({crowned, "--out", out(), "--frames", "2", "--root", folder.path() + "/textures"});
    EXPECT_EQ(run.status, 0) << run.output;
    run = runTool({inlining, "--out", out()});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("broken.wrl"), std::string::npos) << run.output;
    run = runTool({empty, "--out", out(), "--frames", "3"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.find("frame 1:"), std::string::npos) << run.output;
}

// A remote first URL read in the background is answered as unreachable at once, so the local second URL
// is used: an Inline's red box, an EXTERNPROTO's red material.
TEST_F(TelvoraRender, ARemoteFirstUrlFallsBackOnTheLocalSecond)
{
    write("box.wrl", "#VRML V2.0 utf8\nShape { appearance Appearance { material Material {\n"
                     "  diffuseColor 0 0 0 emissiveColor 1 0 0 } } geometry Box { } }\n");
    write("red.wrl", "#VRML V2.0 utf8\nPROTO Red [ ] { Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } }\n");
    const std::vector<std::pair<std::string, std::string>> worlds = {
        {"inline.wrl", "#VRML V2.0 utf8\nInline { url [ \"http://example.invalid/box.wrl\" \"box.wrl\" ] }\n"},
        {"proto.wrl", "#VRML V2.0 utf8\nEXTERNPROTO Red [ ] [ \"urn:inet:example.invalid:types:Red\" \"red.wrl\" ]\n"
                      "Shape { appearance Appearance { material Red { } } geometry Box { } }\n"},
    };
    for (const auto& [name, text] : worlds) {
        std::string output;
        const jpegtest::Image image = frame(write(name, text), "80x60", "2", &output);
        ASSERT_TRUE(image.ok) << name;
        EXPECT_NE(output.find("unreachable (no network access)"), std::string::npos) << output;
        EXPECT_EQ(output.find("still being read"), std::string::npos) << output;
        expectProbes(image, {red(40, 30)});
    }
}

// A part file whose EXTERNPROTO lies above its folder fails the same way on every run: the refusal comes
// from a background read, and the exit status must not depend on when it ends.
TEST_F(TelvoraRender, ARefusedExternProtoFailsEveryRun)
{
    const std::string part = std::string(TELVORA_TEST_DATA) + "/render/standard/externproto-relative/parts/right.wrl";
    for (int32_t attempt = 0; attempt < 12; ++attempt) {
        const ToolRun run = runTool({part, "--out", out()});
        EXPECT_EQ(run.status, 1) << "run " << attempt << "\n" << run.output;
        EXPECT_NE(run.output.find("box.wrl' lies outside the allowed folders"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("frame 1: render"), std::string::npos) << run.output;
    }
}

// A save says what it wrote on standard output, not as a warning.
TEST_F(TelvoraRender, TheReadToolReportsASaveInOneLine)
{
    const std::string world = write("w.wrl", "#VRML V2.0 utf8\nCollision { collide FALSE children Shape { } }\n");
    const std::string saved = (fs::path(folder.path()) / "w.x3d").string();
    ToolRun run = rendertool::run({world, "--write", saved}, "telvora-read");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("saved " + saved + " (2 nodes)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    // The X3D form reads back.
    run = rendertool::run({saved}, "telvora-read");
    EXPECT_EQ(run.status, 0) << run.output;
}

// Worlds written as binary X3D by the read tool draw as their sources: a classic world red at the centre, and
// nodes the binary vocabulary has no element for (saved as generic elements), whose part's translation puts
// the red box right of the centre.
TEST_F(TelvoraRender, ABinaryWorldWrittenByTheReadToolDrawsAsItsSource)
{
    const Range dark{0, 59};
    const struct {
        std::string world;
        std::vector<Probe> probes;
    } cases[] = {
        {fixture("formats/red-box.x3dv"), {red(40, 30), {3, 3, {dark, dark, dark}}}},
        {write("cad.x3dv", "#X3D V3.0 utf8\nPROFILE Full\n"
                           "Viewpoint { position 0 0 6 }\n"
                           "CADLayer { name \"layer\" children CADPart { translation 1 0 0\n"
                           "  children CADFace { shape Shape {\n"
                           "    appearance Appearance { material Material {\n"
                           "      diffuseColor 1 0 0 emissiveColor 0.6 0 0 } }\n"
                           "    geometry Box { size 1 1 1 } } } } }\n"),
         {red(52, 30), {20, 30, {dark, dark, dark}}}},
    };
    for (const auto& c : cases) {
        const std::string saved = (fs::path(folder.path()) / fs::path(c.world).stem()).string() + ".x3db";
        const ToolRun run = rendertool::run({c.world, "--write", saved}, "telvora-read");
        ASSERT_EQ(run.status, 0) << run.output;
        for (const std::string& drawn : {c.world, saved}) {
            SCOPED_TRACE(drawn);
            const jpegtest::Image image = frame(drawn, "80x60");
            ASSERT_TRUE(image.ok);
            expectProbes(image, c.probes);
        }
    }
}

// A binary world written by hand as another writer would (elements by the standard's table indexes, the rest
// by literal names) draws its red box.
TEST_F(TelvoraRender, AHandMadeBinaryWorldDraws)
{
    handmadefi::Document d("urn:web3d:x3d:fi-vocabulary-3.3");
    d.element("X3D", {{"profile", "Immersive"}});
    d.element("Scene");
    d.element("Viewpoint", {{"position", "0 0 6"}});
    d.end();
    d.element(1);  // Shape
    d.element(2);  // Appearance
    d.element(3, {{"diffuseColor", "1 0 0"}, {"emissiveColor", "0.6 0 0"}});  // Material
    d.end();
    d.end();
    d.element(30, {{"size", "2 2 2"}});  // Box
    d.end();
    d.end();
    d.end();
    d.end();
    d.end();
    const fs::path world = fs::path(folder.path()) / "hand-made.x3db";
    std::ofstream(world, std::ios::binary) << d.finish();
    const jpegtest::Image image = frame(world.string(), "80x60");
    ASSERT_TRUE(image.ok);
    expectProbes(image, {red(40, 30), {3, 3, {below(60), below(60), below(60)}}});
}

// A Script's source survives the binary form: saved as .x3db, the world's Script still turns its box green.
TEST_F(TelvoraRender, ABinaryWorldKeepsItsScriptsSource)
{
    const std::string world = write("script.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\n"
                                                   "Viewpoint { position 0 0 6 }\n"
                                                   "Shape { appearance Appearance { material DEF M Material {\n"
                                                   "  diffuseColor 1 0 0 emissiveColor 1 0 0 } } geometry Box { } }\n"
                                                   "DEF S Script { outputOnly SFColor colour\n"
                                                   "  url \"ecmascript: function initialize() { colour = new SFColor(0, 1, 0); }\" }\n"
                                                   "ROUTE S.colour TO M.set_diffuseColor\n"
                                                   "ROUTE S.colour TO M.set_emissiveColor\n");
    const std::string saved = (fs::path(folder.path()) / "script.x3db").string();
    const ToolRun run = rendertool::run({world, "--write", saved}, "telvora-read");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& drawn : {world, saved}) {
        SCOPED_TRACE(drawn);
        const jpegtest::Image image = frame(drawn, "80x60", "3");
        ASSERT_TRUE(image.ok);
        expectProbes(image, {green(40, 30)});
    }
}

// A binary STL of one triangle a million times (its corners merge to three) draws on both back ends, its
// draws split where the device takes fewer primitives a call.
TEST_F(TelvoraRender, AMillionTriangleStlDrawsOnBothBackEnds)
{
    std::string bytes(80, ' ');
    const uint32_t count = 1000000;
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    const float record[12] = {0, 0, 1, -2, -2, 0, 2, -2, 0, 0, 2, 0};
    const uint16_t attributes = 0;
    std::string one(reinterpret_cast<const char*>(record), sizeof record);
    one.append(reinterpret_cast<const char*>(&attributes), 2);
    bytes.reserve(bytes.size() + one.size() * count);
    for (uint32_t i = 0; i < count; ++i)
        bytes += one;
    const fs::path stl = fs::path(folder.path()) / "repeated.stl";
    std::ofstream(stl, std::ios::binary) << bytes;
    for (const char* device : {"6", "2"}) {
        SCOPED_TRACE(device);
        std::string output;
        const jpegtest::Image image = frame(stl.string(), "80x60", nullptr, &output, device);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        expectProbes(image, {{40, 30, {above(100), above(100), above(100)}}, {3, 3, {below(60), below(60), below(60)}}});
    }
}

// A binary STL grid of a million different triangles draws whole on the default back end: its last rows
// (the top of the square) as well as its first, so no index or buffer limit cuts the draw short.
TEST_F(TelvoraRender, AMillionTriangleStlGridDrawsWholeOnTheDefaultBackEnd)
{
    constexpr int32_t kSide = 709;  // 2 * 708 * 708 = 1,002,528 triangles
    const fs::path stl = fs::path(folder.path()) / "grid.stl";
    {
        std::ofstream out(stl, std::ios::binary);
        const std::string head(80, ' ');
        const uint32_t count = 2 * (kSide - 1) * (kSide - 1);
        out.write(head.data(), 80);
        out.write(reinterpret_cast<const char*>(&count), 4);
        // The square from -2 to 2, facing the viewer.
        const auto at = [](int32_t i) { return -2.0f + 4.0f * static_cast<float>(i) / (kSide - 1); };
        std::vector<char> row;
        for (int32_t y = 0; y + 1 < kSide; ++y) {
            row.clear();
            for (int32_t x = 0; x + 1 < kSide; ++x) {
                const float corners[2][9] = {
                    {at(x), at(y), 0, at(x + 1), at(y), 0, at(x + 1), at(y + 1), 0},
                    {at(x), at(y), 0, at(x + 1), at(y + 1), 0, at(x), at(y + 1), 0}};
                for (const auto& triangle : corners) {
                    const float normal[3] = {0, 0, 1};
                    const uint16_t attributes = 0;
                    row.insert(row.end(), reinterpret_cast<const char*>(normal), reinterpret_cast<const char*>(normal + 3));
                    row.insert(row.end(), reinterpret_cast<const char*>(triangle), reinterpret_cast<const char*>(triangle + 9));
                    row.insert(row.end(), reinterpret_cast<const char*>(&attributes),
                               reinterpret_cast<const char*>(&attributes) + 2);
                }
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        ASSERT_TRUE(out.good());
    }
    std::string output;
    const jpegtest::Image image = frame(stl.string(), "80x60", nullptr, &output, "6");
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    const Range lit = above(100);
    const Range dark = below(60);
    expectProbes(image, {{40, 19, {lit, lit, lit}}, {40, 30, {lit, lit, lit}}, {40, 41, {lit, lit, lit}},
                         {3, 3, {dark, dark, dark}}, {76, 56, {dark, dark, dark}}});
}

// A square faceted ElevationGrid of side points from 0 to 1, heights by height(x), seen from above so that it
// fills the view's height.
void writeFacetedGrid(const fs::path& world, int32_t side, const std::function<const char*(int32_t)>& height)
{
    std::ofstream out(world);
    out << "#VRML V2.0 utf8\nViewpoint { position 0.5 1.2 0.5 orientation 1 0 0 -1.5708 }\n"
           "Shape { appearance Appearance { material Material { } }\n"
           "geometry ElevationGrid { xDimension " << side << " zDimension " << side << " xSpacing "
        << 1.0f / (side - 1) << " zSpacing " << 1.0f / (side - 1) << " height [\n";
    std::string row;
    for (int32_t z = 0; z < side; ++z) {
        row.clear();
        for (int32_t x = 0; x < side; ++x) {
            row += height(x);
            row += ' ';
        }
        out << row << "\n";
    }
    out << "] } }\n";
    ASSERT_TRUE(out.good());
}

// The grid as draw(device, output) draws it is whole on both back ends: lit across the view's height, the
// sides beyond it dark.
void expectWholeGridOnBothBackEnds(const std::function<jpegtest::Image(const char*, std::string*)>& draw)
{
    for (const char* device : {"6", "2"}) {
        SCOPED_TRACE(device);
        std::string output;
        const jpegtest::Image image = draw(device, &output);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        const Range lit = above(100);
        const Range dark = below(60);
        expectProbes(image, {{20, 10, {lit, lit, lit}}, {40, 30, {lit, lit, lit}}, {60, 50, {lit, lit, lit}},
                             {2, 30, {dark, dark, dark}}, {77, 30, {dark, dark, dark}}});
    }
}

// A faceted ElevationGrid of a million points, flat but for a ridge, draws whole within the default world
// budget on both back ends: the flat cells share their vertices, the ridge's triangles keep their own, and
// the vertices stay within one device buffer.
TEST_F(TelvoraRender, AMillionPointFacetedGridDrawsWithinTheDefaultBudget)
{
    constexpr int32_t kSide = 1000;
    const fs::path world = fs::path(folder.path()) / "grid.wrl";
    writeFacetedGrid(world, kSide, [](int32_t x) { return x == kSide / 2 ? "0.01" : "0"; });
    expectWholeGridOnBothBackEnds(
        [&](const char* device, std::string* output) { return frame(world.string(), "80x60", "2", output, device); });
}

// Corrugated, the same grid has two million vertices, more than one device buffer holds: it draws whole in
// parts that borrow its vertices, still within the default budget.
TEST_F(TelvoraRender, ACorrugatedFacetedGridPastOneDeviceBufferDrawsWhole)
{
    const fs::path world = fs::path(folder.path()) / "corrugated.wrl";
    writeFacetedGrid(world, 1000, [](int32_t x) { return x % 2 != 0 ? "0.0002" : "0"; });
    expectWholeGridOnBothBackEnds(
        [&](const char* device, std::string* output) { return frame(world.string(), "80x60", "2", output, device); });
}

// Each reader's message on a bad file names the format and the file, and the line where the format has
// lines; none shows a class, an exception type or a path of the program's sources.
TEST_F(TelvoraRender, ReadersMessagesNameTheFormatTheFileAndTheLine)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* place;  // what the first error line holds besides the file's name
    } cases[] = {
        {"cut.x3db", std::string("\xE0\x00\x00\x01\x00\x01\xF0\xF0", 8), "X3D syntax error in "},
        {"empty.x3db", "", "X3D syntax error in "},
        {"field.x3d", "<X3D><Scene><Shape><Box size='1 1'/></Shape></Scene></X3D>\n", "X3D syntax error: line   1 in "},
        {"cut.x3d", "<X3D>\n<Scene>\n<Shape>", "X3D syntax error in "},
        {"cut.dae", "<?xml version='1.0'?>\n<COLLADA><library_geometries>", "COLLADA error at line 2 in "},
        {"cut.stl", "solid x\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0\n",
         "STL error at line 5 in "},
        {"empty.stl", "", "STL: empty file in "},
        {"short.stl", std::string(90, '\x01'), "STL: "},
        {"faces.obj", "v 0 0 0\nf 1 2 3\n", "OBJ warning at line 2 in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        const std::string output = rendertool::run({path}, "telvora-read").output;
        const size_t first = output.find(c.place);
        ASSERT_NE(first, std::string::npos) << output;
        EXPECT_NE(output.find(c.name, first), std::string::npos) << output;
        // The binary reader's two failure lines keep their own "XIOTSAXParser:" prefix.
        for (const char* internal : {"Exception", "..\\", ".cpp", "::", "Gv"})
            EXPECT_EQ(output.find(internal), std::string::npos) << internal << " in " << output;
    }
}

// A movie file handed over as the world, by its name, plays on a quad in the middle of the frame.
TEST_F(TelvoraRender, AMovieFileAsTheWorldPlaysOnAQuad)
{
    for (const auto& [source, name] : {std::pair{"media/red-blue.mp4", "movie.mp4"}, std::pair{"media/clip.mkv", "movie.webm"},
                                       std::pair{"media/clip.avi", "movie.avi"}}) {
        SCOPED_TRACE(name);
        const fs::path movie = fs::path(folder.path()) / name;
        fs::copy_file(fixture(source), movie, fs::copy_options::overwrite_existing);
        std::string output;
        const jpegtest::Image image = frame(movie.string(), "160x120", "5", &output);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        const uint8_t* middle = image.at(80, 60);
        EXPECT_GT(std::max({middle[0], middle[1], middle[2]}), 100) << output;
        expectProbes(image, {{5, 5, {below(30), below(30), below(30)}}});
    }
}

// The sound-effect world reads with no warning but each effect class's one line that its sound reaches no
// page, and saves its nodes under their own names with their changed fields.
TEST_F(TelvoraRender, TheReadToolSavesSoundEffectNodes)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/sound/effects.wrl";
    const std::string saved = (fs::path(folder.path()) / "effects.wrl").string();
    ToolRun run = rendertool::run({world, "--write", saved}, "telvora-read");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto count = [&](const std::string& text) {
        size_t found = 0;
        for (size_t at = run.output.find(text); at != std::string::npos; at = run.output.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("VRML warning:"), 9u) << run.output;
    EXPECT_EQ(count(": read; its sound reaches no page"), 9u) << run.output;
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("SoundFXParametricEqualizer {"), std::string::npos) << text;
    EXPECT_NE(text.find("leftDelay 250"), std::string::npos) << text;
    run = rendertool::run({saved}, "telvora-read");
    EXPECT_EQ(run.status, 0) << run.output;
}

// A clip whose file is missing says so once and never plays: the light it switches stays off.
TEST_F(TelvoraRender, AMissingClipIsReportedOnceAndLeavesTheLightOff)
{
    const std::string world = write("tone-light.wrl", replaced(textOf(fixture("sound/tone-light.wrl")), "tone.wav",
                                                               "missing.wav"));
    const ToolRun run = runTool({world, "--out", out(), "--size", "80x60", "--frames", "10"});
    EXPECT_EQ(run.status, 1) << run.output;
    // Named by its path, as a missing texture is.
    const std::string message =
        "error: File not found '" + (fs::path(world).parent_path() / "missing.wav").string() + "' -> ";
    const size_t first = run.output.find(message);
    EXPECT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(message, first + 1), std::string::npos) << run.output;
    const jpegtest::Image image = jpegtest::decodeFile(out());
    ASSERT_TRUE(image.ok);
    expectProbes(image, {{40, 30, {below(30), below(30), below(30)}}});
}

// A Sound with its AudioClip reads clean and saves with its fields and route.
TEST_F(TelvoraRender, TheReadToolReadsAndSavesASoundWorld)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/sound/tone-light.wrl";
    const std::string saved = (fs::path(folder.path()) / "tone-light.wrl").string();
    ToolRun run = rendertool::run({world, "--write", saved}, "telvora-read");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("nodes 8 routes 1"), std::string::npos) << run.output;
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("location 3 0 10"), std::string::npos) << text;
    EXPECT_NE(text.find("source DEF C AudioClip"), std::string::npos) << text;
    EXPECT_NE(text.find("ROUTE C.isActive TO L.set_on"), std::string::npos) << text;
}

// The collaboration world saved as X3D keeps its sensor's declared fields and reads back with the same counts.
TEST_F(TelvoraRender, TheReadToolSavesAnEventStreamSensorWithItsFields)
{
    const std::string world = std::string(TELVORA_TEST_DATA) + "/networking/collab-move.wrl";
    const std::string saved = (fs::path(folder.path()) / "collab.x3d").string();
    ToolRun run = rendertool::run({world, "--write", saved}, "telvora-read");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("nodes 10 routes 2"), std::string::npos) << run.output;
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(R"(<field accessType="inputOutput" name="position" type="SFVec3f")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<field accessType="inputOutput" name="label" type="SFString")"), std::string::npos) << text;
    run = rendertool::run({saved}, "telvora-read");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("nodes 10 routes 2"), std::string::npos) << run.output;
}

}  // namespace

namespace {

// A data: URL that cannot be read is told in one line, its URL cut after its media type: never its data.
TEST_F(TelvoraRender, DataUrlFailuresAreToldInOneLineEach)
{
    const std::string data(200, 'A');
    struct Case {
        std::string url;
        const char* line;
    };
    const Case cases[] = {
        // Read as the world's text, percent-encoded: the reader's message names the URL cut the same way.
        {"data:model/vrml," + data, "error: VRML syntax error: line   1 in data:model/vrml...:"},
        {"data:foo/bar;base64," + data, "error: data: URL with media type foo/bar is of no type read here: "
                                        "data:foo/bar..."},
        // Images alike, percent-encoded or base64.
        {"data:image/png," + data, "error: data: URL with media type image/png holds no image read here: "
                                   "data:image/png..."},
        {"data:image/png;base64," + data, "error: data: URL with media type image/png holds no image read here: "
                                          "data:image/png..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 30));
        const std::string node = c.url.starts_with("data:image/")
                                     ? "Shape { appearance Appearance { texture ImageTexture { url \"" + c.url +
                                           "\" } } geometry Box { } }"
                                     : "Inline { url \"" + c.url + "\" }";
        const std::string world = write("data.wrl", "#VRML V2.0 utf8\n" + node + "\n");
        const ToolRun run = runTool({world, "--out", out(), "--frames", "2"});
        EXPECT_EQ(run.status, 1) << run.output;
        size_t errors = 0;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("error:"))
                continue;
            ++errors;
            EXPECT_TRUE(line.starts_with(c.line)) << line;
            EXPECT_EQ(line.find("AAAA"), std::string::npos) << line;
        }
        EXPECT_EQ(errors, 1u) << run.output;
    }
}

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

// The other participant, A, as the server plays it on a thread of its own: it answers B's hello, login and
// subscription, puts the box at (-3, 0, 0) through the stream's snapshot and, when asked, then sends a
// message with the attention flag.
class PlayingServer {
public:
    explicit PlayingServer(bool attention) : attention_(attention), thread_([this] { run(); }) {}
    ~PlayingServer()
    {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void run()
    {
        size_t connections = 0;
        size_t handled = 0;
        while (!stop_) {
            server_.pump();
            if (server_.connectionCount() != connections) {
                connections = server_.connectionCount();
                handled = 0;
            }
            for (; connections > 0 && handled < server_.messages().size(); ++handled)
                answer(server_.messages()[handled].type());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void answer(uint8_t type)
    {
        using collabtest::Bytes;
        if (type == 'h')
            server_.send(Bytes('h').u8(4).u8(0));
        else if (type == 'l')
            server_.send(Bytes('A').u8(0).i32(2).zstr("b").zstr(""));
        else if (type == 'S') {
            server_.send(Bytes('s').define(1, "move").varint(1).define(2, "position").u8(29).f32(-3).f32(0).f32(0).endMarker());
            if (attention_)
                server_.send(Bytes('P').i32(0), true);
        }
    }

    const bool attention_;
    collabtest::CollabTestServer server_;
    const uint16_t port_ = server_.port();
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// B in telvora-render against the server playing A: the box moves from the centre to the left third, and the
// built-in mark shows at the lower right while connected, until a message with the attention flag.
TEST_F(TelvoraRender, ACollaboratorMovesTheBoxAndTheOverlayShowsUntilTheAttentionFlag)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/networking/collab-move.wrl");
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const bool attention : {false, true}) {
        SCOPED_TRACE(attention ? "with attention" : "connected");
        PlayingServer a(attention);
        std::string text = original;
        text.replace(text.find("port 9"), 6, "port " + std::to_string(a.port()));
        const std::string world = write("collab-move.wrl", text);
        const std::string settings =
            write("collab.properties", "Network.allowedHosts = 127.0.0.1:" + std::to_string(a.port()) +
                                           "\nCollaboration.sendKey = " + collabtest::kSendKey +
                                           "\nCollaboration.sendIV = " + collabtest::kSendIV +
                                           "\nCollaboration.receiveKey = " + collabtest::kReceiveKey +
                                           "\nCollaboration.receiveIV = " + collabtest::kReceiveIV + "\n");
        // Frames are drawn back to back: enough of them that the exchange with the server has ended however
        // fast they are.
        const ToolRun run = runTool({world, "--out", out(), "--size", "160x120", "--frames", "400", "--settings", settings});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const rendertool::Colour left = rendertool::meanAround(image, 22, 60);
        const rendertool::Colour centre = rendertool::meanAround(image, 80, 60);
        EXPECT_GT(left.r, 150) << run.output;
        EXPECT_LT(left.g, 80);
        EXPECT_LT(centre.r, 60);
        const rendertool::Colour mark = rendertool::meanAround(image, 147, 110, 1);
        if (attention) {
            EXPECT_LT(mark.r, 60);
        } else {
            EXPECT_GT(mark.r, 150) << run.output;
            EXPECT_GT(mark.g, 60);
            EXPECT_LT(mark.b, 90);
        }
    }
}

}  // namespace

// Occlusion queries on Direct3D 9 (a DrawOp turns them on): a group whose declared box lies behind the red
// box is not drawn. Truly hidden, the frame equals the one without the queries; moved aside while its
// declared box stays behind, its green child goes with it.
TEST_F(TelvoraRender, Direct3D9OcclusionQueriesCullGroupsBehindOthers)
{
    std::ifstream file(fixture("render/occlusion.wrl"));
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto replaced = [](std::string world, const std::string& from, const std::string& to) {
        const size_t at = world.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? world : world.replace(at, from.size(), to);
    };
    const auto render = [&](const std::string& world) {
        const ToolRun run = runTool({write("world.wrl", world), "--out", out(), "--size", "80x60", "--device", "6",
                                     "--frames", "2"});
        EXPECT_EQ(run.status, 0) << run.output;
        return jpegtest::decodeFile(out());
    };
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "child moved aside" : "group hidden");
        const std::string world = moved ? replaced(text, "translation 0 0 -3", "translation 3 0 0") : text;
        const jpegtest::Image queried = render(world);
        const jpegtest::Image plain = render(replaced(world, "DrawOp { op [ 35 1 37 1 ] }", ""));
        ASSERT_TRUE(queried.ok);
        ASSERT_TRUE(plain.ok);
        expectProbes(queried, {red(40, 30)});
        if (moved) {
            expectProbes(plain, {green(64, 30)});
            EXPECT_LT(int32_t{queried.at(64, 30)[1]}, 60);
            continue;
        }
        int64_t difference = 0;
        for (size_t i = 0; i < queried.rgb.size(); ++i)
            difference += std::abs(int32_t{queried.rgb[i]} - int32_t{plain.rgb[i]});
        EXPECT_LT(static_cast<double>(difference) / static_cast<double>(queried.rgb.size()), 1.0);
    }
}

// Shader nodes on both back ends: a PackagedShader's effect draws its box in its red colour parameter on
// Direct3D 9, while OpenGL, which makes no effects, draws the blue material; a ShaderAppearance takes its
// HLSL fragment entry on Direct3D 9 and its GLSL one on OpenGL, green on both. The corner stays black where
// only a shape draws; a post-processing quad reaches every edge.
TEST_F(TelvoraRender, ShaderNodesDrawOnBothBackEnds)
{
    const struct {
        const char* world;
        const char* device;
        Probe centre;
        std::vector<Probe> more = {};
    } cases[] = {
        {"shaders/packaged-shader.wrl", "6", red(40, 30)},
        {"shaders/packaged-shader.wrl", "2", {40, 30, {below(60), below(60), above(200)}}},
        {"shaders/shader-appearance.wrl", "6", green(40, 30)},
        {"shaders/shader-appearance.wrl", "2", green(40, 30)},
        // The shape's texture reaches the effect's TEXTURE_DIFFUSE parameter (unset, the effect draws white).
        {"shaders/packaged-shader-texture.wrl", "6", green(40, 30)},
        {"shaders/packaged-shader-texture.wrl", "2", green(40, 30)},
        // HLSL vertex and pixel programs of a ShaderAppearance hand red down as the vertex colour.
        {"shaders/hlsl-vertex-shader.wrl", "6", red(40, 30)},
        {"shaders/hlsl-vertex-shader.wrl", "2", {40, 30, {above(200), above(200), above(200)}}},
        // Shader-assembly files compute their colour; OpenGL draws the box white.
        {"shaders/asm-pair.wrl", "6", near(40, 30, 255, 128, 128), {near(22, 30, 255, 128, 128)}},
        {"shaders/asm-pair.wrl", "2", {40, 30, {above(200), above(200), above(200)}}},
        // A 3.0 pair draws the box green left of pixel column 40 and red right of it, from vPos through a
        // predicate and a subroutine.
        {"shaders/asm-halves.wrl", "6", green(30, 30), {red(50, 30)}},
        {"shaders/asm-halves.wrl", "2", {40, 30, {above(200), above(200), above(200)}}},
        // An effect texture made by its texture function: red on the left of the face, blue on the right.
        {"shaders/effect-texture-function.wrl", "6", red(36, 30), {near(44, 30, 0, 0, 255)}},
        {"shaders/effect-texture-function.wrl", "2", {40, 30, {above(200), above(200), above(200)}}},
        // A PostProcessing pass draws its quad once in each pass of the effect: red, then green added.
        {"shaders/post-processing-effect.wrl", "6", {40, 30, {above(200), above(200), below(60)}}},
        {"shaders/post-processing-effect.wrl", "2", {40, 30, {above(200), above(200), above(200)}}},
    };
    struct Drawn {
        jpegtest::Image image;
        std::string output;
    };
    const std::vector<Drawn> drawn = testsupport::forEachIndex(std::size(cases), [&](size_t i) {
        Drawn result;
        const std::string file = (fs::path(folder.path()) / ("shader-" + std::to_string(i) + ".jpg")).string();
        result.image = frameInto(file, fixture(cases[i].world), "80x60", "2", &result.output, cases[i].device);
        return result;
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.world) + " on device " + c.device);
        const std::string& output = drawn[i].output;
        const jpegtest::Image& image = drawn[i].image;
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        ASSERT_TRUE(image.ok);
        expectProbes(image, {c.centre});
        expectProbes(image, c.more);
        if (std::string(c.world).find("post-processing") == std::string::npos)
            expectProbes(image, {{5, 5, {below(40), below(40), below(40)}}});
        else  // the pass's quad covers the whole view, edges too
            expectProbes(image, {{2, 30, {c.centre.rgb[0], c.centre.rgb[1], c.centre.rgb[2]}},
                                 {77, 57, {c.centre.rgb[0], c.centre.rgb[1], c.centre.rgb[2]}}});
    }
}

// Texture nodes whose pixels only Direct3D 9 gives on its own: a BufferTexture nobody wrote to is blue.
TEST_F(TelvoraRender, Direct3D9TextureNodesShowTheirFirstPixels)
{
    const struct {
        const char* world;
        std::vector<Probe> probes;
    } cases[] = {
        {"texturing/buffer-texture.wrl",
         {near(2, 2, 0, 0, 255), near(77, 2, 0, 0, 255), near(2, 57, 0, 0, 255), near(77, 57, 0, 0, 255),
          near(40, 30, 0, 0, 255)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        const ToolRun run = runTool({fixture(c.world), "--out", out(), "--size", "80x60", "--device", "6"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        expectProbes(image, c.probes);
    }
}

// A world both back ends draw: Direct3D 9 (--device 6) matches OpenGL (--device 2) within a small mean
// difference, and its probes hold on Direct3D 9.
struct BackEndCase {
    const char* world;
    std::vector<const char*> extra;
    std::vector<Probe> probes;
    // The mean difference per channel allowed; colour borders inside cube maps fall a little apart.
    double tolerance = 6.0;
    // Image files go to the image reader, which draws them as the decoders draw them.
    bool reader = false;
};

// A lit textured box shows its picture's quadrant colours, and red-blue stereo, anti-aliasing sub-passes,
// instanced copies and cube maps work on either back end. Each world is a case of its own, so that the
// shards of the tools' entry share them.
std::vector<BackEndCase> backEndCases()
{
    return {
        {"render/red-light-box.wrl", {}, {red(40, 30)}},
        // Polygons drawn from memory, lit from the front.
        {"render/standard/scoped-light-after-shape-bbox.wrl", {}, {red(40, 30)}},
        {"render/ifs_lit.wrl", {}, {}},
        // One picture through two textures, one clamping, one repeating.
        {"texturing/shared-wrap-words.wrl", {}, {}},
        // A half-transparent picture over a red box: the texture's alpha blends.
        {"texturing/image-node.wrl", {}, {}},
        // The last shape's transparency stays out of the next frame's sky.
        {"render/transparent-then-background.wrl", {"--frames", "3"}, {{5, 30, {below(60), below(60), above(200)}}}},
        // A texture transform of two-component coordinates; texel borders fall a little apart.
        {"texturing/texture-transform.wrl", {}, {}, 16.0},
        {"render/stereo_box.wrl", {"--stereo", "RED-BLUE"}, {}},
        // Composed stereo frames: the left eye (red) and the other views (green) where the mode puts them.
        {"render/stereo_eyes.wrl", {"--stereo", "SIDE-BY-SIDE"}, {red(20, 30), green(60, 30)}},
        {"render/stereo_eyes.wrl", {"--stereo", "TILE_3x3"}, {red(13, 10), green(40, 30), green(66, 50)}},
        // Image plus depth: the picture to the left, its depth as a light grey to the right.
        {"render/stereo_depth.wrl", {"--stereo", "IMAGE-DEPTH"}, {{60, 30, {above(200), above(200), above(200)}}}},
        // Sub-passes added up through the composition effect, and copies of a shape without an effect.
        {"rendering/group-antialias.wrl", {"--frames", "2"}, {red(40, 30)}},
        {"render/geometry_instance.wrl", {}, {}},
        {"render/geometry_instance_fx.wrl", {}, {red(40, 22)}},
        // A floor shadow looks its map up by world positions (three coordinates), blurred through the effect.
        {"lighting/floor-shadow.wrl", {"--frames", "2"}, {{40, 30, {{50, 110}, {50, 110}, {50, 110}}}}},
        // A planar shadow drawn over the floor it lies on, through each back end's depth bias.
        {"lighting/shadow-group.wrl", {"--frames", "2"}, {{40, 30, {{0, 120}, {0, 120}, {0, 120}}}}},
        // Cube maps from a DDS file and composed of six pictures, looked up along the reflection.
        {"render/standard/cubemap/image-cube.x3dv", {"--frames", "2"}, {}, 16.0},
        {"render/standard/cubemap/reflection.x3dv", {"--frames", "2"}, {}, 16.0},
        // A movie waiting for its start shows its red first frame through either back end's player; an
        // animated GIF its green first frame.
        {"texturing/movie-texture.wrl", {"--frames", "3"}, {red(40, 30)}},
        {"texturing/gif-texture.wrl", {"--frames", "3"}, {green(40, 30)}},
        // A picture past the tile size: tiles on Direct3D 9, one texture on OpenGL.
        {"texturing/tiled-texture.wrl", {"--frames", "2"}, {red(25, 30), green(55, 30)}},
        {"texturing/lit-textured-box.wrl",
         {},
         {red(28, 20), green(52, 20), {28, 40, {below(80), below(80), above(150)}}, {52, 40, {above(150), above(150), above(150)}}}},
        // Text drawn from a font texture: the glyph atlas goes up in the device's alpha format.
        {"texturing/font-texture.wrl", {"--frames", "2"}, {}},
        {"texturing/lit-textured-box.wrl",
         {},
         {red(28, 20), green(52, 20), {28, 40, {below(80), below(80), above(150)}}, {52, 40, {above(150), above(150), above(150)}}},
         6.0,
         true},
    };
}

void PrintTo(const BackEndCase& c, std::ostream* out)
{
    *out << c.world << (c.reader ? " through the image reader" : "");
}

class TelvoraRenderBackEnds : public TelvoraRender, public ::testing::WithParamInterface<BackEndCase> {};

TEST_P(TelvoraRenderBackEnds, DrawTheSameFrame)
{
    const BackEndCase& c = GetParam();
    SCOPED_TRACE(c.world);
    jpegtest::Image images[2];
    const char* devices[2] = {"2", "6"};
    for (int32_t d = 0; d < 2; ++d) {
        std::vector<std::string> arguments{fixture(c.world), "--out", out(), "--size", "80x60", "--device",
                                           devices[d]};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        if (c.reader)
            arguments.insert(arguments.end(), {"--settings", write("reader.properties",
                                                                   "Performance.useDX9ImageReader = 1\n"
                                                                   "Performance.useDX9ImageReaderPNG = 1\n")});
        const ToolRun run = runTool(arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        images[d] = jpegtest::decodeFile(out());
        ASSERT_TRUE(images[d].ok);
    }
    expectProbes(images[1], c.probes);
    int64_t difference = 0;
    for (size_t i = 0; i < images[0].rgb.size(); ++i)
        difference += std::abs(int32_t{images[0].rgb[i]} - int32_t{images[1].rgb[i]});
    EXPECT_LT(static_cast<double>(difference) / static_cast<double>(images[0].rgb.size()), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Worlds, TelvoraRenderBackEnds, ::testing::ValuesIn(backEndCases()));

// An application writes a picture into the BufferTexture a world names, finding the node through the
// browser's automation interface: later frames show it upright on both back ends; a name that is no
// BufferTexture fails the run.
TEST_F(TelvoraRender, APictureWrittenIntoABufferTextureShowsUpright)
{
    const std::string picture = std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png";
    for (const char* device : {"6", "2"}) {
        SCOPED_TRACE(device);
        const ToolRun run = runTool({fixture("texturing/buffer-texture-named.wrl"), "--out", out(), "--size",
                                     "160x120", "--device", device, "--frames", "2", "--write-texture",
                                     "Screen=" + picture});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        expectProbes(image, {red(40, 30), green(120, 30), near(40, 90, 0, 0, 255), near(120, 90, 255, 255, 255)});
    }
    const ToolRun wrong = runTool({fixture("texturing/buffer-texture-named.wrl"), "--out", out(), "--frames", "2",
                                   "--write-texture", "Nothing=" + picture});
    EXPECT_EQ(wrong.status, 1) << wrong.output;
    EXPECT_NE(wrong.output.find("Nothing: no BufferTexture of that name"), std::string::npos) << wrong.output;
}

// A device-context texture on a quad: Direct3D 9 draws its GDI surface, whose placeholder reads "Updating ..."
// upright and centred on light grey; OpenGL makes no device texture, so the white material shows.
TEST_F(TelvoraRender, DeviceContextTexturesShowThePlaceholderOnDirect3D9)
{
    for (const char* device : {"2", "6"}) {
        SCOPED_TRACE(device);
        const ToolRun run = runTool({fixture("texturing/offscreen-dc-texture.wrl"), "--out", out(), "--size",
                                     "160x120", "--device", device, "--frames", "2"});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out());
        ASSERT_TRUE(image.ok);
        const bool direct3d = std::string(device) == "6";
        const Range face = direct3d ? between(165, 215) : above(235);
        expectProbes(image, {{30, 60, {face, face, face}}, {130, 60, {face, face, face}},
                             {80, 40, {face, face, face}}, {80, 80, {face, face, face}}});
        // The text: dark pixels along the middle row only, spread evenly about the centre.
        int32_t left = image.width;
        int32_t right = -1;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 20; x < image.width - 20; ++x) {
                if (y > 30 && y < 90 && image.at(x, y)[0] < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    EXPECT_NEAR(y, 60, 8) << x;
                }
            }
        }
        if (!direct3d) {
            EXPECT_EQ(right, -1);
            continue;
        }
        ASSERT_GT(right, left);
        EXPECT_NEAR((left + right) / 2.0, 80.0, 4.0);
    }
}

// The libraries only some worlds need (sound, movies, TIFF and EXR images, physics) are opened when a world
// first needs them: no program maps them before its first line.
TEST(ToolStartUp, NoProgramLinksTheLibrariesOpenedOnFirstUse)
{
    std::error_code error;
    const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    for (const char* program : {"telvora-read", "telvora-render", "telvora-service", "telvora-page"}) {
        const rendertool::Run listed = rendertool::runCommand("ldd '" + (folder / program).string() + "'");
        ASSERT_EQ(listed.status, 0) << program << "\n" << listed.output;
        for (const char* library : {"libopenal.", "libOpenEXR", "libImath", "libtiff.", "libavcodec.",
                                    "libavformat.", "libgsf-", "libBullet", "libtelvora-"})
            EXPECT_EQ(listed.output.find(library), std::string::npos) << program << " links " << library;
    }
}
