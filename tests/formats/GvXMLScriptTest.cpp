// Scripts read from the XML encoding: declared fields, node defaults and a CDATA source compiled at the
// element's end.

#include <gtest/gtest.h>

#include <string>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerNodeEvents.h"
#include "core/GWorldClock.h"
#include "formats/GSceneFormats.h"
#include "formats/GvXMLSAXParser.h"
#include "nodes/grouping/GvTransform.h"
#include "script/GvScript.h"
#include "support/RecordingReporter.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// Each test wraps a fragment in a minimal X3D document, reads it into the scene the fixture holds,
// then looks up the Script by its DEF name and inspects its interface table, field values or
// source. The first test goes further and hands the scene to the player, so that an event runs the
// compiled script. The log and the scene handle are shared by all steps of a test, so a test that
// reads several documents puts a new scene in place before each read.
class GvXMLScriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The factory pointer is global and outlives a single test, so the factories are made only
        // while it is still null.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        player->setReporter(&log);
        scene_.set(new GvScene);
    }

    void TearDown() override { player->shutdown(); }

    // The cast is unchecked and holds because scene_ is only ever given a GvScene. Fetch the
    // reference again after scene_ is replaced.
    GvScene& scene() { return static_cast<GvScene&>(*scene_); }

    // The body must be bare scene content, since the XML declaration, the X3D root and the Scene
    // element are added here. The tests take a result of 0 as success.
    int32_t read(const std::string& body)
    {
        const std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Immersive' version='3.2'><Scene>" +
                                 body + "</Scene></X3D>";
        return createX3DFromString(text.c_str(), -1, &log, &scene(), nullptr);
    }

    // The cast yields null when the named node is of another type, so callers assert the result
    // before using it.
    GvScript* script(const wchar_t* name)
    {
        return rtCast<GvScript>(scene().getNameSpace()->findNodeByText(name));
    }

    // Declared before the player, which keeps a pointer to it: members are destroyed in reverse
    // order, so the log outlives the player.
    RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
    GvNodeHandle scene_;
};

}  // namespace

TEST_F(GvXMLScriptTest, DeclaredFieldsAndACdataSourceCompileByTheReadsEndAndRunOnAnEvent)
{
    ASSERT_EQ(read(R"(<Script DEF='S'>
  <field name='set_x' type='SFFloat' accessType='inputOnly'/>
  <field name='y' type='SFFloat' accessType='outputOnly'/>
  <field name='base' type='SFFloat' accessType='initializeOnly' value='10'/>
  <field name='label' type='MFString' accessType='inputOutput' value='"a" "b"'/>
<![CDATA[ecmascript:
function set_x(v, t) { y = v * 2 + base; }
]]></Script>)"),
              0);
    EXPECT_TRUE(log.texts(Level::Error).empty());
    GvScript* node = script(L"S");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->state(), VsScriptState::Compiled);

    GvFieldTable* table = node->getInterfaceTable();
    // The table also counts the fields every Script has, so the four declarations are measured on
    // top of that fixed number.
    ASSERT_EQ(table->getNumFields(), GvScript::kFixedFieldCount + 4);
    // The XML access types map to the older event and field kinds: inputOnly to eventIn,
    // outputOnly to eventOut, initializeOnly to field and inputOutput to exposedField.
    const struct {
        const wchar_t* name;
        int32_t kind;
    } declared[] = {{L"set_x", GvFieldEntry::kEventIn},
                    {L"y", GvFieldEntry::kEventOut},
                    {L"base", GvFieldEntry::kField},
                    {L"label", GvFieldEntry::kExposedField}};
    for (const auto& want : declared) {
        const int32_t index = table->indexOf(want.name);
        ASSERT_GE(index, 0) << want.name;
        EXPECT_EQ(table->getEntry(index)->kind, want.kind) << want.name;
    }
    auto* label = rtCast<GvMFString>(node->getFieldByName(L"label"));
    ASSERT_NE(label, nullptr);
    // The inner quotes delimit the strings, so the one attribute value "a" "b" gives two entries.
    EXPECT_EQ(label->getCount(), 2);

    // The player finds S by name in its current world, so the scene has to be installed before the
    // event is sent.
    ASSERT_EQ(player->replaceWorld(&scene(), nullptr, true, true), 0);
    ASSERT_TRUE(player->sendEventByName(L"S", L"set_x", L"1.5"));
    // The output is read only after this pass has processed the event.
    player->worldClock().processEvents();
    GString text;
    ASSERT_TRUE(getNodeEventOutText(*player, L"S", L"y", text));
    // 1.5 * 2 + 10 = 13, which also shows that the default of base reached the running script.
    EXPECT_STREQ(text.text(), L"13");
}

