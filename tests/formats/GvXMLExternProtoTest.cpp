// External PROTOs declared in X3D XML worlds, loaded through the browser as a traversal expands their
// instances.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "formats/GSceneFormats.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "nodes/core/GvMetadataString.h"
#include "support/FolderTestSupport.h"
#include "support/RecordingReporter.h"
#include "vrml/GTraversal.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

// Holds a browser, a traversal and two sibling folders: world for the files under test and outside
// for the PROTO they refer to. Tests choose the allowed folders, then call readAndExpand.
class GvXMLExternProtoTest : public foldertest::CacheFolderTest {
protected:
    GvXMLExternProtoTest() : CacheFolderTest("xmlextern") {}

    void SetUp() override
    {
        // The base is set up first and torn down last, since the folders made here lie under the
        // paths it provides.
        CacheFolderTest::SetUp();
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        std::filesystem::create_directories(path("world"));
        std::filesystem::create_directories(path("outside"));
        // The PROTO's single node carries the name "outside", which readAndExpand returns when
        // this file was really loaded.
        std::ofstream(path("outside/far.x3d"), std::ios::binary)
            << "<X3D><Scene><ProtoDeclare name='Far'><ProtoBody><MetadataString name='outside'/></ProtoBody>"
               "</ProtoDeclare></Scene></X3D>";
        player.setReporter(&log);
        traversal.browser = &player;
        traversal.registerWWWElements();
        traversal.loadLevel[kLoadPrototypes] = 2;
    }

    void TearDown() override
    {
        // The browser lets go of the world before the base class tears down its folder.
        player.replaceWorld(nullptr, nullptr, false, false);
        CacheFolderTest::TearDown();
    }

    // Reads the XML world into the browser and expands its first child; the "name" of the first expansion
    // node, empty when nothing expanded.
    std::wstring readAndExpand(const std::string& name, const std::string& text)
    {
        std::ofstream(path(name), std::ios::binary) << text;
        // The handle keeps the scene alive while it is being prepared and read.
        GvNodeHandle held(new GvScene);
        auto& scene = static_cast<GvScene&>(*held);
        scene.setBrowser(&player);
        const std::wstring file = wide(name);
        // The addresses are set before the read so that relative urls have a base:
        // ../outside/far.x3d taken from world/ leads to the outside folder.
        scene.worldUrl.setValue(file.c_str());
        scene.baseUrl.setValue(wide("world/").c_str());
        player.replaceWorld(&scene, nullptr, false, false);
        if (readSceneFile(file.c_str(), fileTypeFromName(file.c_str()), nullptr, &log, &scene, 0) != 0)
            return L"(read failed)";
        // The declaration is not a child node, so the ProtoInstance after it is child 0.
        auto* instance = rtCast<GvProtoInstance>(player.getScene()->children.get1Value(0));
        // A missing instance, a refused expansion and an empty one give the same empty string; a
        // failed read and a node of another type have texts of their own.
        if (instance == nullptr || !instance->expand(&traversal) || instance->expansion().getCount() == 0)
            return L"";
        auto* meta = rtCast<GvMetadataString>(instance->expansion().get1Value(0));
        return meta != nullptr ? std::wstring(meta->name.getValue().text()) : L"?";
    }

    // Declared first, so it is destroyed after the browser that reports to it.
    testsupport::RecordingReporter log;
    GPlayerHandle browser_ = GPlayer::create();
    // Bound to *browser_, so it must be declared after the handle.
    GPlayer& player = *browser_;
    GTraversal traversal;
};

TEST_F(GvXMLExternProtoTest, UrlOutsideTheAllowedFoldersIsNotRead)
{
    const std::string relative = "<X3D><Scene><ExternProtoDeclare name='Far' url='\"../outside/far.x3d#Far\"'/>"
                                 "<ProtoInstance name='Far'/></Scene></X3D>";
    const std::string absolute = "<X3D><Scene><ExternProtoDeclare name='Far' url='\"file://" +
                                 path("outside/far.x3d") + "#Far\"'/><ProtoInstance name='Far'/></Scene></X3D>";
    // Both ways of writing the url run with the outside folder closed and then open. The open rows
    // show that the declarations themselves work, so the empty results come from the folder rule.
    // text refers to the strings above, which outlive the table.
    const struct {
        const char* world;
        const std::string& text;
        bool outsideAllowed;
    } cases[] = {
        {"world/relative.x3d", relative, false},
        {"world/absolute.x3d", absolute, false},
        // The same declarations read the file once its folder is allowed.
        {"world/relative-allowed.x3d", relative, true},
        {"world/absolute-allowed.x3d", absolute, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        // The allowed folders are shared state, not part of a scene, so each case starts from an
        // empty list and adds world again.
        resetAllowedLocalRoots();
        addAllowedLocalRoot(wide("world").c_str());
        if (c.outsideAllowed)
            addAllowedLocalRoot(wide("outside").c_str());
        EXPECT_EQ(readAndExpand(c.world, c.text), c.outsideAllowed ? L"outside" : L"") << log.all();
        auto* declaration =
            rtCast<GvExternProto>(player.getScene()->getNameSpace()->findProto(GAtom(L"Far"), false));
        ASSERT_NE(declaration, nullptr);
        // The declaration exists in either case; whether it holds a loaded PROTO is what depends
        // on the folder.
        EXPECT_EQ(declaration->heldProto() != nullptr, c.outsideAllowed);
    }
}

}  // namespace
