// The corpus worlds whose Scripts call Browser methods load into a browser in this process and run 100
// simulation steps without a crash: the Browser object meets real scripts, not only the cases written here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "formats/GSceneFormats.h"
#include "io/GFile.h"
#include "support/Corpus.h"
#include "support/RecordingReporter.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

namespace fs = std::filesystem;

// Decides by file name and raw text, without parsing. "Browser . getName (" matches, while
// "Browser.name" without a parenthesis does not. A file that cannot be opened gives an empty text
// and so counts as no match.
bool callsBrowserMethods(const fs::path& path)
{
    const std::string name = path.filename().string();
    if (!name.ends_with(".wrl") && !name.ends_with(".x3dv") && !name.ends_with(".x3d"))
        return false;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::regex call(R"(Browser\s*\.\s*[A-Za-z_]+\s*\()");
    return std::regex_search(text, call);
}

// Reads the world into a browser, starts it and runs the steps; the world's own errors do not matter.
void runWorld(const fs::path& path, int32_t steps)
{
    // Declared before the player's handle so that it is destroyed after it, as the player is given
    // its address.
    testsupport::RecordingReporter reporter;
    const GPlayerHandle browser = GPlayer::create();
    GPlayer& player = *browser;
    player.setReporter(&reporter);
    {
        GSceneFileRef reference;
        const GString widePath = stringFromUtf8(fs::weakly_canonical(path).string().c_str());
        const int32_t state = reference.open(L"", widePath.text(), L"", L"MAIN", kFileReportErrors, 0,
                                             &reporter, nullptr);
        auto* file = rtCast<GSceneFile>(reference.file());
        // A failed ASSERT leaves just this function, so the caller still goes on to the next
        // world.
        ASSERT_TRUE(state == kLoadStateLoaded && file != nullptr);
        GvNodeHandle held(new GvScene);
        auto& scene = static_cast<GvScene&>(*held);
        // The browser and both URLs are set before the read, so they are in place while the nodes
        // are being made.
        scene.setBrowser(&player);
        scene.worldUrl.setValue(reference.getUrl());
        scene.baseUrl.setValue(reference.getBaseUrl());
        readSceneFile(reference.getTypeName().text(), reference.getFileType(), file, &reporter, &scene, 0);
        player.replaceWorld(&scene, nullptr, true, true);
    }
    for (int32_t step = 0; step < steps; ++step) {
        // The clock moves by 0.05 seconds a step, so 100 steps cover 5 seconds of world time.
        player.setTime(player.getTime() + 0.05);
        player.advanceFrame();
    }
    player.shutdown();
}

TEST(BrowserCorpus, WorldsWhoseScriptsCallTheBrowserRunHundredSteps)
{
    REQUIRE_CORPUS();
    // The factory is shared by the whole process and another test may have set it up already.
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    installSceneFormats();
    const GString root = stringFromUtf8(fs::weakly_canonical(testsupport::corpusFolder()).string().c_str());
    // The corpus folder becomes an allowed root before the first world opens. The reset at the end
    // keeps this from reaching later tests in the same process.
    addAllowedLocalRoot(root.text());
    std::vector<fs::path> worlds;
    // With an error code, a missing start folder gives an empty walk instead of an exception, and
    // the check for an empty list then fails the test.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::corpusFolder(), error)) {
        // The generic form uses forward slashes on Windows too, so the search for "/bad/" works
        // there as well.
        const std::string text = entry.path().generic_string();
        if (entry.is_regular_file() && text.find("/bad/") == std::string::npos && callsBrowserMethods(entry.path()))
            worlds.push_back(entry.path());
    }
    ASSERT_FALSE(worlds.empty());
    for (const fs::path& world : worlds) {
        SCOPED_TRACE(world.string());
        runWorld(world, 100);
    }
    resetAllowedLocalRoots();
}

}  // namespace
