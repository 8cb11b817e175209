// Worlds that show one rule of the VRML97/X3D standards each: telvora-render draws their first frames, and the
// colours at named points must be what the world's first lines say it shows.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ForEachIndex.h"
#include "support/JpegDecode.h"
#include "support/RenderTool.h"
#include "support/TempFolder.h"

namespace {

using rendertool::Colour;

// A point of the frame, in pixels of the 160x120 frame, and the colour it must show within `tolerance`.
struct Spot {
    const char* what;
    int32_t x;
    int32_t y;
    Colour colour;
    int32_t tolerance;
};

// Two points of the frame that must show the same colour within `tolerance`.
struct Alike {
    const char* what;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t tolerance;
};

struct World {
    World(const char* fileName, int32_t frameCount, std::vector<Spot> spotList, std::vector<Alike> alikeList,
          int32_t exitStatus = 0, std::vector<std::string> printed = {}, const char* backEnd = nullptr)
        : file(fileName), frames(frameCount), spots(std::move(spotList)), alike(std::move(alikeList)),
          status(exitStatus), messages(std::move(printed)), device(backEnd)
    {
    }

    const char* file;  // under tests/data/render/standard/
    int32_t frames;
    std::vector<Spot> spots;
    std::vector<Alike> alike;
    int32_t status;                     // the tool's exit status: 1 when it printed errors
    std::vector<std::string> messages;  // lines the tool must print; %DIR% stands for the fixtures' folder
    const char* device;                 // the one back end it draws on (GLSL runs on "2" only); else both
};

// One world drawn on one back end.
struct Drawn {
    rendertool::Run run;
    jpegtest::Image image;
};

Drawn draw(const World& world, const char* device, const std::string& fixtures, const std::string& out)
{
    const std::vector<std::string> arguments{fixtures + world.file, "--out", out, "--size", "160x120", "--frames",
                                             std::to_string(world.frames), "--device", device};
    Drawn drawn{rendertool::run(arguments), {}};
    if (drawn.run.status == world.status)
        drawn.image = jpegtest::decodeFile(out);
    return drawn;
}

void checkFrame(const World& world, const char* device, const std::string& fixtures, const Drawn& drawn)
{
    SCOPED_TRACE(std::string(world.file) + " on device " + device);
    const rendertool::Run& run = drawn.run;
    ASSERT_EQ(run.status, world.status) << run.output;
    for (std::string message : world.messages) {
        for (size_t at = message.find("%DIR%"); at != std::string::npos; at = message.find("%DIR%", at))
            message.replace(at, 5, fixtures);
        EXPECT_NE(run.output.find(message), std::string::npos) << message << "\n" << run.output;
    }
    const jpegtest::Image& image = drawn.image;
    ASSERT_TRUE(image.ok);
    for (const Spot& spot : world.spots) {
        const Colour seen = rendertool::meanAround(image, spot.x, spot.y);
        EXPECT_LE(rendertool::distance(seen, spot.colour), spot.tolerance)
            << spot.what << ": " << seen.r << " " << seen.g << " " << seen.b << "\n"
            << run.output;
    }
    for (const Alike& pair : world.alike) {
        const Colour a = rendertool::meanAround(image, pair.x1, pair.y1);
        const Colour b = rendertool::meanAround(image, pair.x2, pair.y2);
        EXPECT_LE(rendertool::distance(a, b), pair.tolerance)
            << pair.what << ": " << a.r << " " << a.g << " " << a.b << " against " << b.r << " " << b.g << " "
            << b.b << "\n"
            << run.output;
    }
}

// Each world draws on both back ends (Direct3D 9, the default, and OpenGL) unless it names one; the frames
// draw several at once, then are checked in order.
void checkWorlds(const std::vector<World>& worlds)
{
    testsupport::TempFolder folder{"telvora-standard-frames"};
    const std::string fixtures = std::string(TELVORA_TEST_DATA) + "/render/standard/";
    std::vector<std::pair<const World*, const char*>> frames;
    for (const World& world : worlds) {
        if (world.device != nullptr) {
            frames.emplace_back(&world, world.device);
            continue;
        }
        for (const char* device : {"6", "2"})
            frames.emplace_back(&world, device);
    }
    const std::vector<Drawn> drawn = testsupport::forEachIndex(frames.size(), [&](size_t i) {
        return draw(*frames[i].first, frames[i].second, fixtures, folder.file("frame-" + std::to_string(i) + ".jpg"));
    });
    for (size_t i = 0; i < frames.size(); ++i)
        checkFrame(*frames[i].first, frames[i].second, fixtures, drawn[i]);
}

} // namespace

