// Every world of the fixtures (and, as a Corpus case, of the shared corpus) draws the same on both back ends:
// telvora-render draws it on OpenGL and on Direct3D 9 at the same world times, ends normally on both, and the
// share of pixels whose colours differ by more than a quarter of the range (edges a pixel apart and JPEG
// noise stay below it) must stay within 3%. A world on the accepted list says why it may differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "support/ForEachIndex.h"
#include "support/JpegDecode.h"
#include "support/RenderTool.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 0.03;
constexpr int32_t kChannelDifference = 64;

struct Accepted {
    const char* world;  // the path below the folder searched
    const char* reason;
};

const char* const kHlsl = "HLSL programs and effects run on the Direct3D 9 back end only";
const char* const kAssembly = "shader assembly runs on the Direct3D 9 back end only";
const char* const kDeviceTexture = "only the Direct3D 9 back end makes a device texture for this texture node";
const char* const kMovieBlur = "the movie blur runs on the Direct3D 9 back end only; OpenGL plays the movie as it is";

// Worlds whose frames may differ between the back ends, each with its reason.
const std::vector<Accepted> kAcceptedFixtures = {
    {"render/geometry_instance_fx.wrl", kHlsl},
    {"render/standard/movie-blur.wrl", kMovieBlur},
    {"shaders/asm-halves.wrl", kAssembly},
    {"shaders/asm-pair.wrl", kAssembly},
    {"shaders/effect-texture-function.wrl", kHlsl},
    {"shaders/deferred-lights.wrl", kHlsl},
    {"shaders/deferred-transparent.wrl", kHlsl},
    {"shaders/hlsl-placed-boxes.wrl", kHlsl},
    {"shaders/hlsl-texcoords.wrl", kHlsl},
    {"shaders/hlsl-texture-matrix.wrl", kHlsl},
    {"shaders/hlsl-vertex-shader.wrl", kHlsl},
    {"shaders/packaged-shader-light.wrl", kHlsl},
    {"shaders/packaged-shader.wrl", kHlsl},
    {"shaders/post-processing-effect.wrl", kHlsl},
    {"texturing/buffer-texture.wrl", kDeviceTexture},
    {"texturing/buffer-texture-named.wrl", kDeviceTexture},
    {"texturing/offscreen-dc-texture.wrl", kDeviceTexture},
};

// Every corpus world draws alike on both back ends.
const std::vector<Accepted> kAcceptedCorpus = {};

bool isWorld(const fs::path& path)
{
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ending : {".wrl", ".wrl.gz", ".wrz", ".x3dv", ".x3d", ".x3dz", ".x3db"}) {
        if (name.ends_with(ending))
            return true;
    }
    return false;
}

std::vector<fs::path> worldsUnder(const fs::path& folder)
{
    std::vector<fs::path> worlds;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error)
            break;
        if (it->is_regular_file(error) && isWorld(it->path()))
            worlds.push_back(it->path());
    }
    std::sort(worlds.begin(), worlds.end());
    return worlds;
}

struct Outcome {
    std::string world;
    std::string failure;  // empty when the frames agree
};

