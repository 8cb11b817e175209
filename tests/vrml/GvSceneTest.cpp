#include "vrml/GvScene.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GWorldLoader.h"
#include "formats/GSceneFormats.h"
#include "io/GMemoryStreams.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/grouping/GvGroup.h"
#include "support/TempFolder.h"
#include "vrml/GTraversal.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvFieldInterfaces.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvProto.h"
#include "vrml/GvRouteConnection.h"

namespace {

using fieldtest::Level;
using fieldtest::gzipped;
using fieldtest::RecordingReporter;

// A node record that sets a flag when its node goes.
class GoneProbe : public GvConnectionBase {
public:
    explicit GoneProbe(bool* gone) : gone_(gone) {}
    ~GoneProbe() override { *gone_ = true; }

private:
    bool* gone_;
};

// Flags that tell, for each node watched, whether it went.
struct GoneFlags {
    void watch(GvNode* node)
    {
        ASSERT_NE(node, nullptr);
        flags.push_back(std::make_unique<bool>(false));
        node->addNodeRecord(new GoneProbe(flags.back().get()));
    }
    bool allGone() const
    {
        return std::all_of(flags.begin(), flags.end(), [](const std::unique_ptr<bool>& gone) { return *gone; });
    }
    std::vector<std::unique_ptr<bool>> flags;
};

class GvSceneTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        player_.replaceWorld(new GvScene, nullptr, false, false);
        scene().worldUrl.setValue(L"file:///worlds/main.wrl");
    }

    GvScene& scene() { return *player_.getScene(); }

    // A scene made from text, held for the test.
    GvScene& fromText(const wchar_t* text)
    {
        GvScene* made = scene().createVrmlFromString(text, &log, L"test", nullptr);
        held_.set(made);
        return *made;
    }

    GvNode* named(GvScene& s, const wchar_t* name) { return s.getNameSpace()->findNodeByText(name); }

    GPlayerHandle browser_ = GPlayer::create();
    GPlayer& player_ = *browser_;
    GvNodeHandle held_;
    RecordingReporter log;
};

TEST_F(GvSceneTest, FileStatementsAreStoredInTheScene)
{
    GvScene& s = fromText(L"DEF A MetadataString { value \"x\" }\n"
                          L"DEF B MetadataString { }\n"
                          L"META \"author\" \"me\"\n"
                          L"PROTO P [ field SFString s \"\" ] { MetadataString { } }\n"
                          L"ROUTE A.value_changed TO B.set_value\n"
                          L"ROUTE A.value_changed TO B.set_value\n"
                          L"EXPORT A AS AX\n"
                          L"IMPORT I.Y AS Z\n");
    EXPECT_EQ(s.children.getCount(), 2);
    ASSERT_EQ(s.routes.getCount(), 1) << log.all();
    auto* route = rtCast<GvRoute>(s.routes.get1Value(0));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->from.getValue(), named(s, L"A"));
    EXPECT_EQ(route->to.getValue(), named(s, L"B"));

    // The route is live: a change of A reaches B.
    static_cast<GvMetadataString*>(named(s, L"A"))->value.setValue(GString(L"y"));
    EXPECT_STREQ(static_cast<GvMetadataString*>(named(s, L"B"))->value[0].text(), L"y");

    auto* meta = rtCast<GvMetadataSet>(s.metadata.getValue());
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(meta->value.getCount(), 1);
    auto* entry = rtCast<GvMetadataString>(meta->value.get1Value(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name.getValue().text(), L"author");
    EXPECT_STREQ(entry->value[0].text(), L"me");

    ASSERT_EQ(s.protos.getCount(), 1);
    EXPECT_EQ(s.findProto(GAtom(L"P")), s.protos.get1Value(0));
    EXPECT_EQ(s.findProto(GAtom()), s.protos.get1Value(0));
    ASSERT_EQ(s.exports.getCount(), 1);
    ASSERT_EQ(s.imports.getCount(), 1);
    EXPECT_STREQ(static_cast<GvImport*>(s.imports.get1Value(0))->localName.text(), L"Z");
}