// Relative URLs resolve against the file that names them, and escapes decode before a file opens.
TEST(StandardFrames, UrlsResolveAgainstTheirOwnFile)
{
    checkWorlds({
        {"nested-relative/world.wrl",
         5,
         {{"checker red, top left", 40, 52, {255, 0, 0}, 40},
          {"checker white, top right", 58, 52, {255, 255, 255}, 40},
          {"checker white, bottom left", 40, 68, {255, 255, 255}, 40},
          {"blue sphere", 110, 60, {0, 0, 230}, 60}},
         {{"checker red on the diagonal", 40, 52, 58, 68, 30}}},
        {"externproto-relative/world.wrl",
         5,
         {{"left checker red", 40, 52, {255, 0, 0}, 40},
          {"left checker white", 58, 52, {255, 255, 255}, 40},
          {"left yellow ball", 48, 29, {240, 240, 0}, 60},
          {"right checker red", 102, 52, {255, 0, 0}, 40},
          {"right checker white", 120, 52, {255, 255, 255}, 40},
          {"right yellow ball", 112, 29, {240, 240, 0}, 60}},
         {{"both boxes alike", 40, 68, 102, 68, 30}}},
        {"url-percent-escape.wrl",
         5,
         {{"red sphere from the escaped name", 46, 60, {230, 0, 0}, 60},
          {"green box", 108, 60, {0, 255, 0}, 40}},
         {}},
        // A data: URL without ";base64" carries its world percent-encoded.
        {"data-url-plain.wrl",
         5,
         {{"red sphere", 46, 60, {230, 0, 0}, 60}, {"green box from the data: URL", 108, 60, {0, 255, 0}, 40}},
         {}},
    });
}

// A COLLADA file of thousands of triangle indices reads within the world's memory: its triangle is drawn.
TEST(StandardFrames, ColladaIndexListsAreChargedForWhatTheyKeep)
{
    checkWorlds({
        {"collada-many-triangles.wrl",
         2,
         {{"the triangle", 80, 60, {255, 255, 255}, 60}, {"around it", 10, 10, {0, 0, 0}, 30}},
         {}},
    });
}

// Lights and appearances: a scoped light lights all its siblings, an appearance without a material is unlit.
TEST(StandardFrames, LightsAndAppearances)
{
    const Colour white{255, 255, 255};
    const Colour litGrey{198, 198, 198};
    checkWorlds({
        {"scoped-light-after-shape.x3dv", 5,
         {{"sphere after its light", 51, 60, litGrey, 40}, {"sphere before its light", 108, 60, litGrey, 40}},
         {{"upper left of each sphere", 44, 56, 115, 56, 12}, {"lower right of each sphere", 58, 64, 101, 64, 12}}},
        {"missing-texture-no-material.wrl", 5,
         {{"no texture, left face", 24, 60, white, 20},
          {"no texture, front face", 44, 60, white, 20},
          {"missing image, left face", 67, 60, white, 20},
          {"missing image, front face", 88, 60, white, 20},
          {"empty PixelTexture, left face", 112, 60, white, 20},
          {"empty PixelTexture, front face", 135, 60, white, 20}},
         {{"left faces: no texture and missing image", 24, 60, 67, 60, 12},
          {"front faces: no texture and missing image", 44, 60, 88, 60, 12},
          {"left faces: no texture and empty PixelTexture", 24, 60, 112, 60, 12},
          {"front faces: no texture and empty PixelTexture", 44, 60, 135, 60, 12}},
         1,
         {"no-such-image.png"}},
        {"scoped-light-after-shape-bbox.wrl", 2, {{"the box, lit red", 80, 60, {255, 0, 0}, 40}}, {}},
        {"scoped-lights-share-a-slot.x3dv", 3,
         {{"unattenuated sphere", 44, 60, litGrey, 40}, {"attenuated sphere", 116, 60, {56, 56, 56}, 25}},
         {}},
    });
}