// The share of pixels of a and b whose colours differ by more than kChannelDifference in some channel.
double differingShare(const jpegtest::Image& a, const jpegtest::Image& b)
{
    if (a.width != b.width || a.height != b.height || a.width == 0 || a.height == 0)
        return 1.0;
    int64_t differing = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            const uint8_t* p = a.at(x, y);
            const uint8_t* q = b.at(x, y);
            for (int32_t c = 0; c < 3; ++c) {
                if (std::abs(int32_t(p[c]) - int32_t(q[c])) > kChannelDifference) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return double(differing) / double(int64_t(a.width) * a.height);
}

Outcome compareWorld(const fs::path& world, const std::string& name, const testsupport::TempFolder& folder,
                     size_t index)
{
    Outcome outcome{name, {}};
    rendertool::Run runs[2];
    jpegtest::Image frames[2];
    const char* devices[2] = {"2", "6"};
    for (int32_t i = 0; i < 2; ++i) {
        const std::string out = folder.file("frame-" + std::to_string(index) + "-" + devices[i] + ".jpg");
        std::error_code error;
        runs[i] = rendertool::run({world.string(), "--out", out, "--size", "80x60", "--frames", "2", "--step", "0.04",
                                   "--device", devices[i]});
        if (fs::exists(out, error))
            frames[i] = jpegtest::decodeFile(out);
    }
    for (int32_t i = 0; i < 2; ++i) {
        // 0 drawn, 1 drawn with the world's errors, 2 not opened: anything else is a crash or a kill.
        if (runs[i].status < 0 || runs[i].status > 2) {
            outcome.failure = std::string("ended abnormally (status ") + std::to_string(runs[i].status) + ") on " +
                              (i == 0 ? "OpenGL\n" : "Direct3D 9\n") + runs[i].output;
            return outcome;
        }
    }
    if (runs[0].status != runs[1].status) {
        outcome.failure = "exit status " + std::to_string(runs[0].status) + " on OpenGL, " +
                          std::to_string(runs[1].status) + " on Direct3D 9\n" + runs[1].output;
        return outcome;
    }
    if (frames[0].ok != frames[1].ok) {
        outcome.failure = frames[0].ok ? "no frame on Direct3D 9" : "no frame on OpenGL";
        return outcome;
    }
    if (!frames[0].ok)
        return outcome;
    const double share = differingShare(frames[0], frames[1]);
    if (share > kTolerance) {
        std::ostringstream text;
        text << "frames differ in " << share * 100.0 << "% of their pixels";
        outcome.failure = text.str();
    }
    return outcome;
}

// Draws every world under folder on both back ends, several worlds at a time; only the worlds whose index
// leaves remainder part when divided by parts.
std::vector<Outcome> compareWorlds(const fs::path& folder, int32_t part = 0, int32_t parts = 1)
{
    std::vector<fs::path> worlds;
    const std::vector<fs::path> all = worldsUnder(folder);
    for (size_t i = 0; i < all.size(); ++i) {
        if (int32_t(i % size_t(parts)) == part)
            worlds.push_back(all[i]);
    }
    testsupport::TempFolder temp{"telvora-compare-devices"};
    return testsupport::forEachIndex(worlds.size(), [&](size_t i) {
        return compareWorld(worlds[i], fs::relative(worlds[i], folder).generic_string(), temp, i);
    });
}

void expectAlike(const std::vector<Outcome>& outcomes, const std::vector<Accepted>& accepted)
{
    std::set<std::string> excepted;
    for (const Accepted& entry : accepted)
        excepted.insert(entry.world);
    for (const Outcome& outcome : outcomes) {
        if (!outcome.failure.empty() && excepted.count(outcome.world) == 0)
            ADD_FAILURE() << outcome.world << ": " << outcome.failure;
    }
}

}  // namespace

// The worlds in parts, so that the entry's shards share them.
class CompareDevices : public testing::TestWithParam<int32_t> {};
class CompareDevicesCorpus : public testing::TestWithParam<int32_t> {};

constexpr int32_t kFixtureParts = 3;
constexpr int32_t kCorpusParts = 12;

TEST_P(CompareDevices, FixturesDrawAlikeOnBothBackEnds)
{
    const std::vector<Outcome> outcomes = compareWorlds(TELVORA_TEST_DATA, GetParam(), kFixtureParts);
    EXPECT_FALSE(outcomes.empty());
    expectAlike(outcomes, kAcceptedFixtures);
}

INSTANTIATE_TEST_SUITE_P(Parts, CompareDevices, testing::Range(0, kFixtureParts));

TEST_P(CompareDevicesCorpus, CorpusWorldsDrawAlikeOnBothBackEnds)
{
    REQUIRE_CORPUS();
    expectAlike(compareWorlds(testsupport::corpusFolder(), GetParam(), kCorpusParts), kAcceptedCorpus);
}

INSTANTIATE_TEST_SUITE_P(Parts, CompareDevicesCorpus, testing::Range(0, kCorpusParts));
