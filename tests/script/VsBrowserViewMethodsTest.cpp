/*
 * Runs VRML Script code against the Browser object and checks the view, window, file and
 * navigation methods it offers. Each test hands a few statements to run(), which builds a
 * one-Script world around them and fires its eventIn, then reads the Script's fields back as text.
 * Messages land in the reporter and are searched there, while the player is inspected directly for
 * state a call should have changed or left alone. Player state carries over from one run() to the
 * next within a test, and some tests rely on that.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/GDeviceDescription.h"
#include "core/GViewpointBinding.h"
#include "platform/d3d9/D3D9Recording.h"
#include "navigation/CNavigation.h"
#include "support/WorldPlayer.h"
#include "io/GFile.h"
#include "io/GFileFunctions.h"

namespace {

using testsupport::Level;
using testsupport::ScriptWorld;

// A world whose Script "S" runs the statements of its eventIn "go" and leaves what they give in "r"
// (a text) and "list" (an MFString).
class BrowserViewWorld : public ScriptWorld {
protected:
    // The allowed roots are set through free functions rather than on the player, so they are
    // reset here to keep one test's folder from staying readable in the next.
    void TearDown() override
    {
        resetAllowedLocalRoots();
        // With an error code passed in, remove_all() reports a failure through it instead of
        // throwing out of TearDown().
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
        ScriptWorld::TearDown();
    }

    ::testing::AssertionResult run(const std::string& statements)
    {
        // The statements end up inside a double-quoted VRML string, so script texts in them must
        // use single quotes; a double quote would end the url field early.
        std::string body = R"(
DEF T Transform {}
DEF S Script {
  eventIn SFFloat go
  field SFString r ""
  field MFString list []
  field SFVec3f p 0 0 0
  field SFRotation o 0 0 1 0
  field SFNode t USE T
  url "vrmlscript: function go(v) { )" + statements + R"( }"
}
)";
        auto loaded = load(body);
        if (!loaded)
            return loaded;
        // The event only triggers go(). Success from run() means the world loaded, not that the
        // script ran without errors; tests look for those in the reporter.
        send(L"S", L"go", L"1");
        return ::testing::AssertionSuccess();
    }

    std::wstring r() { return out(L"S", L"r"); }
    std::wstring list() { return out(L"S", L"list"); }
    bool anyError(const std::wstring& part) { return anyText(reporter.texts(Level::Error), part); }
    bool anyWarning(const std::wstring& part) { return anyText(reporter.texts(Level::Warning), part); }

    // A fresh folder the world may read below.
    std::string allowedFolder()
    {
        // The folder is made and allowed on the first call; later calls in the same test return
        // the same path without adding the root again.
        if (folder_.empty()) {
            // Process id and test name together keep test processes running side by side from
            // sharing, and deleting, each other's folder.
            folder_ = std::filesystem::temp_directory_path() /
                      ("browser-view-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(folder_);
            addAllowedLocalRoot(GString(folder_.wstring().c_str()).text());
        }
        return folder_.string();
    }

    std::filesystem::path folder_;
};

TEST_F(BrowserViewWorld, WrongCountsAndUnconvertibleArgumentsChangeNothing)
{
    // These values are set beforehand so that the checks at the end can tell an untouched setting
    // from one that a rejected call has overwritten.
    player->navigation().userSpeedFactor = 1.5f;
    player->navigation().collisionDetection = true;
    // The leading '' turns every + into text concatenation, so each call's result shows up
    // separately in r, even when it is undefined.
    ASSERT_TRUE(run("r = '' + Browser.isKeyPressed(65, 2) + ',' + Browser.setSpeedFactor() + ',' +"
                    " Browser.setCollisionDetection('x') + ',' + Browser.setStepOverSize('x') + ',' +"
                    " Browser.showMyAvatar('yes');"));
    EXPECT_EQ(r(), L"undefined,undefined,undefined,undefined,undefined");
    const std::wstring wrong = L"was called with wrong number of parameters in function go(";
    EXPECT_TRUE(anyError(L"Browser method isKeyPressed " + wrong));
    EXPECT_TRUE(anyError(L"Browser method setSpeedFactor " + wrong));
    EXPECT_TRUE(anyError(L"Number expected"));
    // The wrong-number message also covers an argument of the right count that cannot be
    // converted: setCollisionDetection('x') and showMyAvatar('yes') each pass exactly one.
    EXPECT_TRUE(anyError(L"Browser method setCollisionDetection " + wrong));
    EXPECT_TRUE(anyError(L"integer Number expected"));
    EXPECT_TRUE(anyError(L"Browser method showMyAvatar " + wrong));
    // setStepOverSize with a text is silent.
    EXPECT_FALSE(anyError(L"Browser method setStepOverSize"));
    EXPECT_EQ(player->navigation().userSpeedFactor, 1.5f);
    EXPECT_TRUE(player->navigation().collisionDetection);
}

TEST_F(BrowserViewWorld, SettersReachTheBrowserAndGettersReadItBack)
{
    // Starting from 0.75 means the 0.5 read back below can only come from setStepOverSize().
    player->binding().stepHeight = 0.75f;
    ASSERT_TRUE(run("Browser.setSpeedFactor(2); Browser.setCollisionDetection(0); Browser.setGravity(1);"
                    " Browser.setWalkSpeed(3); Browser.setVisibilityLimitNear(2); Browser.setVisibilityLimitNear(-1);"
                    " Browser.setStepOverSize(0.5); Browser.setAvatarHeight(2.5);"
                    " r = Browser.getSpeedFactor() + ',' + Browser.getCollisionDetection() + ',' +"
                    " Browser.getGravity() + ',' + Browser.getWalkSpeed() + ',' + Browser.getVisibilityLimitNear() +"
                    " ',' + Browser.getStepOverSize() + ',' + Browser.getAvatarHeight() + ',' +"
                    " (Browser.getTime() == Browser.getTime()) + ',' + Browser.isKeyPressed(65) + ',' +"
                    " Browser.GetKeyState('a') + ',' + Browser.getNavigationMode().length;"));
    // In order: speed factor 2, collision 0, gravity 1, walk speed 3, then visibility limit 2,
    // because the later call with -1 was ignored. Step size and avatar height follow. The 1 after
    // them is the true comparison of two getTime() calls, so the time stands still within one run.
    EXPECT_EQ(r(), L"2,0,1,3,2,0.5,2.5,1,0,0," +
                       std::to_wstring(CNavigation::modeName(player->navigation().mode).length()));
    EXPECT_EQ(player->navigation().userSpeedFactor, 2.0f);
    EXPECT_FALSE(player->navigation().collisionDetection);
    EXPECT_TRUE(player->navigation().gravity);
    EXPECT_EQ(player->navigation().speed, 3.0f);
    // "a" is no key code: the conversion reports it and key 0 is asked.
    EXPECT_TRUE(anyError(L"integer Number expected"));
}

// getViewpointByValue() hands the pose back by writing into the SFVec3f and SFRotation passed to
// it, so p holds 1 2 3 after the call. In the second call the number 1 stands where an SFVec3f is
// needed, which gives undefined and an error.
TEST_F(BrowserViewWorld, ViewpointByValueWritesTheCameraPoseIntoTheFields)
{
    ASSERT_TRUE(run("Browser.setViewpointByValue(new SFVec3f(1, 2, 3), new SFRotation(0, 1, 0, 0), 0);"
                    " Browser.getViewpointByValue(p, o, 0); r = '' + Browser.getViewpointByValue(1, o);"));
    EXPECT_EQ(out(L"S", L"p"), L"1 2 3");
    EXPECT_EQ(r(), L"undefined");
    EXPECT_TRUE(anyError(L"SFVec3f expected"));
}

TEST_F(BrowserViewWorld, DebugBlockIsBoundedAndChecksItsArgument)
{
    const std::string folder = allowedFolder();
    const std::string properties = folder + "/settings.properties";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadConfiguration() reads it.
    std::ofstream(properties) << "Script.debugBlockLimit = 0.05\n";
    // The limit of 0.05 seconds has to be loaded before the script runs, or debug_Block(86400)
    // would not be cut short by it.
    player->loadConfiguration(GString(std::filesystem::path(properties).wstring().c_str()).text());
    // A day asked for ends at the browser's limit; a negative time at once.
    ASSERT_TRUE(run("Browser.debug_Block(-5); Browser.debug_Block(86400); Browser.debug_Block();"
                    " Browser.debug_Block('x'); r = 'done';"));
    EXPECT_EQ(r(), L"done");
    EXPECT_TRUE(anyError(L"Method debug_Block must have 1 argument, which is the duration in seconds."));
    EXPECT_TRUE(anyError(L"Method debug_Block: argument is not a number."));
}

TEST_F(BrowserViewWorld, FileAttributesAnswerOnlyBelowTheAllowedFolders)
{
    const std::string folder = allowedFolder();
    std::filesystem::create_directories(folder + "/sub");
    // The leading dot is what makes the file count as HIDDEN in the expected attributes, and the
    // .url content supplies the shortcut address and icon index that follow as extra elements.
    std::ofstream(folder + "/.link.url") << "[InternetShortcut]\nURL=http://example.org/w.wrl\nIconIndex=3\n";
    // This file is a sibling of the allowed folder, so it can be reached both by its own path and
    // by going up with .. from inside the folder.
    const std::string outside = std::filesystem::temp_directory_path().string() + "/browser-view-outside.txt";
    std::ofstream(outside) << "x";

    GString accessDenied;
    // The expected message texts are fetched from the same functions at run time, so the test does
    // not depend on their exact wording.
    formatMessageText(ERROR_ACCESS_DENIED, accessDenied, true);
    GString missingText;
    uint32_t code = 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    getFileAttributesWithError(GString(std::filesystem::path(folder + "/missing.wrl").wstring().c_str()).text(),
                               &data, &code, &missingText);

    const std::wstring refused = L"3|type=<Error>|attributes=|msg=" + std::wstring(accessDenied.text());
    // The row with /../ begins with the allowed folder's path but leads out of it, so it is
    // refused like the direct path; comparing the start of the text alone would let it through.
    struct Case {
        std::string path;
        // The element count and the first three elements; a content type may follow when the machine's
        // MIME table knows the extension.
        std::wstring head;
        // When this is empty, the whole result must equal head. Otherwise head and this text are
        // both searched for, since other elements may stand between them.
        std::wstring also;
    } cases[] = {
        {folder + "/missing.wrl", L"3|type=<Error>|attributes=|msg=" + std::wstring(missingText.text()), L""},
        {outside, refused, L""},
        {folder + "/../" + std::filesystem::path(outside).filename().string(), refused, L""},
        {folder + "/sub", L"3|type=Directory|attributes=|msg=", L""},
        {folder + "/.link.url", L"|type=File|attributes=HIDDEN |msg=", L"|shortcutUrl=http://example.org/w.wrl|IconIndex=3"},
    };
    // An empty text here would leave the missing-file row expecting no message at all.
    EXPECT_FALSE(missingText.isEmpty());
    for (const Case& c : cases) {
        // The result is the element count followed by the elements, joined with |, so a refused
        // path reads 3|type=<Error>|attributes=|msg= and the message.
        ASSERT_TRUE(run("var a = Browser.getFileAttributes('" + c.path + "'); r = '' + a.length;"
                        " for (var i = 0; i < a.length; i++) r = r + '|' + a[i];"))
            << c.path;
        const std::wstring got = r();
        if (c.also.empty()) {
            EXPECT_EQ(got, c.head) << c.path;
        } else {
            EXPECT_NE(got.find(c.head), std::wstring::npos) << got;
            EXPECT_NE(got.find(c.also), std::wstring::npos) << got;
        }
    }
    // The file lies outside folder_, so TearDown() does not remove it.
    std::remove(outside.c_str());
}

TEST_F(BrowserViewWorld, RenderToBitmapWritesOnlyIntoTheRenderFolder)
{
    // The target lies in a folder the world may read, which shows that leave to read there is not
    // enough to write a bitmap.
    const std::string folder = allowedFolder();
    const std::string target = folder + "/escaped.bmp";
    // No render folder named: nothing is written anywhere.
    ASSERT_TRUE(run("r = '' + Browser.renderToBitmap('" + target + "', 10, 10) + ',' +"
                    " Browser.renderToBitmap('x.bmp');"));
    EXPECT_EQ(r(), L"0,undefined");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(anyError(L"script error: Wrong number of arguments in Browser method call renderToBitmap in function go("));
}

TEST_F(BrowserViewWorld, HostMethodsAnswerWithoutAHost)
{
    reporter.setEchoErrorsAsStatus(true);
    ASSERT_TRUE(run("r = Browser.getHwnd() + ',' + Browser.getHwnd('Parent') + ',' + Browser.getHwnd('Other') +"
                    " ',' + Browser.getUiMode().length + ',' + Browser.getUiMode(1) + ',' + Browser.setUiMode('odd') +"
                    " ',' + Browser.quitPlayer() + ',' + Browser.addFavorite('u') + ',' +"
                    " Browser.freeUnusedLibraries() + ',' + Browser.setCursor() + ',' + Browser.getCookie('n') +"
                    " ',' + Browser.setCookie('n', 'v');"));
    // The undefined entries belong to getHwnd('Other'), getUiMode(1), setUiMode('odd') and
    // getCookie(); the single 1 is freeUnusedLibraries(), and the 0 after it is setCursor() called
    // without arguments.
    EXPECT_EQ(r(), L"0,0,undefined,0,undefined,undefined,0,0,1,0,undefined,0");
    EXPECT_TRUE(anyWarning(L"Browser.getHwnd(): window identifier 'Other' not supported."));
    EXPECT_TRUE(anyWarning(L"Browser.getUiMode(): Method does not expect parameters."));
    EXPECT_TRUE(anyWarning(L"Browser.setUiMode(): UI Mode \")ODD\" not supported."));
    EXPECT_TRUE(anyWarning(L"Browser.setCookie() failed."));
    EXPECT_TRUE(anyError(L"Bad number of arguments for setCursor()"));
}

// Leaving the argument out counts as a request, and 0 counts as false. The count goes 0, then 1,
// 2, 1 in the second run, so input is still locked; the take-back in the third run brings it to 0.
TEST_F(BrowserViewWorld, NavigationDisableRequestsAreCounted)
{
    // A take-back without a request leaves navigation free; each request needs its own take-back.
    ASSERT_TRUE(run("Browser.disableNavigation_internal(false);"));
    EXPECT_FALSE(player->isNavigationInputLocked());
    ASSERT_TRUE(run("Browser.disableNavigation_internal(); Browser.disableNavigation_internal(true);"
                    " Browser.disableNavigation_internal(false);"));
    EXPECT_TRUE(player->isNavigationInputLocked());
    ASSERT_TRUE(run("Browser.disableNavigation_internal(0);"));
    EXPECT_FALSE(player->isNavigationInputLocked());
}

TEST_F(BrowserViewWorld, UserInterfaceBridgeAndLogoWithoutThem)
{
    ASSERT_TRUE(run("r = Browser.setCadUIMode('x') + ',' + Browser.setCadUIMode() + ',' + Browser.getCadUIMode() +"
                    " ',' + Browser.temporary_internal_getLogoFlags() + ',' + Browser.showMyAvatar(1) + ',' +"
                    " Browser.getThirdPersonView();"));
    // No logo byte: only bit 4; the third-person view goes on, but without an avatar none is shown yet.
    EXPECT_EQ(r(), L"0,undefined,undefined,16,0,1");
}

// The id must repeat within a run, yet must not be the player's address printed as text.
TEST_F(BrowserViewWorld, DebugIdIsStableAndNoAddress)
{
    ASSERT_TRUE(run("r = Browser.getDbgId() + ',' + Browser.getDbgId();"));
    const std::wstring ids = r();
    const std::wstring first = ids.substr(0, ids.find(L','));
    EXPECT_EQ(ids, first + L"," + first);
    wchar_t address[64];
    // Converting to a base class can shift the pointer, so the address as GvBrowserServices and
    // the address of the player itself are both ruled out.
    std::swprintf(address, 64, L"%p", static_cast<void*>(static_cast<GvBrowserServices*>(player.get())));
    EXPECT_NE(first, address);
    wchar_t node[64];
    std::swprintf(node, 64, L"%p", static_cast<void*>(player.get()));
    EXPECT_NE(first, node);
}

}  // namespace

// Anti-aliasing levels come from the Direct3D 9 device's list; other devices answer null and 0.
TEST_F(BrowserViewWorld, AntialiasingLevelsAndResetFollowTheDeviceList)
{
    // The same statements run twice, first without a Direct3D 9 device and then with one. They
    // flatten the nested name and value objects into one text and append the results of three set
    // calls, of which only the first is valid.
    const std::string statements =
        "var s = Browser.getAntialiasingQualityLevels();"
        " r = (s == null) ? 'null' : s.name + ':' + s.value.length + ':' + s.value[0].name + '/' +"
        " s.value[0].value.length + ':' + s.value[1].name + ':' + s.value[2].name + '/' + s.value[2].value[1];"
        " r += ',' + Browser.setAntialiasingQualityLevel(0, '4 SAMPLES') + ',' +"
        " Browser.setAntialiasingQualityLevel(2, '4 SAMPLES') + ',' + Browser.setAntialiasingQualityLevel(-1);";
    ASSERT_TRUE(run(statements));
    EXPECT_EQ(r(), L"null,0,0,0");

    D3D9Description description;
    // Each pair is a sample type and its number of quality levels. Type 4 with two levels gives
    // the entry 4 SAMPLES, whose second value prints as 1.
    description.multisample = {{0, 1}, {2, 1}, {4, 2}};
    // The scope has to be in place before createDevice(), so that the calls made on the device are
    // recorded in its log.
    D3D9RecordingScope scope(description);
    GDeviceDescription device;
    device.kind = GPlayer::kDeviceDirect3D9;
    const RECT size{0, 0, 64, 48};
    ASSERT_EQ(player->createDevice(device, &size), 0);
    // Drops the creation done by createDevice() itself, so that the count below sees only what the
    // script caused.
    scope.log().clear();
    ASSERT_TRUE(run(statements));
    EXPECT_EQ(r(), L"Antialising:3:NONE/0:2 SAMPLES:4 SAMPLES/1,1,0,0");
    // One reset, with type 4 and quality 0.
    const auto creations = scope.log().callsNamed("CreateDeviceEx");
    // Three set calls but one creation: the two that returned 0 did not touch the device.
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_NE(creations[0].arguments.find("MultiSampleType=4, MultiSampleQuality=0"), std::string::npos);
}