// The lighting equations: each light's ambient part counted once, shininess 0 as a specular exponent of 0,
// nothing lit beyond a point light's radius, a texture's colour in the ambient term.
TEST(StandardFrames, LightingEquations)
{
    const Colour ambientGrey{64, 64, 64};
    const Colour darkRed{51, 0, 0};
    checkWorlds({
        {"ambient-counted-twice.wrl", 3,
         {{"ambient-lit box", 49, 60, ambientGrey, 14}, {"emissive box", 111, 60, ambientGrey, 14}},
         {{"both boxes alike", 49, 60, 111, 60, 10}}},
        {"shininess-zero.wrl", 3,
         {{"sphere with shininess 0", 51, 60, {255, 255, 255}, 30}, {"emissive sphere", 109, 60, {255, 255, 255}, 30}},
         {{"both discs alike", 51, 60, 109, 60, 20}}},
        {"light-radius.wrl", 3,
         {{"box inside the radius, lit", 34, 60, {230, 230, 230}, 60},
          {"box beyond the radius, unlit", 126, 60, {0, 0, 0}, 20}},
         {}},
        {"textured-ambient.wrl", 3,
         {{"textured box", 49, 60, darkRed, 14}, {"red box", 111, 60, darkRed, 14}},
         {{"both boxes alike", 49, 60, 111, 60, 10}}},
    });
}

// An alpha channel whose every texel is opaque leaves its shapes opaque: the farther box's side never cuts into
// the nearer sphere beside it, whose rim keeps its own lit orange.
TEST(StandardFrames, OpaqueAlphaTexturesLeaveTheirShapesOpaque)
{
    const Colour orange{250, 163, 1};
    checkWorlds({
        {"rgba-opaque-depth.wrl", 3,
         {{"the sphere's middle", 112, 60, orange, 30},
          {"the sphere's rim before the box's side", 120, 60, {200, 134, 3}, 40},
          {"the box's front face", 140, 60, orange, 30}},
         {}},
    });
}

// A world's options choose its render mode: the white box's face has nothing in its middle in the line and
// point modes, and flat shading gives the triangle one colour where its vertex normals would shade it from
// dark to light.
TEST(StandardFrames, TheWorldsRenderModeHolds)
{
    const Colour black{0, 0, 0};
    const Colour white{255, 255, 255};
    checkWorlds({
        {"rendermode-wireframe.wrl", 2, {{"the face's middle", 80, 60, black, 30}}, {}},
        {"rendermode-vertices.wrl", 2, {{"the face's middle", 80, 60, black, 30}}, {}},
        {"rendermode-boundingboxes.wrl", 2, {{"the face's middle", 80, 60, black, 30}}, {}},
        {"rendermode-flat.wrl", 2,
         {{"the triangle's middle", 80, 60, white, 30}},
         {{"the triangle's lower corners", 60, 85, 100, 85, 20}, {"the triangle's top and bottom", 80, 35, 80, 85, 20}}},
    });
}

// Magnified textures filter linearly by default: between texel centres the colours mix.
TEST(StandardFrames, MagnifiedTexturesFilterLinearly)
{
    checkWorlds({
        {"texture-magnified.wrl", 3,
         {{"red texel's centre", 47, 27, {255, 0, 0}, 40},
          {"green texel's centre", 113, 27, {0, 255, 0}, 40},
          {"blue texel's centre", 47, 93, {0, 0, 255}, 40},
          {"white texel's centre", 113, 93, {255, 255, 255}, 40},
          {"between the texels, mostly red", 67, 47, {148, 77, 77}, 30}},
         {}},
        {"texture-16-magnified-box.wrl", 3,
         {{"red column's centre", 100, 60, {255, 0, 0}, 40},
          {"a quarter texel right of the edge", 90, 60, {191, 0, 64}, 30},
          {"a quarter texel left of the edge", 70, 60, {64, 0, 191}, 30}},
         {}},
    });
}

