/*
 * Exercises the Browser object that scripts call, mostly through whole worlds: a test loads a
 * world from text, sends an event to a Script, and reads back the fields in which the Script
 * stored its results. The reporter collects errors and warnings, so a refused call can be told
 * from one that had nothing to answer. Effects on the world, such as routes, queued updates, a new
 * world or a pending link, are checked through the player after the event has ended. One test
 * builds its player and program by hand to cover a browser without a world.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "core/GPlayerHandle.h"
#include "core/GWorldServices.h"
#include "support/WorldPlayer.h"
#include "script/VsSFNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvUpdateCommand.h"

namespace {

using testsupport::Level;
using testsupport::ScriptWorld;

// Adds lookups by name and searches in the reported messages. The scene is asked for again at each
// lookup, so after a change of world the new one is searched. An unknown name gives null, which
// tests use to show that a name is gone.
class BrowserWorld : public ScriptWorld {
protected:
    GvNode* named(const wchar_t* name) { return player->getScene()->getNameSpace()->findNodeByText(name); }
    bool anyError(const std::wstring& part) { return anyText(reporter.texts(Level::Error), part); }
    bool anyWarning(const std::wstring& part) { return anyText(reporter.texts(Level::Warning), part); }
    size_t errorCount() { return reporter.texts(Level::Error).size(); }

    // The nodes of a Script's MFNode field.
    const GvMFNode& nodes(const wchar_t* scriptName, const wchar_t* field)
    {
        const auto* list = rtCast<GvMFNode>(script(scriptName).getFieldByName(field));
        EXPECT_NE(list, nullptr);
        return *list;
    }
};

TEST_F(BrowserWorld, TheDispatchReportsUnknownUnimplementedAndWrongCalls)
{
    // Each case stores the text of its result, so that "undefined" shows that nothing was answered.
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  field MFString results []
  url "vrmlscript: function go(v) {
    results[0] = '' + Browser.GetName();
    results[1] = '' + Browser.equals(Browser);
    results[2] = '' + Browser.computeRayHit(new SFVec3f(0, 0, 5), new SFVec3f(0, 0, 0), null, 2);
    results[3] = '' + Browser.computeRayHit(1, new SFVec3f(0, 0, 0));
    results[4] = '' + Browser.world2cam(new SFVec3f(1, 2, 3), 1);
    results[5] = '' + Browser.deleteRoute(1, 2, 3);
  }"
}
)"));
    send(L"S", L"go", L"1");
    // GetName differs from getName just in the case of its first letter, and equals is a known
    // name without an implementation. Neither may stop the script: the function has to go on and
    // fill the remaining results.
    EXPECT_EQ(out(L"S", L"results"),
              L"[undefined, undefined, undefined, undefined, undefined, undefined]")
        << reporter.all();
    EXPECT_TRUE(anyError(L"script error: Bad Browser method call GetName in function go("));
    EXPECT_TRUE(anyError(L"script error: Browser method equals is not implemented in function go("));
    EXPECT_TRUE(anyError(L"SFVec3f expected"));
    // The message about the number of parameters also covers arguments that do not fit. world2cam
    // has one too many and deleteRoute three instead of four, but computeRayHit is refused once
    // for mode 2 and once for a number in place of a point.
    for (const wchar_t* method : {L"computeRayHit", L"world2cam", L"deleteRoute"})
        EXPECT_TRUE(anyError(std::wstring(L"script error: Browser method ") + method +
                             L" was called with wrong number of parameters in function go("))
            << method;
    // computeRayHit twice, world2cam and deleteRoute, plus the conversion message and the two above.
    EXPECT_EQ(errorCount(), 7u) << reporter.all();
}

TEST_F(BrowserWorld, PointTransformsUseTheLastFrameMatrices)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  field MFString results []
  url "vrmlscript: function go(v) {
    var p = new SFVec3f(1, 2, 3);
    results[0] = Browser.world2cam(p).toString();
    results[1] = Browser.cam2world(p).toString();
    results[2] = Browser.screen2world(p).toString();
    results[3] = Browser.world2screen(p).toString();
  }"
}
)"));
    send(L"S", L"go", L"1");
    // Identity matrices before any frame: only world2cam turns x and y round.
    EXPECT_EQ(out(L"S", L"results"), L"[-1 -2 3, 1 2 3, 1 2 3, 1 2 3]") << reporter.all();
    EXPECT_EQ(errorCount(), 0u) << reporter.all();
}

TEST_F(BrowserWorld, TheBrowserNodeAndTheWorldAnswer)
{
    ASSERT_TRUE(load(R"(
DEF T Transform {}
DEF S Script {
  eventIn SFFloat go
  field MFString results []
  field SFNode world NULL
  field SFNode self NULL
  url "vrmlscript: function go(v) {
    results[0] = Browser.getName();
    results[1] = Browser.getVersion();
    results[2] = Browser.getNode('T').getType();
    results[3] = '' + Browser.getNode('Nothing');
    results[4] = Browser.setNodeName(Browser.getNode('T'), 'Renamed');
    results[5] = '' + Browser.addNode(new SFNode('Group {}'));
    results[6] = '' + Browser.removeNode(new SFNode('Group {}'));
    results[7] = '' + Browser.setNodeName(1, 'x');
    world = Browser.getWorld();
    self = Browser.getScript();
  }"
}
)"));
    send(L"S", L"go", L"1");
    // The Group given to removeNode is a new one that was never put into the world, so the answer
    // is 0, while addNode answers 1. The last call passes a number where a node is expected and
    // gets undefined.
    EXPECT_EQ(out(L"S", L"results"),
              L"[MervikKT3D, 8.300, Transform, null, Renamed, 1, 0, undefined]")
        << reporter.all();
    // Both names are looked up, because a rename that merely added a second name would still find
    // the node as T.
    EXPECT_NE(named(L"Renamed"), nullptr);
    EXPECT_EQ(named(L"T"), nullptr);
    const auto* world = rtCast<GvSFNode>(script(L"S").getFieldByName(L"world"));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->getValue(), player->getScene());
    const auto* self = rtCast<GvSFNode>(script(L"S").getFieldByName(L"self"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->getValue(), &script(L"S"));
    // T, S and the Group added by addNode make 3; the failed removeNode must leave this count
    // alone.
    EXPECT_EQ(player->getScene()->children.getCount(), 3);
    // The Script holding itself and its world would keep both alive.
    const_cast<GvSFNode*>(world)->setValue(nullptr);
    const_cast<GvSFNode*>(self)->setValue(nullptr);
}

TEST(BrowserWithoutWorld, SceneNodeMethodsCountAsWrongCalls)
{
    // A Script of a browser that has loaded no world.
    testsupport::ScriptFixture fixture(L"");
    GPlayerHandle player = GPlayer::create();
    player->setReporter(&fixture.reporter);
    fixture.host.browser = player.get();
    VsProgram program(nullptr);
    program.setReporter(&fixture.reporter);
    // Browser is added before compile so that the name used in f has a variable to refer to.
    program.addVariable(L"Browser", VsSFNode::createBrowser());
    const std::wstring source = L"function f() { return '' + Browser.getNode('T'); }";
    ASSERT_TRUE(program.compile(source.c_str(), static_cast<int32_t>(source.size()), nullptr));
    fixture.host.program = &program;
    VsContext context(&fixture.host);
    VsExprRef call(new VsFunctionCall(program.findFunction(L"f"), nullptr));
    VsValue result;
    static_cast<VsFunctionCall*>(call.get())->call(result, context, &fixture.host);
    // The host goes back to the fixture's own program, because the local one is destroyed before
    // the fixture and would leave the host with a dangling pointer.
    fixture.host.program = &fixture.program;
    // The script itself turns the answer into text, so this result also shows that f ran to its
    // end after the refused call.
    EXPECT_EQ(testsupport::textOf(result), L"undefined");
    bool reported = false;
    for (const std::wstring& error : fixture.errors())
        reported = reported || error.find(L"Browser method getNode was called with wrong number of parameters") !=
                                   std::wstring::npos;
    EXPECT_TRUE(reported) << fixture.reporter.all();
    player->shutdown();
}

TEST_F(BrowserWorld, NodesFromTextAreRegisteredWithTheBrowser)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  field MFNode made []
  field MFNode own []
  field MFNode many []
  field MFNode x3d []
  field MFString results []
  url "vrmlscript: function go(v) {
    made = Browser.createVrmlFromString('DEF Made Transform { translation 1 2 3 }');
    many = Browser.createVrmlFromString('Group {} Transform {} Shape {}');
    x3d = Browser.createX3DFromString('<X3D><Scene><Group/><Transform/></Scene></X3D>');
    own = Browser.createVrmlFromString('[517kzwq]', 'DEF Inner Group {}');
    results[0] = '' + Browser.createVrmlFromString('Transform {');
    results[1] = '' + Browser.addVrmlFromString('DEF Added Group {}');
    results[2] = '' + Browser.createVrmlFromString('[517kzwq]');
  }"
}
)"));
    send(L"S", L"go", L"1");
    const GvMFNode& made = nodes(L"S", L"made");
    ASSERT_EQ(made.getCount(), 1);
    ASSERT_NE(made.get1Value(0), nullptr);
    EXPECT_STREQ(made.get1Value(0)->typeName(), L"Transform");
    // The script does not add Made to the world, so the node must get its browser when the text is
    // parsed and not by joining the scene.
    EXPECT_EQ(made.get1Value(0)->getBrowser(), player.get());
    // Every root node of the text comes back, in order, from either encoding.
    const struct {
        const wchar_t* field;
        std::vector<std::wstring> types;
    } lists[] = {{L"many", {L"Group", L"Transform", L"Shape"}}, {L"x3d", {L"Group", L"Transform"}}};
    for (const auto& list : lists) {
        const GvMFNode& roots = nodes(L"S", list.field);
        // The count is asserted first because the loop below runs to the field's count and uses
        // the same index for types; a longer field would read past the vector's end.
        ASSERT_EQ(roots.getCount(), static_cast<int32_t>(list.types.size())) << list.field;
        for (int32_t i = 0; i < roots.getCount(); ++i) {
            ASSERT_NE(roots.get1Value(i), nullptr);
            EXPECT_EQ(std::wstring(roots.get1Value(i)->typeName()), list.types[static_cast<size_t>(i)]);
        }
    }
    const GvMFNode& own = nodes(L"S", L"own");
    ASSERT_EQ(own.getCount(), 1);
    EXPECT_STREQ(own.get1Value(0)->typeName(), L"Group");
    // Parsed in a scene of its own: the world does not know its name; added text goes to the world root.
    EXPECT_EQ(named(L"Inner"), nullptr);
    EXPECT_NE(named(L"Added"), nullptr);
    // The marker alone is plain (bad) text for the world's scene.
    EXPECT_EQ(out(L"S", L"results"), L"[null, 1, null]") << reporter.all();
    // The Browser's own warnings stay silent unless the reporter echoes errors as status.
    EXPECT_FALSE(anyWarning(L"Browser.createVrmlFromString("));
    // The second event repeats the same failing calls with echoing on, so the setting alone
    // accounts for the warning. This comes last because go runs again as a whole and overwrites
    // the fields checked above.
    reporter.setEchoErrorsAsStatus(true);
    send(L"S", L"go", L"2");
    EXPECT_TRUE(anyWarning(L"Browser.createVrmlFromString(Transform {) failed "));
}

// computeCollision tests the moving node's geometry, placed by a path or nothing, against the obstacle
// (the world without one); a path to an obstacle that is no geometry node leaves the obstacle out.
TEST_F(BrowserWorld, ComputeCollisionTestsTwoPlacedNodes)
{
    ASSERT_TRUE(load(R"(
DEF A Shape { geometry Box { } }
DEF F Transform { translation 5 0 0 children DEF C Shape { geometry Box { } } }
DEF E Group { }
DEF S Script {
  eventIn SFFloat go
  field SFNode a USE A
  field SFNode c USE C
  field SFNode e USE E
  field MFString results []
  url "vrmlscript:
  function hit(x) { return x == null ? 'none' : 'hit'; }
  function go(v) {
    results[0] = hit(Browser.computeCollision(a));
    results[1] = hit(Browser.computeCollision(a, Browser.findNode(a), c));
    results[2] = hit(Browser.computeCollision(a, Browser.findNode(a), c, Browser.findNode(c)));
    results[3] = hit(Browser.computeCollision(a, 5, c));
    results[4] = hit(Browser.computeCollision(e, Browser.findNode(e), a));
    results[5] = hit(Browser.computeCollision(a, Browser.findNode(c), c, Browser.findNode(c)));
  }"
}
)"));
    // A default Box is 2 units wide, so A spans -1 to 1 in x. C spans the same range when taken
    // alone, and 4 to 6 when its Transform is applied. Whether a path is given for C therefore
    // decides between touching and standing apart.
    send(L"S", L"go", L"1");
    // The first call has no obstacle and tests against the world, where A's own box already lies.
    // The second leaves C at the origin and hits; the third places it at 5 and misses. The fourth
    // passes a number instead of a path and the fifth moves a Group without geometry, and both
    // give null. In the last, A is placed by C's path, so both boxes lie at 5 and meet.
    EXPECT_EQ(out(L"S", L"results"), L"[hit, hit, none, none, none, hit]") << reporter.all();
}

TEST_F(BrowserWorld, TextForASceneOfItsOwnResolvesPrototypesOfTheScopeTheScriptWasReadIn)
{
    // The internal scene knows no prototypes of its own: Outer comes from the world the Script was read in.
    // The Script is named in that scope and the scope is held by it: nothing may leak.
    ASSERT_TRUE(load(R"(
PROTO Outer [] { Group {} }
DEF S Script {
  eventIn SFFloat go
  field MFString results []
  url "vrmlscript: function go(v) {
    var made = Browser.createVrmlFromString('[517kzwq]', 'Outer {}');
    results = new MFString('' + made.length, made[0].getType());
  }"
}
)"));
    send(L"S", L"go", L"1");
    // getType answers with the name of the prototype and not with the Group in its body, so Outer
    // shows that the declaration was found.
    EXPECT_EQ(out(L"S", L"results"), L"[1, Outer]") << reporter.all();
    // Unloading lets the scope go.
    GvScript& node = script(L"S");
    // Checked before unload because the null after it means something only if the scope was held
    // until then.
    EXPECT_NE(node.nameSpace(), nullptr);
    node.unload();
    EXPECT_EQ(node.nameSpace(), nullptr);
}

TEST_F(BrowserWorld, AScriptInAPrototypeBodyCreatesPrototypesDeclaredInThatBody)
{
    // Each instance's copy of the Script makes an Inner into its own copy of the Group.
    ASSERT_TRUE(load(R"(
PROTO Maker [ eventIn SFBool go eventOut MFString made ] {
  PROTO Inner [] { Transform {} }
  DEF G Group {}
  DEF S Script {
    directOutput TRUE
    field SFNode group USE G
    eventIn SFBool go IS go
    eventOut MFString made IS made
    url "vrmlscript: function go(v) {
      var nodes = Browser.createVrmlFromString('Inner { }');
      group.addChildren = nodes;
      made = new MFString('' + nodes.length, nodes[0].getType(), '' + group.children.length);
    }"
  }
}
DEF P1 Maker {}
DEF P2 Maker {}
)"));
    for (const wchar_t* instance : {L"P1", L"P2"}) {
        // The function reads children.length right after it writes addChildren, so the new node
        // has to arrive within the same call and not after the event.
        send(instance, L"go", L"TRUE");
        // The last entry must be 1 for both instances. If they shared one Group, P2 would find the
        // node added by P1 and read 2.
        EXPECT_EQ(out(instance, L"made"), L"[1, Inner, 1]") << reporter.all();
    }
    EXPECT_EQ(errorCount(), 0u) << reporter.all();
}

TEST_F(BrowserWorld, RoutesAddedAndDeletedByScriptsCarryEventsAndStop)
{
    ASSERT_TRUE(load(R"(
DEF A Transform {}
DEF B Transform {}
DEF C Transform {}
DEF S Script {
  eventIn SFFloat link
  eventIn SFFloat unlink
  eventIn SFFloat logo
  field SFNode a USE A
  field SFNode b USE B
  field SFNode c USE C
  url "vrmlscript:
    function link(v) { Browser.addRoute(a, 'translation_changed', b, 'set_translation'); }
    function unlink(v) { Browser.deleteRoute(a, 'translation_changed', b, 'set_translation'); }
    function logo(v) { Browser.addRoute_in_logoScene(a, 'translation_changed', c, 'set_translation'); }"
}
)"));
    send(L"S", L"link", L"1");
    send(L"A", L"set_translation", L"1 2 3");
    EXPECT_EQ(out(L"B", L"translation"), L"1 2 3");
    send(L"S", L"unlink", L"1");
    // A new value is sent after each change of routes. B still reading 1 2 3 proves that the route
    // is gone, since a route left in place would have carried 4 5 6.
    send(L"A", L"set_translation", L"4 5 6");
    EXPECT_EQ(out(L"B", L"translation"), L"1 2 3");
    // The logo-scene route lands in the world scene, the only scene the browser has.
    send(L"S", L"logo", L"1");
    send(L"A", L"set_translation", L"7 8 9");
    EXPECT_EQ(out(L"C", L"translation"), L"7 8 9");
    EXPECT_EQ(errorCount(), 0u) << reporter.all();
}

TEST_F(BrowserWorld, ReplaceWorldWaitsForThePendingChangeStep)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  url "vrmlscript: function go(v) { Browser.replaceWorld(Browser.createVrmlFromString('DEF Next Group {}')); }"
}
)"));
    GvScene* before = player->getScene();
    send(L"S", L"go", L"1");
    // The calling Script is part of the old world and its function was running when it asked, so
    // replaceWorld may only note the wish during the event.
    EXPECT_EQ(player->getScene(), before);
    EXPECT_TRUE(player->worldServices().processPendingWorldChanges());
    // The old pointer is compared and not followed, as the scene behind it may be gone by now.
    ASSERT_NE(player->getScene(), before);
    EXPECT_NE(named(L"Next"), nullptr);
}

TEST_F(BrowserWorld, FindNodeAndTheLastHit)
{
    ASSERT_TRUE(load(R"(
DEF G Group { children DEF T Transform {} }
DEF S Script {
  eventIn SFFloat go
  field SFNode t USE T
  field SFNode hit NULL
  field MFString results []
  url "vrmlscript: function go(v) {
    results[0] = '' + Browser.findNode(t).length;
    results[1] = '' + Browser.findNode(new SFNode('Group {}'));
    results[2] = '' + Browser.findNode(null);
    var h = Browser.getLastHit();
    results[3] = '' + h;
    hit = h;
  }"
}
)"));
    send(L"S", L"go", L"1");
    // The path to T has three entries, which fits the scene, G and T. A Group outside the world
    // and a null both give null. getLastHit without a hit answers differently: its value prints as
    // NULL and can be assigned to an SFNode field.
    EXPECT_EQ(out(L"S", L"results"), L"[3, null, null, NULL]") << reporter.all();
    EXPECT_TRUE(anyWarning(L"Browser.findNode(): node undefined."));
    EXPECT_EQ(out(L"S", L"hit"), L"NULL");
}

TEST_F(BrowserWorld, AddFieldReplaceQueuesAnUpdateOfTheWorld)
{
    ASSERT_TRUE(load(R"(
DEF T Transform {}
DEF S Script {
  eventIn SFFloat go
  field SFNode t USE T
  field MFString results []
  url "vrmlscript: function go(v) {
    results[0] = Browser.addFieldReplace(2, t, 'translation', new SFVec3f(1, 2, 3)).getType();
    results[1] = '' + Browser.addFieldReplace(2, t, 'nope', 1);
    results[2] = '' + Browser.addFieldReplace(2, t, 'translation', new SFRotation());
    results[3] = '' + Browser.addFieldReplace(2, 5, 'translation', 1);
    results[4] = Browser.addFieldReplace(3, t, 'translation', '0 0 0', '4 4 4', 2).getType();
    results[5] = '' + Browser.unloadTextures(1);
  }"
}
)"));
    send(L"S", L"go", L"1");
    // The first and fifth calls give a command. The three between them fail for different reasons:
    // a field that Transform does not have, a rotation for a vector field, and a number in place
    // of the node. Each has its own message below.
    EXPECT_EQ(out(L"S", L"results"), L"[UpdateCommand, undefined, undefined, undefined, UpdateCommand, 0]")
        << reporter.all();
    EXPECT_TRUE(anyError(L"Node Transform has no eventIn nope in "));
    EXPECT_TRUE(anyError(L"type mismatch for member translation in "));
    EXPECT_TRUE(anyError(L"SFNode expected"));
    const GvMFNode& updates = player->getScene()->updates;
    // Two of the five addFieldReplace calls succeeded, so a refused call must leave nothing in the
    // list. The commands stand in the order of the calls: index 0 is the plain replacement, index
    // 1 the one with two values.
    ASSERT_EQ(updates.getCount(), 2);
    const auto* command = rtCast<GvUpdateCommand>(updates.get1Value(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->node.getValue(), named(L"T"));
    ASSERT_NE(command->value, nullptr);
    GString text;
    command->value->toText(text);
    EXPECT_EQ(std::wstring(text.text()), L"1 2 3");
    // With a second value of the field's type the command interpolates over the given seconds.
    const auto* blend = rtCast<GvUpdateCommand>(updates.get1Value(1));
    ASSERT_NE(blend, nullptr);
    // The two values were passed as strings, '0 0 0' and '4 4 4', and are turned into values of
    // the field's type. The last argument, 2, becomes the duration.
    EXPECT_EQ(blend->command, GvUpdateCommand::kInterpolate);
    EXPECT_EQ(blend->duration, 2.0);
    ASSERT_NE(blend->endValue, nullptr);
    blend->endValue->toText(text);
    EXPECT_EQ(std::wstring(text.text()), L"4 4 4");
}

}  // namespace

namespace {

TEST_F(BrowserWorld, RayHitsByModeAndPicksWithoutAView)
{
    ASSERT_TRUE(load(R"(
DEF Front Transform { translation 0 0 1 children Shape { geometry Box { size 1 1 1 } } }
DEF Back Transform { translation 0 0 -3 children Shape { geometry Box { size 1 1 1 } } }
DEF S Script {
  eventIn SFFloat go
  field MFString results []
  url "vrmlscript: function go(v) {
    var from = new SFVec3f(0, 0, 10);
    var through = new SFVec3f(0, 0, 0);
    results[0] = Browser.computeRayHit(from, through).getType();
    results[1] = '' + Browser.computeRayHit(from, through, null, 1).length;
    results[2] = '' + Browser.computeRayHit(new SFVec3f(50, 0, 10), new SFVec3f(50, 0, 0));
    results[3] = '' + Browser.rectangleSelect(1, new SFVec2f(1, 1));
    results[4] = '' + Browser.computeCollision(null);
  }"
}
)"));
    send(L"S", L"go", L"1");
    // The ray runs along the z axis from 10 towards 0. Front's box lies between 0.5 and 1.5 and
    // Back's between -3.5 and -2.5, so Back is beyond the second point. It is still counted in the
    // 2 hits of mode 1: the second point gives the direction and does not end the ray. At x = 50
    // the ray meets neither box.
    EXPECT_EQ(out(L"S", L"results"), L"[RayHitInfo, 2, null, null, null]") << reporter.all();
    // Only the corner that did not convert is reported.
    EXPECT_TRUE(anyError(L"SFVec2f expected"));
    // rectangleSelect with a bad corner and computeCollision with a null node answer null without
    // counting as wrong calls, unlike computeRayHit when it gets a number for a point.
    EXPECT_FALSE(anyError(L"wrong number of parameters")) << reporter.all();
}

TEST_F(BrowserWorld, UrlsLinksAndTheSceneInformation)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat empty
  eventIn SFFloat link
  field MFString results []
  url "vrmlscript:
    function empty(v) {
      results[0] = '' + Browser.loadURL(new MFString());
      results[1] = Browser.getWorldURL();
      results[2] = Browser.getNavigator().getType();
      results[3] = '' + Browser.updateSceneInfo();
      results[4] = '' + Browser.prefetch(new MFNode(), 1, 1);
    }
    function link(v) { Browser.loadURL(new MFString('next.wrl'), new MFString('a=b')); }"
}
)", L"/worlds/first.wrl"));
    send(L"S", L"empty", L"1");
    EXPECT_EQ(out(L"S", L"results"), L"[undefined, , Navigator, undefined, -1]") << reporter.all();
    // An empty list of URLs must leave no link behind. Otherwise the check after the next event
    // could pass without link having done anything.
    EXPECT_FALSE(player->worldServices().isLinkPending());
    send(L"S", L"link", L"1");
    // Asserted, not just expected, because the lines below read element 0 of the pending lists.
    ASSERT_TRUE(player->worldServices().isLinkPending());
    // The URL is still the relative text that the script passed: at this stage it has not been
    // joined with the address of the world.
    EXPECT_EQ(std::wstring(player->worldServices().pendingLinkUrls()[0].text()), L"next.wrl");
    EXPECT_EQ(std::wstring(player->worldServices().pendingLinkParams()[0].text()), L"a=b");
}

}  // namespace
