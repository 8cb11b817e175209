// Every classic-encoding world of the shared corpus that names an ImageTexture or a PixelTexture renders
// frames with telvora-render, one process per world, several at once: none crashes or hangs, each that reads
// renders a frame, and a missing image is reported once however many frames and nodes ask for it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "support/ForEachIndex.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct RenderRun {
    bool exited = false;
    std::string output;
};

RenderRun render(const fs::path& world, const std::string& out)
{
    std::error_code error;
    const fs::path tool = fs::read_symlink("/proc/self/exe", error).parent_path() / "telvora-render";
    // The timeout only ends a world that never finishes; it sends SIGKILL, which reads as a crash here.
    const std::string command = "timeout -s KILL 300 '" + tool.string() + "' '" + world.string() + "' --out '" + out +
                                "' --size 64x48 --frames 3 2>&1";
    RenderRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        run.output.append(chunk, got);
    const int raw = pclose(pipe);
    run.exited = WIFEXITED(raw) && WEXITSTATUS(raw) != 137 && WEXITSTATUS(raw) < 128;
    return run;
}

bool namesTexture(const fs::path& path)
{
    const std::string name = path.filename().string();
    if (!name.ends_with(".wrl") && !name.ends_with(".x3dv"))
        return false;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("ImageTexture") != std::string::npos || text.find("PixelTexture") != std::string::npos;
}

TEST(CorpusTextureFrames, TexturedWorldsRenderAndReportEachMissingImageOnce)
{
    REQUIRE_CORPUS();
    testsupport::TempFolder folder{"telvora-corpus-textures"};
    std::vector<fs::path> worlds;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::corpusFolder(), error)) {
        const std::string text = entry.path().generic_string();
        if (entry.is_regular_file() && text.find("/bad/") == std::string::npos && namesTexture(entry.path()))
            worlds.push_back(entry.path());
    }
    ASSERT_FALSE(worlds.empty());
    // Missing and refused images alike.
    const std::regex missing("Error: (?:File not found )?'([^']*)'");
    const std::vector<RenderRun> runs = testsupport::forEachIndex(
        worlds.size(), [&](size_t i) { return render(worlds[i], folder.file("frame-" + std::to_string(i) + ".jpg")); });
    for (size_t i = 0; i < worlds.size(); ++i) {
        SCOPED_TRACE(worlds[i].string());
        const RenderRun& run = runs[i];
        ASSERT_TRUE(run.exited) << run.output;
        // A world that does not load draws no frame and says so.
        if (run.output.find("world not loaded") == std::string::npos) {
            EXPECT_NE(run.output.find("frame 3:"), std::string::npos) << run.output;
        }
        // A world the reader refuses (node types not built yet) has nothing to draw.
        if (run.output.find("syntax error") == std::string::npos) {
            EXPECT_EQ(run.output.find("no frame rendered"), std::string::npos) << run.output;
        }
        std::map<std::string, int> reports;
        for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), missing);
             it != std::sregex_iterator(); ++it)
            ++reports[(*it)[1].str()];
        for (const auto& [name, count] : reports)
            EXPECT_EQ(count, 1) << name;
    }
}

}  // namespace
