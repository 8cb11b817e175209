// Script nodes served by native script objects: a test host whose registry store holds the plug-in keys
// and whose class table makes recording objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerNodeEvents.h"
#include "core/GWorldClock.h"
#include "io/GMemoryStreams.h"
#include "platform/com/ComClassTable.h"
#include "script/GvScript.h"
#include "script/GvScriptObjectConnection.h"
#include "support/RecordingReporter.h"
#include "support/WorldPlayer.h"
#include "vrml/GTraversal.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvFieldInterfaces.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvHostServices.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

const CLSID kClass = {0x5C1D0001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const CLSID kProgIdClass = {0x5C1D0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const CLSID kUnregistered = {0x5C1D0003, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
constexpr const wchar_t* kClassText = L"{5C1D0001-0000-4000-8000-000000000001}";
constexpr const wchar_t* kUnregisteredText = L"{5C1D0003-0000-4000-8000-000000000003}";

struct Event {
    std::wstring name;
    int32_t index;
    int32_t type;
    std::wstring value;
    double time;
};

// What the objects of a test did, and how they are told to misbehave: an operation (or event name) named
// in failAt answers E_FAIL, one named in throwAt throws.
struct ObjectLog {
    std::vector<std::wstring> calls;
    std::vector<Event> events;
    Node* container = nullptr;
    std::wstring failAt;
    std::wstring throwAt;
    bool answersNativeScript = true;
    // Runs inside processEvent with the event's value, before the event is looked at.
    std::function<void(EventOut*)> onEvent;
    int made = 0;
    int live = 0;
};

class RecordingObject final : public NativeScript {
public:
    explicit RecordingObject(ObjectLog& log) : log_(log) { ++log_.live; }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        const bool script = iid == IID_NativeScript && log_.answersNativeScript;
        *object = iid == IID_IUnknown || iid == IID_IDispatch || script ? this : nullptr;
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        const uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override { return dispatchTypeInfoCount(count, 0); }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override { return dispatchNoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids) override
    {
        return dispatchNoIdsOfNames(count, ids);
    }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT setContainer(Node* container) override
    {
        if (container != nullptr)
            log_.container = container;
        return step(L"setContainer", container != nullptr ? L"setContainer" : L"setContainer(null)");
    }
    HRESULT setData(BSTR data) override { return step(L"setData", L"setData " + std::wstring(data)); }
    HRESULT initialize() override { return step(L"initialize", L"initialize"); }
    HRESULT shutdown() override { return step(L"shutdown", L"shutdown"); }
    HRESULT eventsProcessed() override { return step(L"eventsProcessed", L"eventsProcessed"); }
    HRESULT processEvent(BSTR name, int32_t index, EventOut* value, double time) override
    {
        if (log_.onEvent)
            log_.onEvent(value);
        Event event{name, index, -1, L"", time};
        BSTR text = nullptr;
        if (value != nullptr && value->getFieldType(&event.type) == S_OK && value->getValueText(&text) == S_OK)
            event.value = text;
        SysFreeString(text);
        log_.events.push_back(event);
        return step(name, L"processEvent " + std::wstring(name));
    }

private:
    ~RecordingObject() { --log_.live; }

    HRESULT step(const std::wstring& operation, const std::wstring& entry)
    {
        log_.calls.push_back(entry);
        if (operation == log_.throwAt)
            throw std::runtime_error("thrown by the object");
        return operation == log_.failAt ? E_FAIL : S_OK;
    }

    ObjectLog& log_;
    uint32_t refs_ = 0;
};

class RecordingFactory final : public IClassFactory {
public:
    explicit RecordingFactory(ObjectLog& log) : log_(log) {}
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override
    {
        ++log_.made;
        auto* made = new RecordingObject(log_);
        made->AddRef();
        const HRESULT result = made->QueryInterface(iid, object);
        made->Release();
        return result;
    }
    HRESULT LockServer(int32_t) override { return S_OK; }

private:
    ObjectLog& log_;
};

class TestHost final : public GvHostServices {
public:
    const GvScriptPlugins* getScriptPlugins() const override { return withPlugins ? &plugins : nullptr; }
    const ComClassTable* getClassTable() const override { return &classes; }

    GvScriptPlugins plugins;
    ComClassTable classes;
    bool withPlugins = true;
};

// A browser with the test host attached: the test class and the program id's class are its plug-ins.
class NativeScriptWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        host_.plugins.ids = {std::wstring(kClassText), L"{my.progid}"};
        ASSERT_EQ(host_.classes.registerClass(kClass, nullptr, &factory_), S_OK);
        ASSERT_EQ(host_.classes.registerClass(kProgIdClass, L"My.ProgId", &factory_), S_OK);
        ASSERT_EQ(host_.classes.registerClass(kUnregistered, nullptr, &factory_), S_OK);
        player->setReporter(&reporter);
        player->setHost(&host_);
    }

    // A world of one Script S with the url entry, an eventIn, an exposedField, an eventOut and a field.
    ::testing::AssertionResult loadScript(const std::wstring& entry)
    {
        std::string url;
        for (wchar_t c : entry) {
            if (c == L'"' || c == L'\\')
                url += '\\';
            url += static_cast<char>(c);
        }
        return load("DEF S Script {\n"
                    "  eventIn SFFloat set_x\n"
                    "  exposedField SFInt32 count 0\n"
                    "  eventOut SFFloat y\n"
                    "  field SFFloat base 0\n"
                    "  url \"" + url + "\"\n"
                    "}\n");
    }

    GvScript& script()
    {
        EXPECT_NE(named<GvScript>(L"S"), nullptr);
        return *named<GvScript>(L"S");
    }

    // The url loading of the browser's load step, then the initialization of the default traversal.
    void loadUrl() { script().loadFromUrl(&traversal()); }
    void traverse() { script().doGeneric(traversal()); }

    GTraversal& traversal()
    {
        traversal_.loadLevel[kLoadScripts] = 3;
        traversal_.browser = player.get();
        return traversal_;
    }

    int32_t indexOf(const wchar_t* name)
    {
        const GvFieldTable* table = script().getInterfaceTable();
        for (int32_t i = 0; i < table->getNumFields(); ++i)
            if (std::wstring(table->getEntry(i)->name.text()) == name)
                return i;
        return -1;
    }

    // The names of the fields that hand their events to the native object.
    std::vector<std::wstring> connectedFields()
    {
        std::vector<std::wstring> names;
        const GvFieldTable* table = script().getInterfaceTable();
        for (int32_t i = 0; i < table->getNumFields(); ++i) {
            const GvField* field = script().getField(i);
            if (field != nullptr && field->findConnection(&isObjectConnection, nullptr) != nullptr)
                names.emplace_back(table->getEntry(i)->name.text());
        }
        return names;
    }

    static bool isObjectConnection(const GvConnectionBase* connection, const void*)
    {
        return dynamic_cast<const GvScriptObjectConnection*>(connection) != nullptr;
    }

    void send(const wchar_t* field, const wchar_t* value) { WorldPlayer::send(L"S", field, value); }

    ObjectLog log;
    RecordingFactory factory_{log};
    TestHost host_;
    GTraversal traversal_;
};

using Calls = std::vector<std::wstring>;

}  // namespace