// The device settings can switch filtering off: between texel centres the nearest texel's colour shows.
TEST(StandardFrames, TextureFilteringFollowsTheDeviceSettings)
{
    testsupport::TempFolder folder{"telvora-filter-settings"};
    const std::string settings = folder.file("telvora.properties");
    std::ofstream(settings) << "Direct3D.textureFiltering = 0\nDirect3D.textureMipMap = 0\n"
                               "OpenGL.textureFiltering = 0\nOpenGL.textureMipMap = 0\n";
    const std::string out = folder.file("frame.jpg");
    const std::string world = std::string(TELVORA_TEST_DATA) + "/render/standard/texture-magnified.wrl";
    for (const char* device : {"6", "2"}) {
        SCOPED_TRACE(device);
        const rendertool::Run run = rendertool::run(
            {world, "--out", out, "--size", "160x120", "--frames", "3", "--settings", settings, "--device", device});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out);
        ASSERT_TRUE(image.ok);
        const Colour seen = rendertool::meanAround(image, 67, 47);
        EXPECT_LE(rendertool::distance(seen, Colour{255, 0, 0}), 40) << seen.r << " " << seen.g << " " << seen.b;
    }
}

// Geometry: ccw, given normals, crease angles and the extrusion's cross-section planes.
TEST(StandardFrames, GeometryAsTheStandardBuildsIt)
{
    checkWorlds({
        {"ccw-false-unlit.wrl",
         5,
         {{"clockwise face set with ccw FALSE", 37, 60, {0, 255, 0}, 40},
          {"elevation grid seen from below with ccw FALSE", 80, 60, {0, 255, 0}, 40},
          {"counter-clockwise face set", 123, 60, {0, 255, 0}, 40}},
         {}},
        {"elevationgrid-normal-ignored.wrl",
         5,
         {{"face set with normals away from the viewer", 37, 60, {0, 0, 0}, 40},
          {"elevation grid with normals away from the viewer", 80, 60, {0, 0, 0}, 40},
          {"elevation grid with its own normals", 123, 60, {204, 204, 204}, 40}},
         {}},
        {"elevationgrid-crease-over-pi.wrl",
         5,
         {{"left hill lit", 45, 65, {245, 245, 245}, 40}},
         {{"hills alike near the top", 50, 40, 109, 40, 20},
          {"hills alike on the upper flank", 58, 46, 116, 46, 20},
          {"hills alike on the lower flank", 60, 58, 119, 58, 20}}},
        // The arm's spine runs along -Z, across the upright part's cross-section plane.
        {"extrusion-cross-section-collapse.wrl", 1,
         {{"the arm's upper edge", 110, 25, {254, 204, 76}, 40},
          {"the arm's lower edge", 110, 33, {254, 204, 76}, 40},
          {"the arm past the bend", 98, 29, {254, 204, 76}, 40},
          {"sky past the arm's end", 128, 29, {76, 76, 128}, 30}},
         {{"the arm and the upright part", 110, 29, 57, 80, 30}}},
        // Per-cell colours of a grid without rows read and draw nothing.
        {"elevationgrid-no-rows.wrl", 3,
         {{"green box on the left", 51, 60, {0, 255, 0}, 60}, {"nothing on the right", 109, 60, {0, 0, 0}, 30}},
         {}},
    });
}