// AS is optional in both statements: without it IMPORT takes the exported name and EXPORT the DEF name, and
// the word that follows is read as the next statement.
TEST_F(GvSceneTest, ImportAndExportWithAndWithoutAs)
{
    struct Case {
        const wchar_t* statement;
        const wchar_t* exported;  // the name an EXPORT gives, or an IMPORT asks the Inline for
        const wchar_t* local;     // the DEF name an EXPORT gives out, or an IMPORT is known by
    };
    const Case cases[] = {
        {L"EXPORT A AS Out", L"Out", L"A"},
        {L"EXPORT A", L"A", L"A"},
        {L"IMPORT I.E AS L", L"E", L"L"},
        {L"IMPORT I.E", L"E", L"E"},
    };
    for (const Case& c : cases) {
        for (const wchar_t* after : {L"", L"\nDEF B MetadataString { }"}) {
            SCOPED_TRACE(std::wstring(c.statement) + after);
            log.clear();
            const std::wstring text = L"DEF I MetadataString { }\nDEF A MetadataString { }\n" +
                                      std::wstring(c.statement) + after;
            GvScene& s = fromText(text.c_str());
            EXPECT_TRUE(log.errors().empty()) << log.all();
            EXPECT_EQ(s.children.getCount(), after[0] != 0 ? 3 : 2);
            if (c.statement[0] == L'E') {
                ASSERT_EQ(s.exports.getCount(), 1);
                const auto* exported = static_cast<GvExport*>(s.exports.get1Value(0));
                EXPECT_STREQ(exported->localDefName.text(), c.local);
                EXPECT_STREQ(exported->exportedName.text(), c.exported);
                EXPECT_EQ(exported->standsFor(), named(s, L"A"));
            } else {
                ASSERT_EQ(s.imports.getCount(), 1);
                auto* import = static_cast<GvImport*>(s.imports.get1Value(0));
                EXPECT_STREQ(import->exportedName.text(), c.exported);
                EXPECT_STREQ(import->localName.text(), c.local);
                EXPECT_EQ(named(s, c.local), import);
                EXPECT_EQ(import->inlineNode.get(), named(s, L"I"));
            }
        }
    }
}

TEST_F(GvSceneTest, CreateVrmlFromStringEdges)
{
    EXPECT_EQ(scene().createVrmlFromString(nullptr, &log, nullptr, nullptr), nullptr);

    GvScene& empty = fromText(L"");
    EXPECT_EQ(empty.children.getCount(), 0);
    EXPECT_EQ(empty.getBrowser(), &player_);
    EXPECT_STREQ(empty.worldUrl.getValue().text(), L"file:///worlds/main.wrl");

    // DEF names of the calling scene can be used, and are not left in the new scene's names.
    GvNodeHandle shared(new GvMetadataString);
    scene().setNodeName(shared.get(), GAtom(L"S"));
    scene().addRootNode(shared.get());
    GvScene& user = fromText(L"MetadataSet { value [ USE S ] }");
    ASSERT_EQ(user.children.getCount(), 1) << log.all();
    EXPECT_EQ(static_cast<GvMetadataSet*>(user.children.get1Value(0))->value.get1Value(0), shared.get());
    EXPECT_EQ(named(user, L"S"), nullptr);
}

TEST_F(GvSceneTest, SyntaxErrorsNameTheSource)
{
    fromText(L"MetadataString { bogus 1 }");
    EXPECT_TRUE(log.saw(Level::Error, L"createVrmlFromString(), test")) << log.all();
}

TEST_F(GvSceneTest, CreateVrmlFromDataReadsTextGzipAndStreams)
{
    const std::string text = "#VRML V2.0 utf8\nDEF A MetadataString { }";
    auto heldScene = [&](GvScene* made) {
        held_.set(made);
        return made;
    };

    VARIANT data{};
    data.vt = 8;
    data.bstrVal = SysAllocString(L"DEF A MetadataString { } DEF B MetadataString { }");
    EXPECT_EQ(heldScene(scene().createVrmlFromData(data, 0, &log))->children.getCount(), 2) << log.all();
    SysFreeString(data.bstrVal);

    // gzip bytes carried one per character.
    const std::string packed = gzipped(text);
    std::wstring wide(packed.begin(), packed.end());
    for (wchar_t& c : wide)
        c &= 0xFF;
    data.bstrVal = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
    EXPECT_EQ(heldScene(scene().createVrmlFromData(data, 0, &log))->children.getCount(), 1) << log.all();
    SysFreeString(data.bstrVal);

    GStreamOnByteArray stream(text.data(), static_cast<uint32_t>(text.size()));
    data.vt = 13;
    data.punkVal = &stream;
    EXPECT_EQ(heldScene(scene().createVrmlFromData(data, 0, &log))->children.getCount(), 1) << log.all();

    data.vt = 3;
    data.lVal = 7;
    EXPECT_EQ(heldScene(scene().createVrmlFromData(data, 0, &log))->children.getCount(), 0);
}

