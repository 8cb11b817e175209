#pragma once
// A fixture for round trips through the readers and writers: reads world text into scenes it holds and
// writes a scene with writer options into text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "formats/GioTraversal.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace formatstest {

class SceneWriteRead : public testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
    }

    // Reads the world file text (X3D XML for a name ending in ".x3d"); the scene stays held by the fixture.
    // Unless told otherwise, the read must report no error.
    GvScene& read(const std::string& text, const char* name, bool expectClean = true)
    {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << text;
        auto* scene = new GvScene;
        scenes.emplace_back(scene);
        const bool xml = std::string(name).ends_with(".x3d");
        const int32_t result = xml ? createX3DFromString(text.c_str(), -1, &log, scene, nullptr)
                                   : readSceneFile(folder.wide(name).c_str(), 0, nullptr, &log, scene, 0);
        if (expectClean) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(log.texts(testsupport::Level::Error).empty()) << testing::PrintToString(log.records());
        }
        return *scene;
    }

    std::string write(GvScene& scene, const wchar_t* options)
    {
        const std::wstring path = folder.wide("out.txt");
        {
            GioTraversal writer(path.c_str());
            writer.setOptions(options);
            writer.writeHeader(nullptr, 3.0f);
            writer.beginScene(&scene);
            scene.traverse(writer);
            writer.endScene();
        }
        std::ifstream file(folder.file("out.txt"), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    testsupport::RecordingReporter log;
    testsupport::TempFolder folder{"telvora-write-read"};
    std::vector<GvNodeHandle> scenes;
};

}  // namespace formatstest
