#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/EngineClasses.h"
#include "io/GMemoryStreams.h"
#include "support/RecordingReporter.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

using Status = RTClassStatus;

// Every class a world can name that does not do all its kind does; the lists of docs/state.md follow this.
TEST(GvClassStatus, TablesMarkTheClassesThatDrawNothingHere)
{
    const std::map<std::wstring, Status> expected = {
        {L"GvApplicationTexture", Status::kFieldsOnly},
        {L"GvBrowserControl", Status::kFieldsOnly},
        {L"GvClipPlane", Status::kFieldsOnly},
        {L"GvComposedTexture3D", Status::kFieldsOnly},
        {L"GvGeneratedCubeMapTexture", Status::kFieldsOnly},
        {L"GvImageTexture3D", Status::kFieldsOnly},
        {L"GvMaterialKey", Status::kFieldsOnly},
        {L"GvMenuSensor", Status::kFieldsOnly},
        {L"GvPixelTexture3D", Status::kFieldsOnly},
        {L"GvPointSet2D", Status::kFieldsOnly},
        {L"GvProgramShader", Status::kFieldsOnly},
        {L"GvProximitySensor2D", Status::kFieldsOnly},
        {L"GvShaderProgram", Status::kFieldsOnly},
        {L"GvPhysicsInfo", Status::kNotStepped},
        {L"GvPhysicsMaterial", Status::kNotStepped},
        {L"GvPhysicsShape", Status::kNotStepped},
        {L"GvPhysicsTransform", Status::kNotStepped},
        {L"GvSound", Status::kNotHeard},
        {L"GvSound2", Status::kNotHeard},
        {L"GvSoundFXParametricEqualizer", Status::kNotHeard},
        {L"GvSoundFxChorus", Status::kNotHeard},
        {L"GvSoundFxCompressor", Status::kNotHeard},
        {L"GvSoundFxDistortion", Status::kNotHeard},
        {L"GvSoundFxEcho", Status::kNotHeard},
        {L"GvSoundFxFlanger", Status::kNotHeard},
        {L"GvSoundFxGargle", Status::kNotHeard},
        {L"GvSoundFxWavesReverb", Status::kNotHeard},
        {L"GvSoundFxWavesReverbI3DL2", Status::kNotHeard},
    };
    std::map<std::wstring, Status> marked;
    for (RTClassTable table : engineClassTables()) {
        for (const RTClassEntry& entry : table) {
            if (entry.status != Status::kDrawn)
                marked.emplace(entry.name, entry.status);
        }
    }
    EXPECT_EQ(marked, expected);

    // The factory answers by the name a world uses.
    GTelvoraNodeFactory factory(GvNodeFactoryFlags::kExtended, engineClassTables());
    EXPECT_EQ(factory.statusOf(GAtom(L"PointSet2D")), Status::kFieldsOnly);
    EXPECT_EQ(factory.statusOf(GAtom(L"PackagedShader")), Status::kDrawn);
    EXPECT_EQ(factory.statusOf(GAtom(L"IndexedFaceSet2D")), Status::kDrawn);
    EXPECT_EQ(factory.statusOf(GAtom(L"NoSuchNode")), Status::kDrawn);
}

// A world that names such classes reads whole, with one located warning per class.
TEST(GvClassStatus, OneWarningPerClassPerWorld)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    const std::string bytes = "#VRML V2.0 utf8\n"
                              "Group { children [\n"
                              "  Shape { geometry PointSet2D { coord Coordinate2D { point [ 0 0 ] } } }\n"
                              "  Shape { geometry PointSet2D { } }\n"
                              "  MenuSensor { }\n"
                              "  PointSet2D { }\n"
                              "  Shape { appearance Appearance { shaders ProgramShader { } } }\n"
                              "  Sound { source AudioClip { } }\n"
                              "  Sound { }\n"
                              "  PhysicsTransform { }\n"
                              "  PhysicsShape { }\n"
                              "] }\n";
    GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GvByteReader byteReader(&stream);
    testsupport::RecordingReporter reporter;
    GvTextParser parser;
    parser.reporter = &reporter;
    parser.nodeFactory = sceneNodeFactory();
    parser.fieldFactory = sceneFieldFactory();
    parser.setInputReader(&byteReader);
    ASSERT_TRUE(parser.readHeader());
    GvNodeHandle scene(new GvScene);
    ASSERT_EQ(static_cast<GvScene&>(*scene).readScene(parser), 0) << reporter.all();

    const auto warnings = reporter.warnings();
    ASSERT_EQ(reporter.records().size(), 6u) << reporter.all();
    ASSERT_EQ(warnings.size(), 6u) << reporter.all();
    for (const wchar_t* line : {L"PointSet2D at line 3: read; draws nothing here",
                                L"MenuSensor at line 5: read; draws nothing here",
                                L"ProgramShader at line 7: read; draws nothing here",
                                L"Sound at line 8: read; its sound reaches no page",
                                L"PhysicsTransform at line 10: read; its bodies are not stepped here",
                                L"PhysicsShape at line 11: read; its bodies are not stepped here"})
        EXPECT_EQ(reporter.count(line), 1u) << reporter.all();
}

}  // namespace