// The classic reader: IMPORT and EXPORT without AS, and the part of a world before a late syntax error.
TEST(StandardFrames, ClassicReaderStatements)
{
    checkWorlds({
        {"import-without-as.x3dv", 3,
         {{"green box on the left", 51, 60, {0, 255, 0}, 60},
          {"sphere on the right turned yellow through the import", 109, 60, {255, 255, 0}, 70}},
         {}},
        // Nothing after either error is read: the world's last line and the Inline file's.
        {"late-syntax-error.wrl", 2,
         {{"green box on the left, read before the error", 51, 60, {0, 255, 0}, 60},
          {"blue box on the right, read before the Inline's error", 109, 60, {0, 0, 255}, 60},
          {"nothing read after either error", 80, 60, {0, 0, 0}, 30}},
         {},
         1,
         {"line   8 in %DIR%late-syntax-error.wrl:", "line   4 in %DIR%late-syntax-error-part.wrl (inlined by %DIR%late-syntax-error.wrl):"}},
        // An error in the world's last statement keeps the node just before it.
        {"late-error-keeps-last-node.wrl", 2,
         {{"red sphere on the left", 46, 60, {230, 0, 0}, 60},
          {"green box on the right, read last", 108, 60, {0, 255, 0}, 60}},
         {},
         1,
         {"line   9 in %DIR%late-error-keeps-last-node.wrl:"}},
    });
}

// A Background turns with the rotations of its parents, not with their translations.
TEST(StandardFrames, ABackgroundTurnsWithItsParents)
{
    checkWorlds({{"background-rotated.wrl", 2,
                  {{"the ground's green above", 80, 20, {0, 255, 0}, 40},
                   {"the sky's blue below", 80, 100, {0, 0, 255}, 40}},
                  {}}});
}

// Cube maps, composed or read from one file, mirror their six faces by the reflection vector, fixed in the
// world as the viewer turns.
TEST(StandardFrames, CubeMapsMirrorTheirFaces)
{
    const Colour red{255, 0, 0};
    const Colour magenta{255, 0, 255};
    const Colour cyan{0, 255, 255};
    checkWorlds({
        {"cubemap/reflection.x3dv", 5,
         {{"+Z in the sphere's middle", 53, 60, magenta, 60},
          {"+Y above", 53, 28, {255, 255, 0}, 60},
          {"-Y below", 53, 92, {0, 0, 255}, 60},
          {"-X on the left", 18, 60, {0, 255, 0}, 60},
          {"+X on the right", 85, 55, red, 60},
          {"-Z on the box's face turned away", 113, 58, cyan, 60}},
         {}},
        {"cubemap/turned-viewer.x3dv", 5,
         {{"+X in the middle", 80, 60, red, 60},
          {"+Z on the left", 47, 60, magenta, 60},
          {"-Z on the right", 110, 55, cyan, 60}},
         {}},
        {"cubemap/image-cube.x3dv", 5,
         {{"+Z in the middle of the file's cube", 53, 60, magenta, 60},
          {"+Y above", 53, 28, {255, 255, 0}, 60},
          {"-X on the left", 18, 60, {0, 255, 0}, 60},
          {"+X on the right", 85, 55, red, 60}},
         {}},
    });
}

// Texture coordinates of a NURBS surface: its parameters by default, else one point per control point that
// the surface carries, given alone or in a MultiTextureCoordinate.
TEST(StandardFrames, NurbsSurfacesCarryTheirTextureCoordinates)
{
    const Colour red{255, 0, 0};
    const Colour green{0, 255, 0};
    const Colour blue{0, 0, 255};
    const Colour white{255, 255, 255};
    checkWorlds({
        {"nurbs/patch-parameters.x3dv", 3,
         {{"upper left red", 58, 38, red, 60},
          {"upper right green", 102, 38, green, 60},
          {"lower left blue", 58, 82, blue, 60},
          {"lower right white", 102, 82, white, 60}},
         {}},
        {"nurbs/patch-texcoord.x3dv", 3,
         {{"first tile red", 46, 26, red, 60},
          {"first tile green", 68, 26, green, 60},
          {"second tile across red", 90, 26, red, 60},
          {"first tile blue", 46, 48, blue, 60},
          {"second tile down red", 46, 70, red, 60}},
         {}},
        {"nurbs/patch-multi.x3dv", 3,
         {{"upper left green", 58, 38, green, 60},
          {"upper right red", 102, 38, red, 60},
          {"lower left white", 58, 82, white, 60},
          {"lower right blue", 102, 82, blue, 60}},
         {}},
    });
}