TEST_F(GvSceneTest, AddVrmlFromStringFillsSceneOrTargetAndTellsTheBrowser)
{
    GvNodeHandle group(new GvGroup);
    scene().setNodeName(group.get(), GAtom(L"G"));
    scene().addRootNode(group.get());
    const int32_t changes = player_.worldLoader().sceneChangeCounter();

    EXPECT_TRUE(scene().addVrmlFromString(L"MetadataString { } MetadataString { }", &log, group.get()));
    EXPECT_EQ(static_cast<GvGroup&>(*group).children.getCount(), 2);
    EXPECT_TRUE(scene().addVrmlFromString(L"DEF N MetadataString { }", &log, nullptr));
    EXPECT_EQ(scene().children.getCount(), 2);
    EXPECT_NE(named(scene(), L"N"), nullptr);
    EXPECT_EQ(player_.worldLoader().sceneChangeCounter(), changes + 2);
    EXPECT_GE(player_.worldLoader().sceneInfoUpdates(), 2);
}

TEST_F(GvSceneTest, ManyNamesOutliveTheReadAsWeakLinks)
{
    std::wstring text;
    for (int i = 0; i < 500; ++i)
        text += L"DEF N" + std::to_wstring(i) + L" MetadataString { }\n";
    GvScene& s = fromText(text.c_str());
    ASSERT_EQ(s.children.getCount(), 500) << log.all();
    // The scope let go of every node it kept while reading; the root list alone holds them.
    EXPECT_EQ(s.getNameSpace()->getNodes().getCount(), 0);
    for (int i = 0; i < 500; i += 7) {
        GvNode* node = named(s, (L"N" + std::to_wstring(i)).c_str());
        ASSERT_EQ(node, s.children.get1Value(i)) << i;
        EXPECT_EQ(node->refCount(), 1) << i;
    }
    // A node dropped from the scene takes its name with it.
    EXPECT_TRUE(s.children.removeAt(3));
    EXPECT_EQ(named(s, L"N3"), nullptr);
    EXPECT_NE(named(s, L"N4"), nullptr);
}

TEST_F(GvSceneTest, RootNodesAndNames)
{
    GvNodeHandle node(new GvMetadataString);
    node->setName(GAtom(L"R"));
    EXPECT_FALSE(scene().addRootNode(nullptr));
    EXPECT_TRUE(scene().addRootNode(node.get()));
    EXPECT_EQ(named(scene(), L"R"), node.get());

    // A second addition changes nothing, also not the names.
    scene().getNameSpace()->undefineName(GAtom(L"R"), node.get(), false);
    EXPECT_FALSE(scene().addRootNode(node.get()));
    EXPECT_EQ(named(scene(), L"R"), nullptr);
    EXPECT_EQ(scene().children.getCount(), 1);

    EXPECT_TRUE(scene().setNodeName(node.get(), GAtom(L"Q")));
    EXPECT_EQ(named(scene(), L"Q"), node.get());
    EXPECT_TRUE(scene().removeRootNode(node.get()));
    EXPECT_EQ(named(scene(), L"Q"), nullptr);
    EXPECT_FALSE(scene().removeRootNode(node.get()));
    EXPECT_EQ(scene().children.getCount(), 0);
}

TEST_F(GvSceneTest, PruneRoutesUndoesRoutesWhoseEndIsHeldOnlyByTheRoute)
{
    GvScene& s = fromText(L"DEF A MetadataString { } DEF B MetadataString { } DEF C MetadataString { }\n"
                          L"ROUTE A.value_changed TO B.set_value\n"
                          L"ROUTE A.value_changed TO C.set_value\n");
    ASSERT_EQ(s.routes.getCount(), 2) << log.all();
    GvNodeHandle a(named(s, L"A"));
    GvNodeHandle c(named(s, L"C"));
    GvMetadataString* b = static_cast<GvMetadataString*>(named(s, L"B"));
    // B drops out of the world: only its route holds it now.
    s.removeRootNode(b);
    EXPECT_TRUE(s.pruneRoutes());
    ASSERT_EQ(s.routes.getCount(), 1);
    EXPECT_EQ(static_cast<GvRoute*>(s.routes.get1Value(0))->to.getValue(), c.get());
    EXPECT_FALSE(s.pruneRoutes());
}