TEST_F(NativeScriptWorld, AnObjectEntryCreatesTheObjectHandsItTheNodeAndConnectsItsEventInsAndExposedFields)
{
    ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText) + L" data=hello"));
    loadUrl();
    GvScript& node = script();
    EXPECT_EQ(node.state(), VsScriptState::Compiled);
    EXPECT_EQ(node.getLoadStatus(), GvScript::kLoadTaken);
    EXPECT_EQ(log.calls, (Calls{L"setContainer", L"setData hello"}));
    EXPECT_EQ(log.container, static_cast<Node*>(&node));
    EXPECT_EQ(connectedFields(), (Calls{L"set_x", L"count"}));

    traverse();
    EXPECT_EQ(node.state(), VsScriptState::Initialized);
    EXPECT_EQ(log.calls, (Calls{L"setContainer", L"setData hello", L"initialize"}));
    EXPECT_EQ(log.made, 1);
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(NativeScriptWorld, EventsReachProcessEventWithNameIndexValueAndTimeAndEventsProcessedComesOncePerCascade)
{
    ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText)));
    traverse();
    ASSERT_EQ(script().state(), VsScriptState::Initialized);
    log.calls.clear();

    send(L"set_x", L"0.25");
    send(L"count", L"3");
    send(L"set_x", L"0.5");
    ASSERT_EQ(log.events.size(), 3u);
    const double now = player->getTime();
    const Event expected[] = {{L"set_x", indexOf(L"set_x"), GvFieldTypeId::SFFloat, L"0.25", now},
                              {L"count", indexOf(L"count"), GvFieldTypeId::SFInt32, L"3", now},
                              {L"set_x", indexOf(L"set_x"), GvFieldTypeId::SFFloat, L"0.5", now}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.events[i].name, expected[i].name) << i;
        EXPECT_EQ(log.events[i].index, expected[i].index) << i;
        EXPECT_EQ(log.events[i].type, expected[i].type) << i;
        EXPECT_EQ(log.events[i].value, expected[i].value) << i;
        EXPECT_EQ(log.events[i].time, expected[i].time) << i;
    }
    EXPECT_EQ(log.calls, (Calls{L"processEvent set_x", L"processEvent count", L"processEvent set_x"}));

    player->worldClock().processEvents();
    player->worldClock().processEvents();
    EXPECT_EQ(log.calls.back(), L"eventsProcessed");
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), L"eventsProcessed"), 1);
}