TEST_F(GvXMLScriptTest, NodeChildrenOfAFieldElementBecomeTheInstanceFieldsDefault)
{
    ASSERT_EQ(read(R"(<Script DEF='S'>
  <field name='targets' type='MFNode' accessType='initializeOnly'>
    <Transform DEF='T1'/><Transform DEF='T2'/>
  </field>
  <field name='one' type='SFNode' accessType='inputOutput'><Transform DEF='T3'/></field>
</Script>)"),
              0);
    EXPECT_TRUE(log.texts(Level::Error).empty());
    GvScript* node = script(L"S");
    ASSERT_NE(node, nullptr);
    auto* targets = rtCast<GvMFNode>(node->getFieldByName(L"targets"));
    ASSERT_NE(targets, nullptr);
    ASSERT_EQ(targets->getCount(), 2);
    // Comparing node pointers proves that the field holds the very nodes the names refer to, in
    // document order, and not copies.
    EXPECT_EQ(targets->get1Value(0), scene().getNameSpace()->findNodeByText(L"T1"));
    EXPECT_EQ(targets->get1Value(1), scene().getNameSpace()->findNodeByText(L"T2"));
    auto* one = rtCast<GvSFNode>(node->getFieldByName(L"one"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getValue(), scene().getNameSpace()->findNodeByText(L"T3"));
    // The Scene holds none of them: they belong to the field.
    EXPECT_EQ(scene().children.getCount(), 1);
}

TEST_F(GvXMLScriptTest, MetadataChildJoinsTheScript)
{
    // S names the container field and Bare leaves it out; both must end up in the metadata field.
    ASSERT_EQ(read("<Script DEF='S'><MetadataString containerField='metadata' name='about'/></Script>"
                   "<Script DEF='Bare'><MetadataString name='plain'/></Script>"),
              0);
    EXPECT_TRUE(log.texts(Level::Error).empty());
    for (const wchar_t* name : {L"S", L"Bare"}) {
        GvScript* node = script(name);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node->getSFNodeField(L"metadata")->getValue(), nullptr);
    }
}

TEST_F(GvXMLScriptTest, RefusedDeclarationsLeaveTheInterfaceAsItWas)
{
    // The last member is how many declarations survive. With a declared twice, the first stays and
    // the second is refused, giving 1; url clashes with a field the Script already has, giving 0.
    const struct {
        const char* field;
        const wchar_t* message;
        int32_t added;
    } cases[] = {
        {"<field name='url' type='MFString' accessType='inputOutput'/>", L"already defined", 0},
        {"<field name='a' type='SFFloat'/><field name='a' type='SFInt32'/>", L"already defined", 1},
        {"<field name='b' type='SFNoSuchType' accessType='inputOutput'/>", L"Unknown field type", 0},
        {"<field name='c' type='SFFloat' accessType='sideways'/>", L"Unknown event/field type", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Without this, the "already defined" error of the first case would satisfy the second one
        // too.
        log.clear();
        scene_.set(new GvScene);
        read(std::string("<Script DEF='S'>") + c.field + "</Script>");
        bool reported = false;
        // A substring is enough, so the reported text may carry more around the expected words.
        for (const std::wstring& text : log.texts(Level::Error))
            reported = reported || text.find(c.message) != std::wstring::npos;
        EXPECT_TRUE(reported);
        GvScript* node = script(L"S");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getInterfaceTable()->getNumFields(), GvScript::kFixedFieldCount + c.added);
    }
}

TEST_F(GvXMLScriptTest, SourceComesFromCdataSections)
{
    // Plain text is no source. Of two sections parted by a line break the last wins, and a section
    // replaces the url attribute. Sections that touch are joined: "  if (a[b[0]]" and ">1) f();"
    // become one source, with the leading spaces dropped.
    const struct {
        const char* script;
        const wchar_t* url;  // null: none
    } cases[] = {
        {"<Script DEF='S'>ecmascript: function f() {}</Script>", nullptr},
        {"<Script DEF='S'><![CDATA[first]]>\n<![CDATA[second]]></Script>", L"second"},
        {"<Script DEF='S' url='\"given.js\"'><![CDATA[inline]]></Script>", L"inline"},
        // The writer's split of "]]>" inside a source: the sections meet.
        {"<Script DEF='S'><![CDATA[  if (a[b[0]]]]><![CDATA[>1) f();]]></Script>", L"if (a[b[0]]>1) f();"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        scene_.set(new GvScene);
        ASSERT_EQ(read(c.script), 0);
        GvScript* node = script(L"S");
        ASSERT_NE(node, nullptr);
        if (c.url == nullptr) {
            EXPECT_EQ(node->url.getCount(), 0);
            // With no url entry there is nothing to index below.
            continue;
        }
        // Exactly one entry shows that the inline source replaced earlier values instead of being
        // appended to them.
        ASSERT_EQ(node->url.getCount(), 1);
        EXPECT_STREQ(node->url[0].text(), c.url);
    }
}

TEST_F(GvXMLScriptTest, AScriptInAProtoBodyKeepsTheBodyScopeWithoutItsNodes)
{
    // The Script holds itself and the scope: were the scope to hold its named nodes, the sanitizer build's
    // leak check would find the loop at exit.
    ASSERT_EQ(read(R"(<ProtoDeclare name='Node'><ProtoBody>
<Script DEF='S'>
  <field name='self' type='SFNode' accessType='initializeOnly'><Script USE='S'/></field>
<![CDATA[ecmascript: function initialize() {}]]></Script>
</ProtoBody></ProtoDeclare>
<ProtoInstance name='Node'/>)"),
              0);
    const auto* proto = rtCast<GvProto>(scene().getNameSpace()->findProto(GAtom(L"Node"), false));
    ASSERT_NE(proto, nullptr);
    const auto* body = rtCast<GvScript>(proto->body().get1Value(0));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->nameSpace(), nullptr);
    // The body has a scope of its own, so its S does not become a name of the surrounding scene.
    EXPECT_NE(body->nameSpace(), scene().getNameSpace());
    // The scope object is still there, but empty although the body defines S.
    EXPECT_EQ(body->nameSpace()->getNodes().getCount(), 0);
}