TEST_F(GvSceneTest, RoutesByNodeAndByName)
{
    GvScene& s = fromText(L"DEF A MetadataString { } DEF B MetadataString { }");
    GvNode* a = named(s, L"A");
    GvNode* b = named(s, L"B");
    GvNodeHandle route(new GvRoute);
    auto& r = static_cast<GvRoute&>(*route);
    ASSERT_TRUE(r.setByNames(a, L"value_changed", b, L"set_value"));
    EXPECT_TRUE(s.addRouteNode(&r, false));
    EXPECT_EQ(s.routes.getCount(), 1);
    EXPECT_EQ(s.findRouteNode(&r), &r);

    EXPECT_FALSE(s.deleteRouteByNames(nullptr, L"value", b, L"value"));
    EXPECT_TRUE(s.deleteRouteByNames(a, L"value_changed", b, L"set_value"));
    EXPECT_EQ(s.routes.getCount(), 0);
    EXPECT_EQ(r.from.getValue(), nullptr);
    static_cast<GvMetadataString*>(a)->value.setValue(GString(L"after"));
    EXPECT_EQ(static_cast<GvMetadataString*>(b)->value.getCount(), 0);
}

TEST_F(GvSceneTest, NameSpaceInterface)
{
    GvScene& s = fromText(L"DEF b MetadataString { value \"v\" } DEF a MetadataString { } DEF ab MetadataString { }");
    NameSpace* names = nullptr;
    ASSERT_EQ(s.QueryInterface(IID_NameSpace, reinterpret_cast<void**>(&names)), S_OK);

    IDispatch* nameList = nullptr;
    IDispatch* nodeList = nullptr;
    ASSERT_EQ(names->getNames(&nameList, &nodeList), S_OK);
    ASSERT_NE(nameList, nullptr);
    ASSERT_NE(nodeList, nullptr);
    EventOut* out = nullptr;
    ASSERT_EQ(nameList->QueryInterface(IID_EventOut, reinterpret_cast<void**>(&out)), S_OK);
    BSTR text = nullptr;
    out->getValueText(&text);
    EXPECT_STREQ(text, L"[a, ab, b]");
    SysFreeString(text);
    out->Release();
    nameList->Release();
    nodeList->Release();

    BSTR nodeName = SysAllocString(L"b");
    BSTR missing = SysAllocString(L"nothing");
    BSTR eventOut = SysAllocString(L"value_changed");
    BSTR eventIn = SysAllocString(L"set_value");
    Node* found = nullptr;
    EXPECT_EQ(names->getNode(nodeName, &found), S_OK);
    ASSERT_NE(found, nullptr);
    found->Release();
    EXPECT_EQ(names->getNode(missing, &found), S_OK);
    EXPECT_EQ(found, nullptr);

    VARIANT value{};
    value.vt = 8;
    value.bstrVal = SysAllocString(L"\"w\"");
    int16_t ok = 0;
    EXPECT_EQ(names->setEventInValue(nodeName, eventIn, value, &ok), S_OK);
    EXPECT_NE(ok, 0);
    EXPECT_EQ(names->setEventInValue(missing, eventIn, value, &ok), S_OK);
    EXPECT_EQ(ok, 0);
    SysFreeString(value.bstrVal);

    VARIANT result{};
    EXPECT_EQ(names->getEventOutValue(nodeName, eventOut, &result), S_OK);
    ASSERT_EQ(result.vt, 8);
    EXPECT_NE(std::wstring(result.bstrVal).find(L"w"), std::wstring::npos);
    SysFreeString(result.bstrVal);
    EXPECT_EQ(names->getEventOutValue(missing, eventOut, &result), S_OK);
    EXPECT_EQ(result.vt, 0);
    EXPECT_EQ(names->getNamespaceParent(nullptr), E_NOTIMPL);

    for (BSTR b : {nodeName, missing, eventOut, eventIn})
        SysFreeString(b);
    names->Release();
}

