#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "formats/GvSave.h"
#include "io/GFileType.h"
#include "script/GvScript.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

GvNodeHandle readWorld(const std::filesystem::path& path, testsupport::RecordingReporter& log)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    installSceneFormats();
    GvNodeHandle scene(new GvScene);
    const int32_t result =
        readSceneFile(path.wstring().c_str(), fileTypeFromName(path.wstring().c_str()), nullptr, &log,
                      static_cast<GvScene*>(scene.get()), 0);
    if (result != 0 || !log.errors().empty())
        return GvNodeHandle();
    return scene;
}

GvScript* scriptNamed(GvNodeHandle& scene, const wchar_t* name)
{
    return rtCast<GvScript>(static_cast<GvScene*>(scene.get())->getNameSpace()->findNodeByText(name));
}

// The declared interface as text: kind, type, name and value of each entry after the fixed fields.
std::wstring interfaceText(GvScript& script)
{
    std::wstring text;
    const GvFieldTable& table = *script.getInterfaceTable();
    for (int32_t i = GvScript::kFixedFieldCount; i < table.getNumFields(); ++i) {
        const GvFieldEntry& entry = *table.getEntry(i);
        text += std::to_wstring(entry.kind) + L" " + GvFieldTable::fieldTypeName(entry) + L" " +
                entry.name.text();
        GString value;
        if (GvField* field = script.getField(i); field != nullptr && entry.kind != GvFieldEntry::kEventIn &&
                                                 entry.kind != GvFieldEntry::kEventOut && field->toText(value))
            text += L" = " + std::wstring(value.text());
        text += L"\n";
    }
    GString url;
    script.url.toText(url);
    return text + url.text();
}

}  // namespace

TEST(GvScriptSave, DeclaredInterfaceAndSourceSurviveSavingInEveryTextForm)
{
    testsupport::TempFolder folder("gvscriptsave");
    const std::filesystem::path source = folder.file("source.wrl");
    std::ofstream(source, std::ios::binary) << R"(#VRML V2.0 utf8
DEF S Script {
  eventIn SFFloat set_x
  eventOut SFFloat y
  field SFInt32 count 3
  exposedField SFVec3f where 1 2 3
  field SFNode target NULL
  directOutput TRUE
  url "vrmlscript: function set_x(v) { y = v * count; }"
}
)";
    testsupport::RecordingReporter log;
    GvNodeHandle original = readWorld(source, log);
    ASSERT_TRUE(original);
    GvScript* script = scriptNamed(original, L"S");
    ASSERT_NE(script, nullptr);
    const std::wstring expected = interfaceText(*script);

    for (const char* name : {"saved.wrl", "saved.x3dv", "saved.x3d"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path saved = folder.file(name);
        testsupport::RecordingReporter saveLog;
        ASSERT_TRUE(saveScene(static_cast<GvScene*>(original.get()), saved.wstring().c_str(), &saveLog));
        testsupport::RecordingReporter againLog;
        GvNodeHandle again = readWorld(saved, againLog);
        ASSERT_TRUE(again);
        GvScript* copy = scriptNamed(again, L"S");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(interfaceText(*copy), expected);
        EXPECT_EQ(copy->directOutput.getValue(), 1);
        EXPECT_EQ(copy->state(), VsScriptState::Compiled);
    }
}