TEST_F(NativeScriptWorld, TheObjectReadsTheEventAndSendsEventOutsThroughTheNodesInterfaces)
{
    ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText)));
    traverse();
    // y = 2 * set_x, read through the event's typed interface and sent through the node's.
    std::vector<HRESULT> results;
    log.onEvent = [this, &results](EventOut* value) {
        void* typed = nullptr;
        results.push_back(value->QueryInterface(IID_EventOutSFFloat, &typed));
        if (typed == nullptr)
            return;
        float x = 0;
        results.push_back(static_cast<EventOutSFFloat*>(typed)->getValue(&x));
        static_cast<EventOutSFFloat*>(typed)->Release();
        IDispatch* y = nullptr;
        BSTR name = SysAllocString(L"y");
        results.push_back(log.container->getEventOut(name, &y));
        SysFreeString(name);
        if (y == nullptr)
            return;
        void* in = nullptr;
        results.push_back(y->QueryInterface(IID_EventInSFFloat, &in));
        y->Release();
        if (in == nullptr)
            return;
        results.push_back(static_cast<EventInSFFloat*>(in)->setValue(2 * x));
        static_cast<EventInSFFloat*>(in)->Release();
    };
    send(L"set_x", L"0.75");
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK, S_OK}));
    GString y;
    ASSERT_TRUE(getNodeEventOutText(*player, L"S", L"y", y));
    EXPECT_EQ(std::wstring(y.text()), L"1.5");
}

TEST_F(NativeScriptWorld, AThrowingProcessEventIsReportedAndTheNextEventIsDelivered)
{
    ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText)));
    traverse();
    log.throwAt = L"set_x";
    send(L"set_x", L"1");
    send(L"count", L"2");
    player->worldClock().processEvents();
    EXPECT_EQ(reporter.errors(), (Calls{L"Exception in native script code= -1, eventName=set_x  \n\n"}));
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[1].value, L"2");
    EXPECT_EQ(log.calls.back(), L"eventsProcessed");
    EXPECT_EQ(script().state(), VsScriptState::Initialized);
}

