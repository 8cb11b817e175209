/*
 * Loads worlds holding a BrowserControl from VRML text and checks its fields, its events and its
 * fixed answers to service calls. The fixture writes the scene back out as text, so a test can
 * compare what was read with what is saved. The last test keeps the node past its world to see
 * what the release clears.
 */
#include "nodes/navigation/GvBrowserControl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "formats/GioTraversal.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "vrml/GvScene.h"

namespace {

class BrowserControlWorld : public testsupport::WorldPlayer {
protected:
    std::string written()
    {
        // The folder has to stay in scope until the text has been read back.
        const testsupport::TempFolder folder;
        {
            // The inner block ends the writer before the file is opened for reading, so that all
            // its output has reached the file.
            GioTraversal writer(folder.wide("out.wrl").c_str());
            writer.writeHeader(nullptr, 2.0f);
            writer.beginScene(player->getScene());
            player->getScene()->traverse(writer);
            writer.endScene();
        }
        std::ifstream in(folder.file("out.wrl"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(BrowserControlWorld, FieldsAreReadAndWrittenBackAndItsEventInsTakeRoutes)
{
    ASSERT_TRUE(load("DEF F Transform { }\n"
                     "DEF B BrowserControl { focusObject USE F enableMouse FALSE enableKeyboard FALSE\n"
                     "  lockTextureUpdate TRUE createBrowserObject \"page\" enableStatusText FALSE }\n"
                     "DEF T TimeSensor { }\n"
                     "ROUTE T.enabled TO B.set_enableMouseWheel\n"));
    auto* control = named<GvBrowserControl>(L"B");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->focusObject.getValue(), named(L"F"));
    EXPECT_EQ(control->enableMouse.getValue(), 0);
    // The text leaves this field out, so it must keep its default of true, unlike enableMouse,
    // which was read as FALSE.
    EXPECT_NE(control->enableMouseWheel.getValue(), 0);
    const std::string text = written();
    for (const char* part : {"focusObject USE F", "enableMouse FALSE", "enableKeyboard FALSE",
                             "lockTextureUpdate TRUE", "createBrowserObject \"page\"", "enableStatusText FALSE",
                             "TO B."})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    // The search for the output name starts at the node's own text, so earlier parts of the file
    // cannot affect it.
    const size_t body = text.find("DEF B BrowserControl {");
    ASSERT_NE(body, std::string::npos) << text;
    EXPECT_EQ(text.find("isDownloading", body), std::string::npos) << "outputs are not written:\n" << text;

    // The event is named without the set_ prefix that the route above uses.
    send(L"B", L"enableMouseWheel", L"FALSE");
    EXPECT_EQ(control->enableMouseWheel.getValue(), 0);
}

TEST_F(BrowserControlWorld, TheEmbeddedBrowserIsNeverThereAndTheWorldsReleaseEmptiesTheFocus)
{
    ASSERT_TRUE(load("DEF F Transform { }\nDEF B BrowserControl { focusObject USE F }\n"));
    // The handle keeps the node alive after its world is replaced, so its focus can still be read
    // at the end.
    GvNodeHandle kept(named<GvBrowserControl>(L"B"));
    auto* control = static_cast<GvBrowserControl*>(kept.get());
    ASSERT_NE(control, nullptr);
    // Starts non-null, so the check below proves that the failing call clears the output.
    void* service = &kept;
    EXPECT_EQ(control->queryService(IID{}, IID{}, &service), E_NOTIMPL);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(control->callBrowserObject(0, nullptr, nullptr), E_NOTIMPL);

    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    // The node outlives the world but its reference to F does not.
    EXPECT_EQ(control->focusObject.getValue(), nullptr);
}

}  // namespace