TEST_F(GvSceneTest, NumbersSentAsVariantsReadTheSameUnderADecimalCommaLocale)
{
    GvScene& s = fromText(L"PROTO P [ exposedField SFFloat f 0 exposedField SFTime t 0 ] { MetadataFloat { } }\n"
                          L"DEF F MetadataFloat { } DEF D MetadataDouble { } DEF I P { }");
    ASSERT_TRUE(log.errors().empty()) << log.all();
    const fieldtest::DecimalCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    NameSpace* names = nullptr;
    ASSERT_EQ(s.QueryInterface(IID_NameSpace, reinterpret_cast<void**>(&names)), S_OK);
    struct Case {
        const wchar_t* node;
        const wchar_t* eventIn;
        VARTYPE type;
        double value;
        const wchar_t* field;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"F", L"set_value", 4, 1.5, L"value", L"1.5"},
        {L"D", L"set_value", 5, 2.25, L"value", L"2.25"},
        {L"I", L"set_f", 4, -0.75, L"f", L"-0.75"},
        {L"I", L"set_t", 5, 1234567.125, L"t", L"1234567.125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.node) + L"." + c.eventIn));
        VARIANT value{};
        value.vt = c.type;
        if (c.type == 4)
            value.fltVal = static_cast<float>(c.value);
        else
            value.dblVal = c.value;
        BSTR node = SysAllocString(c.node);
        BSTR eventIn = SysAllocString(c.eventIn);
        int16_t ok = 0;
        EXPECT_EQ(names->setEventInValue(node, eventIn, value, &ok), S_OK);
        EXPECT_NE(ok, 0);
        SysFreeString(node);
        SysFreeString(eventIn);
        GvField* field = named(s, c.node)->getFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        GString text;
        field->toText(text);
        EXPECT_STREQ(text.text(), c.expected);
    }
    names->Release();
}

TEST_F(GvSceneTest, ClearEmptiesEverything)
{
    GvScene& s = fromText(L"DEF A MetadataString { } DEF B MetadataString { } META \"k\" \"v\"\n"
                          L"PROTO P [ ] { MetadataString { } }\nROUTE A.value_changed TO B.set_value\n");
    s.clear(true);
    EXPECT_EQ(s.children.getCount(), 0);
    EXPECT_EQ(s.protos.getCount(), 0);
    EXPECT_EQ(s.routes.getCount(), 0);
    EXPECT_EQ(s.metadata.getValue(), nullptr);
    EXPECT_EQ(named(s, L"A"), nullptr);
    EXPECT_EQ(s.findProto(GAtom(L"P")), nullptr);
}

// Records the world URL and base URL text in effect, and the depth, for each node it visits.
class UrlRecorder : public GTraversal {
public:
    UrlRecorder() { registerWWWElements(); }
    int32_t visit(GNode& node) override
    {
        seen.push_back(currentWorldUrl(nullptr).text());
        bases.push_back(currentUrlText().text());
        depths.push_back(depth);
        return GTraversal::visit(node);
    }
    std::vector<std::wstring> seen;
    std::vector<std::wstring> bases;
    std::vector<int32_t> depths;
};