TEST_F(NativeScriptWorld, AProgramIdIsCheckedInBracesAndCreatedThroughTheHostsTable)
{
    ASSERT_TRUE(loadScript(L"object: clsid=My.ProgId"));
    traverse();
    EXPECT_EQ(script().state(), VsScriptState::Initialized);
    EXPECT_EQ(log.calls, (Calls{L"setContainer", L"initialize"}));
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(NativeScriptWorld, AClassThatIsNoRegisteredPluginIsReportedAndNeverCreated)
{
    struct Case {
        std::wstring entry;
        std::wstring reported;  // the id in the message
    };
    const Case cases[] = {
        {L"object: clsid=" + std::wstring(kUnregisteredText), kUnregisteredText},
        // Quotes stay part of the value: the id is put in braces with them.
        {L"object: clsid=\"" + std::wstring(kClassText) + L"\"", L"{\"" + std::wstring(kClassText) + L"\"}"},
        {L"object: clsid=Other.ProgId data=x", L"{Other.ProgId}"},
        {L"object: data=x", L"{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry.begin(), c.entry.end()));
        reporter.clear();
        ASSERT_TRUE(loadScript(c.entry));
        traverse();
        EXPECT_EQ(script().state(), VsScriptState::Failed);
        EXPECT_EQ(reporter.errors(), (Calls{L"Error: The plugin supporting the \"" + c.reported +
                                            L"\" device is not properly installed.\n"}));
        EXPECT_TRUE(anyText(reporter.warnings(), L"Can't load Script node URL in "));
    }
    EXPECT_EQ(log.made, 0);
}

TEST_F(NativeScriptWorld, AHostWithoutPluginsCreatesNothing)
{
    host_.withPlugins = false;
    ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText)));
    traverse();
    EXPECT_EQ(script().state(), VsScriptState::Failed);
    EXPECT_EQ(log.made, 0);
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(NativeScriptWorld, TheParametersAreTokensWhoseQuotesStayInTheValue)
{
    struct Case {
        std::wstring parameters;
        Calls calls;
    };
    const std::wstring clsid = L"clsid=" + std::wstring(kClassText);
    const Case cases[] = {
        {clsid + L" data=\"hello world\"", {L"setContainer", L"setData \"hello world\""}},
        {L"data=first " + clsid + L" data=second", {L"setContainer", L"setData first"}},
        {clsid + L" dataset=1 data=two", {L"setContainer", L"setData two"}},
        {clsid + L" data=\"a\\\" b\"", {L"setContainer", L"setData \"a\\\" b\""}},
        {L"\t" + clsid + L"\n data=", {L"setContainer"}},
        {clsid, {L"setContainer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameters.begin(), c.parameters.end()));
        log.calls.clear();
        ASSERT_TRUE(loadScript(L"object:" + c.parameters));
        loadUrl();
        EXPECT_EQ(script().state(), VsScriptState::Compiled);
        EXPECT_EQ(log.calls, c.calls);
        script().unload();
    }
}

TEST_F(NativeScriptWorld, AFailedSetUpReleasesTheObjectAndLeavesTheScriptFailed)
{
    struct Case {
        const wchar_t* failAt;
        const wchar_t* throwAt;
        bool answersNativeScript;
        Calls calls;
        Calls errors;
    };
    const Case cases[] = {
        {L"setContainer", L"", true, {L"setContainer"}, {}},
        {L"setData", L"", true, {L"setContainer", L"setData hello"}, {}},
        {L"", L"", false, {}, {}},
        {L"", L"setContainer", true, {L"setContainer"},
         {L"Exception in native script code= -1, eventName=setContainer  \n\n"}},
        {L"initialize", L"", true, {L"setContainer", L"setData hello", L"initialize", L"setContainer(null)"}, {}},
        {L"", L"initialize", true, {L"setContainer", L"setData hello", L"initialize", L"setContainer(null)"},
         {L"Exception in native script code= -1, eventName=initialize  \n\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.failAt) + L"/" + c.throwAt);
        log.calls.clear();
        reporter.clear();
        log.failAt = c.failAt;
        log.throwAt = c.throwAt;
        log.answersNativeScript = c.answersNativeScript;
        ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText) + L" data=hello"));
        traverse();
        EXPECT_EQ(script().state(), VsScriptState::Failed);
        EXPECT_EQ(script().nativeObject(), nullptr);
        EXPECT_EQ(log.live, 0);
        EXPECT_EQ(log.calls, c.calls);
        EXPECT_EQ(reporter.errors(), c.errors);
        EXPECT_TRUE(connectedFields().empty());
        send(L"set_x", L"1");
        EXPECT_TRUE(log.events.empty());
    }
}

TEST_F(NativeScriptWorld, UnloadingShutsTheObjectDownAndLetsItGo)
{
    for (const wchar_t* throwAt : {L"", L"shutdown"}) {
        SCOPED_TRACE(std::wstring(throwAt));
        log.calls.clear();
        reporter.clear();
        log.throwAt = throwAt;
        ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText)));
        traverse();
        ASSERT_EQ(script().state(), VsScriptState::Initialized);
        script().unload();
        EXPECT_EQ(script().state(), VsScriptState::NotLoaded);
        EXPECT_EQ(log.calls, (Calls{L"setContainer", L"initialize", L"shutdown", L"setContainer(null)"}));
        EXPECT_EQ(log.live, 0);
        EXPECT_TRUE(connectedFields().empty());
        ASSERT_EQ(reporter.errors().size(), throwAt[0] != 0 ? 1u : 0u);
        if (throwAt[0] != 0) {
            EXPECT_EQ(reporter.errors()[0], L"Exception in native script code= -1, eventName=shutdown  \n\n");
        }
        send(L"set_x", L"1");
        EXPECT_TRUE(log.events.empty());
    }
    // The next traversal creates a new object.
    log.throwAt.clear();
    traverse();
    EXPECT_EQ(script().state(), VsScriptState::Initialized);
    EXPECT_EQ(log.live, 1);
}

