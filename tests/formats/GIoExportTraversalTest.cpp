/*
 * Reads a small VRML world into a scene, writes it back as VRML97 under different option strings,
 * and looks in the text for what was kept. The fixture does the reading once per test, and
 * written() runs a fresh writer for each option string, so the cases share the scene but no writer
 * state.
 */
#include "formats/GIoExportTraversal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

// whichChoice 1 selects the Shape, the second choice after the Script, so dropping the Script
// without a substitute would make the index point past the end.
constexpr const char* kExportWorld = "#VRML V2.0 utf8\n"
                                     "PROTO Holder [] { Group { } }\n"
                                     "Switch { whichChoice 1 choice [\n"
                                     "  DEF Logic Script { url \"vrmlscript: function f() { }\" }\n"
                                     "  Shape { geometry Box { } } ] }\n"
                                     "Holder { }\n";

class GIoExportTraversalTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The default factory outlives a single test, so it is created only when none is there
        // yet.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        const std::filesystem::path world = base_ / "world.wrl";
        // The temporary stream closes at the end of the statement, so the whole text is on disk
        // before readSceneFile opens it.
        std::ofstream(world) << kExportWorld;
        testsupport::RecordingReporter log;
        scene_ = GvNodeHandle(new GvScene);
        ASSERT_EQ(readSceneFile(world.wstring().c_str(), 0, nullptr, &log, static_cast<GvScene*>(scene_.get()), 0), 0)
            << testing::PrintToString(log.all());
    }

    // The world written as VRML97 with the options.
    std::string written(const wchar_t* options)
    {
        const std::filesystem::path path = base_ / "out.wrl";
        {
            // The writer lives in its own block, so it is flushed and destroyed before the file is
            // read back.
            GIoExportTraversal writer(path.wstring().c_str());
            writer.setOptions(options);
            writer.setFormat(GioTraversal::kVrml97);
            writer.writeHeader(nullptr, 2.0f);
            auto& scene = static_cast<GvScene&>(*scene_);
            writer.beginScene(&scene);
            scene.traverse(writer);
            writer.endScene();
            writer.stream.flush();
        }
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before base_, which is initialised from it; the folder also has to exist for as
    // long as the path is used.
    testsupport::TempFolder folder_{"gioexport"};
    const std::filesystem::path base_{folder_.path()};
    GvNodeHandle scene_;
};

TEST_F(GIoExportTraversalTest, ActionsComeFromTheOptions)
{
    const struct {
        const wchar_t* options;
        bool script;
        bool proto;
    } cases[] = {
        // A static export (the default) leaves out Scripts and declarations unless asked for.
        {L"", false, false},
        {L"staticExport=false", true, true},
        {L"ignore=Script Proto", false, false},
        // A suffix after a colon is dropped; a later "export" wins over an earlier "ignore".
        {L"staticExport=false,ignore=Script:x", false, true},
        {L"ignore=Script,export=Script", true, false},
    };
    for (const auto& c : cases) {
        const std::string text = written(c.options);
        const std::string label = testing::PrintToString(std::wstring(c.options)) + "\n" + text;
        // The search is case-sensitive: "vrmlscript:" in the url has a small s and does not match,
        // so a hit means the node's type name was written.
        EXPECT_EQ(text.find("Script") != std::string::npos, c.script) << label;
        EXPECT_EQ(text.find("PROTO Holder") != std::string::npos, c.proto) << label;
        // A left-out choice keeps its place, so the chosen Shape keeps its index.
        EXPECT_EQ(text.find("Group {}") != std::string::npos, !c.script) << label;
        // The selected Shape has to survive under all the options.
        EXPECT_NE(text.find("Box"), std::string::npos) << label;
    }
}

}  // namespace