TEST_F(GvSceneTest, LoopsOfTheWorldGoWithTheScene)
{
    struct Case {
        const wchar_t* text;
        std::vector<const wchar_t*> watched;
        bool fails = false;
    };
    const Case cases[] = {
        {L"DEF G Group { children [ USE G ] }", {L"G"}},
        {L"DEF A Group { children [ DEF B Group { children [ USE A ] } ] }", {L"A", L"B"}},
        {L"DEF S MetadataSet { metadata USE S value [ DEF T MetadataString { metadata USE S } ] }", {L"S", L"T"}},
        {L"Group { children [ DEF G Group { children [ Group { children USE G } ] } ] } DEF H Group { }\n"
         L"ROUTE G.children_changed TO H.set_children",
         {L"G", L"H"}},
        // Reads that fail after the loop was closed.
        {L"DEF A Group { children [ USE A ] } Group { children [ DEF B Group { children USE B } ] bogus 1 }",
         {L"A", L"B"}, true},
        {L"DEF S MetadataSet { metadata USE S } DEF T Group { children [ USE T ] } Group {", {L"S", L"T"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        log.clear();
        GvScene& s = fromText(c.text);
        ASSERT_EQ(log.errors().empty(), !c.fails) << log.all();
        GoneFlags gone;
        for (const wchar_t* name : c.watched)
            gone.watch(named(s, name));
        held_.set(nullptr);
        EXPECT_TRUE(gone.allGone());
    }
}

TEST_F(GvSceneTest, LoopsInsidePrototypesGoWithTheScene)
{
    // A scene without a browser: expansions stay the scene's own.
    GvNodeHandle root(new GvScene);
    GvScene* made = static_cast<GvScene&>(*root).createVrmlFromString(
        L"PROTO P [ field SFNode n DEF D Group { children USE D } ] { DEF G Group { children USE G } }\n"
        L"P { } P { }",
        &log, L"test", nullptr);
    GvNodeHandle held(made);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(log.errors().empty()) << log.all();
    auto* proto = rtCast<GvProto>(made->findProto(GAtom(L"P")));
    ASSERT_NE(proto, nullptr);
    GTraversal traversal;
    EXPECT_EQ(fieldtest::expandAll(made->children, traversal), 2);
    GoneFlags gone;
    gone.watch(proto->body().get1Value(0));
    gone.watch(static_cast<GvSFNode*>(proto->interfaceTable().getEntry(0)->defaultValue.get())->getValue());
    held.set(nullptr);
    EXPECT_TRUE(gone.allGone());
}

TEST_F(GvSceneTest, LoopsInsidePrototypesGoWithTheBrowsersWorld)
{
    // With a browser, the expansions are reported to it; they go with its world.
    GoneFlags gone;
    {
        const GPlayerHandle browser = GPlayer::create();
        browser->replaceWorld(new GvScene, nullptr, false, false);
        GvScene& world = *browser->getScene();
        GvScene* made = world.createVrmlFromString(
            L"PROTO P [ ] { DEF G Group { children USE G } }\nP { } P { }", &log, L"test", nullptr);
        const GvNodeHandle hold(made);
        ASSERT_NE(made, nullptr);
        world.children.addNodes(made->children);
        GTraversal traversal;
        traversal.browser = browser.get();
        EXPECT_EQ(fieldtest::expandAll(world.children, traversal), 2);
        EXPECT_EQ(browser->worldLoader().instancesExpanded(), 2);
        for (int32_t i = 0; i < world.children.getCount(); ++i) {
            auto* instance = rtCast<GvProtoInstance>(world.children.get1Value(i));
            ASSERT_NE(instance, nullptr);
            gone.watch(instance->expansion().get1Value(0));
        }
    }
    EXPECT_TRUE(gone.allGone());
}

TEST_F(GvSceneTest, LoopsHeldFromOutsideStayWhole)
{
    GvScene& s = fromText(L"DEF A Group { children [ DEF B Group { children [ USE A ] } ] } DEF C Group { }");
    GvNodeHandle outside(named(s, L"B"));
    GvNode* a = named(s, L"A");
    GoneFlags goneC;
    goneC.watch(named(s, L"C"));
    held_.set(nullptr);
    EXPECT_TRUE(goneC.allGone());
    // B is still the caller's, and so is everything it reaches.
    GvMFNode* children = outside->getChildrenField();
    ASSERT_EQ(children->getCount(), 1);
    ASSERT_EQ(children->get1Value(0), a);
    EXPECT_EQ(a->getChildrenField()->get1Value(0), outside.get());
    GoneFlags gone;
    gone.watch(a);
    gone.watch(outside.get());
    outside->disposeChildren();
    outside.set(nullptr);
    EXPECT_TRUE(gone.allGone());
}

TEST_F(GvSceneTest, TraversalPassesToRootNodesWithTheSceneElement)
{
    GvScene& s = fromText(L"MetadataString { } MetadataString { }");
    s.worldUrl.setValue(L"http://example.org/inner.wrl");
    scene().worldUrl.setValue(L"browser");
    UrlRecorder recorder;
    recorder.browser = &player_;
    s.traverse(recorder);
    // The scene itself is visited in the browser's context, its root nodes in its own.
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[0], L"browser");
    EXPECT_EQ(recorder.seen[1], L"http://example.org/inner.wrl");
    EXPECT_EQ(recorder.seen[2], L"http://example.org/inner.wrl");
    // Without a base URL of its own the scene's relative URLs resolve against its world URL.
    EXPECT_EQ(recorder.bases[1], L"http://example.org/inner.wrl");
    EXPECT_EQ(recorder.depths, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(recorder.depth, 0);
    auto* element = rtCast<GvWWWInlineElement>(recorder.currentElement(GvWWWInlineElement::stackIndex()));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->node, nullptr);
    EXPECT_EQ(recorder.pushedTop(), nullptr);
}

TEST_F(GvSceneTest, PlayerFindsPrototypesOfItsWorlds)
{
    scene().addVrmlFromString(L"PROTO First [ ] { MetadataString { } } PROTO Second [ ] { MetadataString { } }",
                              &log, nullptr);
    ASSERT_EQ(scene().protos.getCount(), 2) << log.all();
    EXPECT_EQ(player_.findProto(nullptr, L"Second"), scene().protos.get1Value(1));
    EXPECT_EQ(player_.findProto(nullptr, L""), scene().protos.get1Value(0));
    EXPECT_EQ(player_.findProto(L"file:///worlds/main.wrl", L"First"), scene().protos.get1Value(0));

    GvNodeHandle other(new GvScene);
    auto& library = static_cast<GvScene&>(*other);
    library.worldUrl.setValue(L"http://example.org/lib.wrl");
    library.addVrmlFromString(L"PROTO Lib [ ] { MetadataString { } }", &log, nullptr);
    player_.protoScenes.append(&library);
    EXPECT_EQ(player_.findProto(L"http://example.org/lib.wrl", L"Lib"), library.protos.get1Value(0));
    EXPECT_EQ(player_.findProto(L"http://example.org/lib.wrl", L"First"), nullptr);
    EXPECT_EQ(player_.findProto(L"http://example.org/none.wrl", L"Lib"), nullptr);
}

class GSceneFileTest : public GvSceneTest {
protected:
    void SetUp() override
    {
        GvSceneTest::SetUp();
        // The formats the hosts install: the reader is chosen by the file's type.
        installSceneFormats();
        ASSERT_FALSE(folder_.empty());
        addAllowedLocalRoot(folder_.wstring().c_str());
    }
    void TearDown() override
    {
        GSceneFile::inlineLink = nullptr;
        resetAllowedLocalRoots();
    }

    // A file whose content has arrived as a local file.
    GFileHolder loadedFile(const std::string& name, const std::string& content, int32_t type)
    {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        GFileHolder file(new GSceneFile);
        file->contentName = path.wstring().c_str();
        file->url = path.wstring().c_str();
        file->type = type;
        file->loadState = kLoadStateLoaded;
        file->setReporter(&log);
        return file;
    }

    testsupport::TempFolder temp_{"gscenefile"};
    const std::filesystem::path folder_{temp_.path()};
};

TEST_F(GSceneFileTest, ReadsContentOnceIntoItsScene)
{
    GFileHolder file = loadedFile("w.wrl", "#VRML V2.0 utf8\nDEF A MetadataString { }", 10);
    auto& sceneFile = static_cast<GSceneFile&>(*file);
    GvNodeHandle target(new GvScene);
    sceneFile.setScene(static_cast<GvScene*>(target.get()), true);
    EXPECT_EQ(sceneFile.readContent(), 0) << log.all();
    EXPECT_TRUE(sceneFile.isParsed());
    EXPECT_EQ(static_cast<GvScene&>(*target).children.getCount(), 1);
    EXPECT_EQ(static_cast<GvScene&>(*target).readsInProgress.load(), 0);
    // Parsed once only.
    EXPECT_EQ(sceneFile.readContent(), 0);
    EXPECT_EQ(static_cast<GvScene&>(*target).children.getCount(), 1);
}

TEST_F(GSceneFileTest, TypeDecidesTheReader)
{
    GvNodeHandle target(new GvScene);
    GFileHolder plm = loadedFile("w.plmxml", "<x/>", 20);
    static_cast<GSceneFile&>(*plm).setScene(static_cast<GvScene*>(target.get()), true);
    EXPECT_EQ(plm->readContent(), -3);
    EXPECT_TRUE(log.saw(Level::Error, L"PLMXML Support not available"));

    GFileHolder unknown = loadedFile("w.bin", "data", 30);
    auto& unknownFile = static_cast<GSceneFile&>(*unknown);
    unknownFile.setScene(static_cast<GvScene*>(target.get()), true);
    EXPECT_EQ(unknownFile.readContent(), -5);
    EXPECT_EQ(unknownFile.readResult(), -5);
    EXPECT_FALSE(unknownFile.isParsed());
}

TEST_F(GSceneFileTest, CancelWhileReadingLeavesTheLoadAborted)
{
    static const GSceneFile::InlineLink cancellingInline = {
        [](const GvScene&) { return true; },
        [](GvScene&, const wchar_t*, int32_t, GSceneFile* file, GReporter*, bool) {
            file->cancel();
            return 0;
        },
        nullptr};
    GSceneFile::inlineLink = &cancellingInline;
    GFileHolder file = loadedFile("w.wrl", "#VRML V2.0 utf8\n", 10);
    auto& sceneFile = static_cast<GSceneFile&>(*file);
    sceneFile.setScene(new GvScene, true);
    EXPECT_EQ(sceneFile.readContent(), -1);
    EXPECT_EQ(sceneFile.loadState, kLoadStateCancelled);
    EXPECT_EQ(sceneFile.getScene(), nullptr);
    EXPECT_EQ(sceneFile.status(), static_cast<HRESULT>(0x80004004u));
    EXPECT_EQ(sceneFile.readContent(), -1);
}

// The reader fills the file's own scene and answers the read's result; it asks nothing of the Inline the
// content is for (the browser's thread takes the content and walks it).
TEST_F(GSceneFileTest, InlineContentIsOnlyReadIntoTheFilesScene)
{
    struct Case {
        const char* name;
        int32_t readResult;
        bool cancel;
        int32_t expected;
    };
    static int32_t readResult = 0;
    static bool cancel = false;
    static int owners = 0;
    static GvScene* readInto = nullptr;
    static const GSceneFile::InlineLink readingInline = {
        [](const GvScene&) { return true; },
        [](GvScene& scene, const wchar_t*, int32_t, GSceneFile* file, GReporter*, bool) {
            readInto = &scene;
            if (cancel)
                file->cancel();
            return readResult;
        },
        [](GvScene&) -> GvNode* {
            ++owners;
            return nullptr;
        }};
    GSceneFile::inlineLink = &readingInline;
    const Case cases[] = {
        {"read", 0, false, 0},
        {"failed read", -3, false, -3},
        {"cancelled read", 0, true, -1},
    };
    for (const Case& c : cases) {
        readResult = c.readResult;
        cancel = c.cancel;
        owners = 0;
        readInto = nullptr;
        GFileHolder file = loadedFile("w.wrl", "#VRML V2.0 utf8\n", 10);
        auto& sceneFile = static_cast<GSceneFile&>(*file);
        GvNodeHandle target(new GvScene);
        sceneFile.setScene(static_cast<GvScene*>(target.get()), true);
        EXPECT_EQ(sceneFile.readContent(), c.expected) << c.name;
        EXPECT_EQ(readInto, target.get()) << c.name;
        EXPECT_EQ(owners, 0) << c.name;
    }
}

// A syntax error that ends the read keeps the root nodes read before it, which still make a world; an error
// before any node fails the body. Either is reported with its line.
TEST_F(GvSceneTest, ALateSyntaxErrorKeepsTheNodesBeforeIt)
{
    struct Case {
        const char* body;
        int32_t result;
        std::vector<std::wstring> names;
        const wchar_t* where;
    };
    const Case cases[] = {
        {"DEF A MetadataString { }\nDEF B MetadataString { }\n12\nDEF C MetadataString { }\n", kGvReadPartly,
         {L"A", L"B"}, L"line   4 in "},
        {"12\nDEF C MetadataString { }\n", kGvReadBodyFailed, {}, L"line   2 in "},
        // The statement that fails follows the last node, which stays.
        {"DEF A MetadataString { }\nDEF B MetadataString { }\nPROTO [ ]\n", kGvReadPartly, {L"A", L"B"},
         L"line   4 in "},
    };
    testsupport::TempFolder folder("scene-late-error");
    const std::filesystem::path path = std::filesystem::path(folder.path()) / "late.wrl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::ofstream(path) << "#VRML V2.0 utf8\n" << c.body;
        log.clear();
        GvNodeHandle held(new GvScene);
        auto& world = static_cast<GvScene&>(*held);
        EXPECT_EQ(readSceneFile(path.wstring().c_str(), 0, nullptr, &log, &world, 0), c.result);
        ASSERT_EQ(world.children.getCount(), static_cast<int32_t>(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(world.children.get1Value(static_cast<int32_t>(i))->getName().text(), c.names[i]);
        EXPECT_TRUE(log.saw(Level::Error, c.where + path.wstring())) << log.all();
    }
}

// A session that ends stops the reads of its worlds: the input ends at the next buffer and the world
// keeps nothing more.
TEST_F(GvSceneTest, AReadEndsAtTheBrowsersStopRequest)
{
    testsupport::TempFolder folder("scene-stop");
    const std::filesystem::path path = std::filesystem::path(folder.path()) / "groups.wrl";
    {
        std::ofstream out(path);
        out << "#VRML V2.0 utf8\n";
        for (int i = 0; i < 20000; ++i)
            out << "Group {}\n";
    }
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        const GPlayerHandle browser = GPlayer::create();
        if (stopped)
            browser->requestScriptStop();
        GvNodeHandle held(new GvScene);
        auto* world = static_cast<GvScene*>(held.get());
        world->setBrowser(browser.get());
        const int32_t result = readSceneFile(path.wstring().c_str(), 0, nullptr, &log, world, 0);
        EXPECT_EQ(result != 0, stopped);
        EXPECT_EQ(world->children.getCount(), stopped ? 0 : 20000);
        browser->shutdown();
    }
}

}  // namespace