TEST_F(NativeScriptWorld, AnObjectThatUnloadsItsScriptDuringAnEventFinishesTheEventSafely)
{
    ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText)));
    traverse();
    log.onEvent = [this](EventOut*) { script().unload(); };
    send(L"set_x", L"0.5");
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].name, L"set_x");
    EXPECT_EQ(log.events[0].value, L"0.5");
    EXPECT_EQ(log.calls, (Calls{L"setContainer", L"initialize", L"shutdown", L"setContainer(null)",
                                L"processEvent set_x"}));
    EXPECT_EQ(script().state(), VsScriptState::NotLoaded);
    EXPECT_EQ(log.live, 0);
    log.onEvent = nullptr;
    send(L"set_x", L"1");
    EXPECT_EQ(log.events.size(), 1u);
}

TEST_F(NativeScriptWorld, ClosingTheWorldShutsTheObjectDown)
{
    ASSERT_TRUE(loadScript(L"object: clsid=" + std::wstring(kClassText)));
    traverse();
    ASSERT_EQ(log.live, 1);
    player->shutdown();
    EXPECT_EQ(log.live, 0);
    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[log.calls.size() - 2], L"shutdown");
    EXPECT_EQ(log.calls.back(), L"setContainer(null)");
}

// The rendering service attaches no host: an "object:" Script fails and nothing is created.
TEST(NativeScriptWithoutHost, AnObjectScriptEndsFailed)
{
    testsupport::RecordingReporter reporter;
    GPlayerHandle player = GPlayer::create();
    player->setReporter(&reporter);
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    const std::string bytes = "#VRML V2.0 utf8\nDEF S Script { eventIn SFFloat set_x "
                              "url \"object: clsid={5C1D0001-0000-4000-8000-000000000001}\" }\n";
    GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GvByteReader byteReader(&stream);
    GvTextParser parser;
    parser.setInputReader(&byteReader);
    auto* world = new GvScene;
    GvNodeHandle held(world);
    ASSERT_EQ(world->readScene(parser), 0);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    auto* node = rtCast<GvScript>(player->getScene()->getNameSpace()->findNodeByText(L"S"));
    ASSERT_NE(node, nullptr);
    GTraversal traversal;
    traversal.loadLevel[kLoadScripts] = 3;
    traversal.browser = player.get();
    node->doGeneric(traversal);
    EXPECT_EQ(node->state(), VsScriptState::Failed);
    EXPECT_EQ(node->nativeObject(), nullptr);
    EXPECT_EQ(reporter.count(L"Can't load Script node URL in "), 1u);
    player->shutdown();
}