// Text in a script the Latin families lack draws its glyphs from the fallback face, not missing-glyph boxes.
TEST(StandardFrames, TextDrawsHanCharacters)
{
    const Colour white{255, 255, 255};
    const Colour black{0, 0, 0};
    checkWorlds({
        {"text-cjk.wrl", 3,
         {{"the vertical stroke above the box", 77, 32, white, 60},
          {"the vertical stroke below the box", 77, 85, white, 60},
          {"inside the box, left of the stroke", 62, 55, black, 40},
          {"inside the box, right of the stroke", 92, 55, black, 40}},
         {}},
    });
}

// A PostProcessing pass draws into all its outputs at once, each through its own draw buffer, on both back
// ends: its quad covers the outputs whatever shape the scene drew last.
TEST(StandardFrames, PostProcessingFillsEveryOutput)
{
    checkWorlds({
        {"postprocessing/two-outputs.wrl", 3,
         {{"the first output, red", 40, 60, {255, 0, 0}, 60},
          {"the first output's left side, red", 15, 60, {255, 0, 0}, 60},
          {"the second output, green", 120, 60, {0, 255, 0}, 60},
          {"the second output's left side, green", 100, 60, {0, 255, 0}, 60}},
         {}},
    });
}

// A PostProcessing pass written in GLSL without outputs draws over the whole frame, to its edges.
TEST(StandardFrames, PostProcessingFillsTheFrame)
{
    checkWorlds({
        {"postprocessing/fills-the-frame.wrl", 3,
         {{"the centre, green", 80, 60, {0, 255, 0}, 40}},
         {{"the top row and the centre", 80, 0, 80, 60, 30},
          {"the bottom row and the centre", 80, 119, 80, 60, 30},
          {"the left column and the centre", 0, 60, 80, 60, 30},
          {"the right column and the centre", 159, 60, 80, 60, 30}}},
    });
}

// A StereoMovieTexture with "blur=TRUE" blurs its movie's frames where effects load (Direct3D 9): across the
// red and blue halves' edge its colours mix, while the same movie without blur keeps a sharp edge and both
// keep the picture's way up. On OpenGL the node plays the movie as it is.
TEST(StandardFrames, AMovieBlurMixesColoursAcrossItsEdges)
{
    const std::vector<Spot> sharp = {{"sharp: red left of the edge", 41, 70, {255, 0, 0}, 70},
                                     {"sharp: blue right of the edge", 51, 70, {0, 0, 255}, 70},
                                     {"sharp: the green band on top", 30, 40, {0, 255, 0}, 70}};
    std::vector<Spot> blurred = sharp;
    blurred.insert(blurred.end(), {{"blurred: red far from the edge", 92, 72, {255, 0, 0}, 70},
                                   {"blurred: red and blue mix at the edge", 114, 72, {128, 0, 128}, 60},
                                   {"blurred: the green band on top", 98, 40, {0, 255, 0}, 110}});
    std::vector<Spot> plain = sharp;
    plain.insert(plain.end(), {{"plain: red left of the edge", 109, 70, {255, 0, 0}, 70},
                               {"plain: blue right of the edge", 119, 70, {0, 0, 255}, 70}});
    checkWorlds({
        {"movie-blur.wrl", 3, blurred, {}, 0, {}, "6"},
        {"movie-blur.wrl", 3, plain, {}, 0, {}, "2"},
    });
}

// A RenderToTexture group fills its depth output in the same render as its colour output.
TEST(StandardFrames, RenderToTextureFillsItsDepthOutput)
{
    checkWorlds({
        {"rendertotexture/depth-output.wrl", 3,
         {{"the colour output: the red sphere", 40, 60, {255, 0, 0}, 60},
          {"the depth output: the sphere nearer than the clear", 123, 58, {137, 137, 137}, 50},
          {"the depth output: the cleared depth", 100, 45, {255, 255, 255}, 40}},
         {}},
    });
}
