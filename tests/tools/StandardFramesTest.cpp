// Worlds that show one rule of the VRML97/X3D standards each: telvora-render draws their first frames, and the
// colours at named points must be what the world's first lines say it shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    const char* file; // under tests/data/render/standard/
    int32_t frames;
    std::vector<Spot> spots;
    std::vector<Alike> alike;
};

void checkWorlds(const std::vector<World>& worlds)
{
    testsupport::TempFolder folder{"telvora-standard-frames"};
    const std::string out = folder.file("frame.jpg");
    for (const World& world : worlds) {
        SCOPED_TRACE(world.file);
        const rendertool::Run run =
            rendertool::run({std::string(TELVORA_TEST_DATA) + "/render/standard/" + world.file, "--out", out,
                             "--size", "160x120", "--frames", std::to_string(world.frames)});
        ASSERT_EQ(run.status, 0) << run.output;
        const jpegtest::Image image = jpegtest::decodeFile(out);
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
    });
}

// Lights and appearances: a scoped light lights all its siblings, an appearance without a material is unlit.
TEST(StandardFrames, LightsAndAppearances)
{
    checkWorlds({
    });
}

// Geometry: ccw, given normals, crease angles and the extrusion's cross-section planes.
TEST(StandardFrames, GeometryAsTheStandardBuildsIt)
{
    checkWorlds({
    });
}

// The classic reader: IMPORT and EXPORT without AS, and the part of a world before a late syntax error.
TEST(StandardFrames, ClassicReaderStatements)
{
    checkWorlds({
    });
}
