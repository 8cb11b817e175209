/*
 * Checks the methods a script can call on a node held in an SFNode field, together with some C++
 * helpers. Most tests load a small scene, send the event go to the Script S, and let its function
 * join the results with '|' into a log field that the test then takes apart. A method that reports
 * an error does not stop the function, so the errors are read from the reporter afterwards. The
 * last test needs no scene and reads list elements by index directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

#include "support/WorldPlayer.h"
#include "base/GPoint.h"
#include "base/Rotation.h"
#include "script/VsNodeMethods.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptWorld;

class NodeMethodsWorld : public ScriptWorld {
protected:
    // Looks in the name space of the loaded scene, so load has to succeed first.
    GvNode* named(const wchar_t* name) { return player->getScene()->getNameSpace()->findNodeByText(name); }

    bool anyError(const std::wstring& part) { return anyText(reporter.texts(Level::Error), part); }

    // Points the Script's SFNode field at the node (null clears it).
    void setNodeField(const wchar_t* scriptName, const wchar_t* field, GvNode* node)
    {
        // The cast is unchecked, so field must name an SFNode field. A failed assertion leaves
        // just this helper; the calling test goes on.
        auto* holder = static_cast<GvSFNode*>(script(scriptName).getFieldByName(field));
        ASSERT_NE(holder, nullptr);
        holder->setValue(node);
    }
};

// Points the temporary folder somewhere else while it lives.
class TempFolder {
public:
    explicit TempFolder(const std::filesystem::path& folder) : folder_(folder)
    {
        // The text getenv returns may change with the next setenv, so it is copied before TMPDIR
        // is replaced. had_ keeps an unset variable apart from an empty one.
        if (const char* old = std::getenv("TMPDIR")) {
            had_ = true;
            old_ = old;
        }
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolder()
    {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // A copy would put the old value back a second time, perhaps over a newer setting.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Throws if the folder does not exist, so it has to be asked before the folder is removed.
    bool isEmpty() const { return std::filesystem::is_empty(folder_); }

private:
    std::filesystem::path folder_;
    std::string old_;
    bool had_ = false;
};

// Each step of a path, separated by commas, goes one level down: '0,@Wheel' takes child 0, the
// Transform A, and then its child named Wheel. '#7' finds the Script whose id is the number 7, not
// the one whose id is the text "7".
TEST_F(NodeMethodsWorld, SubNodesAreFoundByPathSteps)
{
    // The function stands inside a double-quoted url string, so its own texts use single quotes.
    ASSERT_TRUE(load(R"(
DEF G Group { children [
  DEF A Transform { children [ DEF Hub Shape {} DEF Wheel Shape {} ] }
  DEF B Group {}
] }
DEF Ids Group { children [
  DEF Named Script { field SFString id "7" }
  DEF Seven Script { field SFInt32 id 7 }
  DEF Left Script { field SFString id "left" }
] }
DEF S Script {
  eventIn SFFloat go
  field SFNode g USE G
  field SFNode ids USE Ids
  field SFString log ""
  url "vrmlscript: function go(v) {
    log = g.getSubNodeById('2') + '|' + g.getSubNodeById('1').getName() + '|'
        + g.getSubNodeById('0,@Wheel').getName() + '|' + g.getSubNodeById('0,@wheel') + '|'
        + g.getSubNodeById('0,') + '|' + g.getSubNodeById('') + '|'
        + ids.getSubNodeById('#7').getName() + '|' + ids.getSubNodeById('7') + '|'
        + ids.getSubNodeById('left').getName() + '|' + ids.getSubNodeById('Left') + '|'
        + g.getSubNodeById('1,0');
  }"
}
)"));
    send(L"S", L"go", L"1");
    // An index counts from 0; names and ids compare exactly; "7" is an index, never an id.
    EXPECT_EQ(out(L"S", L"log"), L"null|B|Wheel|null|null|null|Seven|null|Left|null|null") << reporter.all();
    EXPECT_TRUE(reporter.texts(Level::Error).empty()) << reporter.all();

    GvNode* group = named(L"G");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(findSubNodeById(*group, L"0,1"), named(L"Wheel"));
    // The number does not fit in 32 bits and has to give no node rather than wrap to some index.
    EXPECT_EQ(findSubNodeById(*group, L"99999999999"), nullptr);
}

TEST_F(NodeMethodsWorld, FieldsEventsAndInformation)
{
    ASSERT_TRUE(load(R"(
DEF T Transform { translation 1 2 3 }
DEF E Group {}
DEF Sw Group { children [ DEF First Shape {} Shape {} DEF Third Group {} ] }
DEF S Script {
  eventIn SFFloat go
  field SFNode t USE T
  field SFNode e USE E
  field SFNode sw USE Sw
  field SFString log ""
  url "vrmlscript: function go(v) {
    log = t.hasEventIn('set_translation') + '|' + t.hasField('set_translation') + '|'
        + t.hasField('translation') + '|' + t.hasEventOut('translation_changed') + '|'
        + t.getFieldInfo(-1) + '|' + t.getFieldInfo(t.getNumFields()) + '|'
        + t.getField('translation') + '|' + t.getEventOut('nothing') + '|'
        + e.getBBox() + '|' + t.getType() + '|' + t.getName() + '|' + sw.getNamedChildren() + '|'
        + e.getProto();
    var info = t.getFieldInfo(0);
    log = log + '|' + info[0] + ',' + info[1] + ',' + info[2];
    t.getField('translation').x = 5;
    t.setEventIn('set_scale', new SFVec3f(2, 2, 2));
    t.hasField(null);
    t.hasField();
  }"
}
)")) << reporter.all();
    send(L"S", L"go", L"1");
    const std::wstring log = out(L"S", L"log");
    // hasField compares entry names only; getFieldInfo outside the table and a box-less node's box.
    EXPECT_EQ(log.substr(0, log.find(L"|1 2 3")), L"1|0|1|1|undefined|undefined") << log;
    // The log still holds 1 2 3 because it was built before the script set x to 5.
    EXPECT_NE(log.find(L"|1 2 3|undefined|0|Transform|T|"), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"|[First, Third]|null|"), std::wstring::npos) << log;
    // The kind, the type name without its prefix and the field name.
    auto* transform = named(L"T");
    ASSERT_NE(transform, nullptr);
    const GvFieldEntry* first = transform->getFieldTable()->getEntry(0);
    const std::wstring info = std::wstring(GvFieldTable::kindName(first->kind, false)) + L"," +
                              GvFieldTable::fieldTypeName(*first) + L"," + first->name.text();
    // The field information was added last, so it is what follows the final '|'.
    EXPECT_EQ(log.substr(log.rfind(L'|') + 1), info);
    // With position 0, rfind looks at the start of the text alone, so npos means that it does not
    // begin with Gv.
    EXPECT_EQ(info.rfind(L"Gv", 0), std::wstring::npos);
    // The field wrapper refers to the node's own field; setEventIn sends the value.
    EXPECT_EQ(out(L"T", L"translation"), L"5 2 3");
    EXPECT_EQ(out(L"T", L"scale"), L"2 2 2");
    // A name that is no text is reported by its conversion and with the method; a missing one with the
    // method only.
    EXPECT_EQ(reporter.texts(Level::Error).size(), 3u) << reporter.all();
    EXPECT_TRUE(anyError(L"SFNode:Bad Argument for function hasField in ")) << reporter.all();
}

// The nodes that choose among their children list their choices: a Switch's and an LOD's named ones.
TEST_F(NodeMethodsWorld, ChoosingNodesListTheirNamedChoices)
{
    ASSERT_TRUE(load(R"(
DEF Sw Switch { choice [ DEF A Group {} Group {} DEF B Shape {} ] }
DEF L LOD { level [ DEF Fine Group {} Group {} DEF Coarse Shape {} ] }
DEF S Script {
  eventIn SFFloat go
  field SFNode sw USE Sw
  field SFNode l USE L
  field SFString log ""
  url "vrmlscript: function go(v) { log = sw.getNamedChildren() + '|' + l.getNamedChildren(); }"
}
)")) << reporter.all();
    send(L"S", L"go", L"1");
    // The unnamed Group between the two named choices is left out of each list.
    EXPECT_EQ(out(L"S", L"log"), L"[A, B]|[Fine, Coarse]");
}

TEST_F(NodeMethodsWorld, MatricesAndTheNameSpaceObject)
{
    ASSERT_TRUE(load(R"(
DEF T Transform { translation 1 2 3 center 1 0 0 }
DEF M MatrixTransform {}
DEF S Script {
  eventIn SFFloat go
  field SFNode t USE T
  field SFNode m USE M
  field SFNode w NULL
  field SFString log ""
  url "vrmlscript: function go(v) {
    var moved = new SFMatrix();
    moved.setTransform(new SFVec3f(4, 5, 6));
    log = t.setMatrix(moved) + '|' + m.setMatrix(moved) + '|' + w.setMatrix(moved) + '|'
        + t.getMatrix() + '|'
        + w.getNode('T').getName() + '|' + w.getNode('nope').getName() + '|'
        + w.listAllNodes() + '|' + w.getNode('T', 2) + '|' + w.listAllNodes(1) + '|'
        + (w.getNode('T') == t);
    w.noSuchMethod();
  }"
}
)"));
    // w was loaded as NULL. Here it gets the scene itself, so calls through w go to the name space
    // object; it stays set just for the event.
    setNodeField(L"S", L"w", player->getScene());
    send(L"S", L"go", L"1");
    setNodeField(L"S", L"w", nullptr);
    const std::wstring log = out(L"S", L"log");
    // setMatrix answers 1 for the Transform and the MatrixTransform and 0 for the name space
    // object.
    EXPECT_EQ(log.substr(0, 6), L"1|1|0|") << log;
    // The matrix is a plain translation, so T's center of 1 0 0 does not shift the result.
    EXPECT_EQ(out(L"T", L"translation"), L"4 5 6");
    EXPECT_NE(log.find(L"4 5 6 1\t|T|"), std::wstring::npos) << log;
    EXPECT_NE(out(L"M", L"matrix").find(L"4 5 6 1"), std::wstring::npos);
    // An unknown name finds an SFNode holding no node, whose methods give undefined; a known one the node itself.
    EXPECT_NE(log.find(L"|T|undefined|[M, S, T]|undefined|undefined|1"), std::wstring::npos) << log;
    for (const wchar_t* method : {L"getNode in ", L"listAllNodes in ", L"noSuchMethod in "})
        EXPECT_TRUE(anyError(std::wstring(L"script error: Bad method call on NameSpace object: ") + method))
            << reporter.all();
}

TEST_F(NodeMethodsWorld, NodesAreWrittenAsTextThroughARemovedFile)
{
    ASSERT_TRUE(load(R"(
DEF BX Box { size 1 2 3 }
DEF S Script {
  eventIn SFFloat go
  field SFNode box USE BX
  field SFString vrml ""
  field SFString x3d ""
  field SFString id ""
  url "vrmlscript: function go(v) {
    vrml = box.toVrmlString();
    x3d = box.toX3DString();
    id = box.getDbgId();
  }"
}
)"));
    // The process id keeps runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("node-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        TempFolder temp(folder);
        send(L"S", L"go", L"1");
        // Both texts have been produced by now, so a file left behind would show here. The check
        // must come before remove_all.
        EXPECT_TRUE(temp.isEmpty());
    }
    std::filesystem::remove_all(folder);
    const std::wstring vrml = out(L"S", L"vrml");
    EXPECT_NE(vrml.find(L"Box"), std::wstring::npos) << vrml;
    EXPECT_NE(vrml.find(L"size 1 2 3"), std::wstring::npos) << vrml;
    EXPECT_FALSE(out(L"S", L"x3d").empty());
    // The debug id hides the node's address.
    wchar_t address[40];
    std::swprintf(address, 40, L"%p", static_cast<void*>(named(L"BX")));
    EXPECT_NE(out(L"S", L"id"), std::wstring(address));
    // Asking again from C++ gives the same id the script got for this node.
    EXPECT_EQ(vsDebugIdText(player.get(), named(L"BX")), GString(out(L"S", L"id").c_str()));
    EXPECT_TRUE(vsDebugIdText(nullptr, named(L"BX")).isEmpty());

    // Without a temporary folder there is no text.
    {
        // The parent folder was removed above, so this path does not exist.
        TempFolder temp(folder / "missing");
        send(L"S", L"go", L"1");
    }
    // The second event overwrites the text of the first, so the failure shows as undefined and not
    // as the old Box.
    EXPECT_EQ(out(L"S", L"vrml"), L"undefined");
}

TEST(VsNodeUtilities, ElementsOutsideTheListAreTheSharedDefaults)
{
    GvMFVec3f points;
    points.appendPoint(1.0f, 2.0f, 3.0f);
    // The list has one point, so 1 is just past its end. Three times 1 << 30 exceeds a signed
    // 32-bit integer, which would upset a check made on the component offset instead of the index.
    for (const int32_t i : {-1, 1, 1 << 30}) {
        EXPECT_EQ(points.itemOrZero(i).x, 0.0f);
        EXPECT_EQ(points.itemOrZero(i).z, 0.0f);
    }
    EXPECT_EQ(points.itemOrZero(0).z, 3.0f);
    GvMFRotation rotations;
    // This list is empty, so index 0 is outside it too.
    for (const int32_t i : {-1, 0, 5}) {
        const Rotation& r = rotations.itemOrDefault(i);
        // The default rotation has the axis 0 0 1 and the angle 0; its axis is not a zero vector.
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.z, 1.0f);
        EXPECT_EQ(r.angle, 0.0f);
    }
}

}  // namespace
