/*
 * Loads small VRML worlds, sends an event to a Script and checks what its vrmlscript code did to
 * the nodes it holds in SFNode variables. Results come back by two paths: field values read as
 * text by DEF name, and messages gathered by the reporter, where refused operations show up. A
 * world has to be loaded before an event can be sent, and values are read after the send. The last
 * test also builds the Browser wrapper by hand and asks it directly for its browser and node.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/WorldPlayer.h"
#include "script/VsContext.h"
#include "script/VsSFNode.h"
#include "script/VsValue.h"
#include "vrml/GvNodeFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptWorld;

class NodeWrapperWorld : public ScriptWorld {
protected:
    GvNode* named(const wchar_t* name) { return player->getScene()->getNameSpace()->findNodeByText(name); }

    // Takes a fragment of a message, so the tests can leave out the location text that follows the
    // final "in ".
    bool anyError(const std::wstring& part) { return anyText(reporter.texts(Level::Error), part); }
};

TEST_F(NodeWrapperWorld, MembersSendIntoAndReadFromTheWrappedNode)
{
    // T, M and Follower are defined ahead of S because USE needs an earlier DEF. The numbers are
    // picked to be traceable: seen becomes 0.25 + 1 = 1.25, and Follower can get 1 2 3 through the
    // ROUTE alone, since the script never names it.
    ASSERT_TRUE(load(R"(
DEF T Transform {}
DEF Follower Transform {}
DEF M Material { transparency 0.25 }
DEF S Script {
  eventIn SFFloat go
  field SFNode t USE T
  field SFNode m USE M
  field SFNode empty NULL
  field SFFloat seen 0
  field SFString text ""
  field SFString type ""
  url "vrmlscript: function go(v) {
    t.set_translation = '1 2 3';
    seen = m.transparency + 1;
    text = t.translation.toString();
    type = t.children.getType();
    t.translation = new SFRotation();
    t.nothing = 1;
    t.missing;
    empty.translation = '4 4 4';
  }"
}
ROUTE T.translation_changed TO Follower.set_translation
)"));
    send(L"S", L"go", L"1");
    // The event went on along the node's route.
    EXPECT_EQ(out(L"Follower", L"translation"), L"1 2 3");
    // A number read from the node is a number, not a wrapper.
    EXPECT_EQ(out(L"S", L"seen"), L"1.25");
    // Member references stand for the node's own field.
    EXPECT_EQ(out(L"S", L"text"), L"1 2 3");
    // The type is that of the member children, not SFNode, the type of the variable it was reached
    // through.
    EXPECT_EQ(out(L"S", L"type"), L"MFNode");
    // The later assignment of an SFRotation is refused and leaves the earlier value in place.
    EXPECT_EQ(out(L"T", L"translation"), L"1 2 3");
    EXPECT_TRUE(anyError(L"type mismatch for member translation in "));
    // An assignment looks for an eventIn and a read looks for an eventOut, so the same kind of
    // unknown name gives two different messages.
    EXPECT_TRUE(anyError(L"Node Transform has no eventIn nothing in "));
    EXPECT_TRUE(anyError(L"Node Transform has no eventOut missing in "));
    // A member of a NULL node is neither sent nor reported.
    EXPECT_FALSE(anyError(L"4 4 4"));
    // One error each for the rotation, nothing and missing. The exact count proves that the
    // assignment through the NULL node added none.
    EXPECT_EQ(reporter.texts(Level::Error).size(), 3u) << reporter.all();
}

TEST_F(NodeWrapperWorld, NodeAssignmentAndTheConstructor)
{
    // cleared and refused start out holding M, so a NULL found afterwards must come from the
    // assignment.
    ASSERT_TRUE(load(R"(
DEF M Material { transparency 0.5 }
DEF S Script {
  eventIn SFFloat go
  field SFNode cleared USE M
  field SFNode refused USE M
  field SFNode made NULL
  field SFNode two NULL
  field SFInt32 same 0
  url "vrmlscript: function go(v) {
    cleared = null;
    refused = 0;
    made = new SFNode('Transform { translation 4 5 6 }');
    two = new SFNode('Group {}', 1);
    same = (new SFNode(made) == made);
  }"
}
)"));
    send(L"S", L"go", L"1");
    EXPECT_EQ(out(L"S", L"cleared"), L"NULL");
    // The number 0 is not taken for null: it is reported as a mismatch, and yet the variable loses
    // M and ends as NULL.
    EXPECT_EQ(out(L"S", L"refused"), L"NULL");
    EXPECT_TRUE(anyError(L"script error: SFNode Variable Assigment, type mismatch in "));
    EXPECT_TRUE(anyError(L"bad SFNode constructor in "));
    // two was NULL from the start, so this value alone would not reveal the failed constructor
    // with its extra argument; the message checked above does.
    EXPECT_EQ(out(L"S", L"two"), L"NULL");
    // Wrapping made a second time gives a wrapper of the same node, and the two compare equal; the
    // true result is stored in the SFInt32 as 1.
    EXPECT_EQ(out(L"S", L"same"), L"1");

    const auto* made = rtCast<GvSFNode>(script(L"S").getFieldByName(L"made"));
    ASSERT_NE(made, nullptr);
    GvNode* node = made->getValue();
    ASSERT_NE(node, nullptr);
    GString translation;
    ASSERT_NE(node->getFieldByName(L"translation"), nullptr);
    node->getFieldByName(L"translation")->toText(translation);
    EXPECT_EQ(std::wstring(translation.text()), L"4 5 6");
    // The node was read inside the Script, which holds it once: as the container of the field it went to.
    EXPECT_EQ(node->getParents().size(), 1u);
    EXPECT_EQ(node->getBrowser(), player.get());
}

TEST_F(NodeWrapperWorld, ExecCallsTheFunctionsOfAnotherScript)
{
    // go(3) in A calls f in B, which stores 3 in its own field got and returns 3 * 2 = 6 for
    // answer.
    ASSERT_TRUE(load(R"(
DEF B Script {
  field SFFloat got 0
  url "vrmlscript: function f(v) { got = v; return v * 2; }"
}
DEF A Script {
  eventIn SFFloat go
  field SFNode other USE B
  field SFFloat answer 0
  url "vrmlscript: function go(v) { answer = other.exec.f(v); var e = other.exec; }"
}
)"));
    send(L"A", L"go", L"3");
    EXPECT_EQ(out(L"B", L"got"), L"3");
    EXPECT_EQ(out(L"A", L"answer"), L"6");
    // Read on its own, exec is no eventOut of the Script.
    EXPECT_TRUE(anyError(L"Node Script has no eventOut exec in "));
}

TEST_F(NodeWrapperWorld, TheBrowserVariableAnswersWhileTheScriptRuns)
{
    // The first name is unknown to Browser, the second is known but has no implementation, and the
    // two cases have separate messages.
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  url "vrmlscript: function go(v) { Browser.noSuchMethod(); Browser.equals(); }"
}
)"));
    send(L"S", L"go", L"1");
    EXPECT_TRUE(anyError(L"script error: Bad Browser method call noSuchMethod in function go("));
    EXPECT_TRUE(anyError(L"script error: Browser method equals is not implemented in function go("));

    GvScript& node = script(L"S");
    // The reference keeps the wrapper alive; the plain pointer below is valid as long as this
    // variable is.
    VsExprRef browser(VsSFNode::createBrowser());
    auto* wrapper = static_cast<VsSFNode*>(browser.get());
    VsContext context(node.host());
    EXPECT_EQ(wrapper->browser(context), player.get());
    EXPECT_EQ(wrapper->node(context), nullptr);
    // Wrapper and context both stay as they were, yet the answer turns to null after the unload,
    // so the browser is looked up at the time of the call.
    node.unload();
    EXPECT_EQ(wrapper->browser(context), nullptr);
}

}  // namespace
