#include "vrml/GvFieldAutomation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "support/RecordingBrowserServices.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

int g_probesDestroyed = 0;

// What a handler eventIn received: the temporary field's type, text and container.
struct Delivery {
    int32_t typeId;
    std::wstring text;
    bool hadContainer;
    std::vector<GvNode*> nodes;
};

class AutomationProbe : public GvNode {
    RT_DECLARE_TYPE(AutomationProbe);
    GV_DECLARE_FIELD_TABLE();

    AutomationProbe()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"position", position, GvFieldEntry::kExposedField);
        table.addField(L"ticks", ticks, GvFieldEntry::kExposedField);
        table.addField(L"weight", weight, GvFieldEntry::kExposedField);
        const auto handler = static_cast<GvEventHandler>(&AutomationProbe::receive);
        table.addEventIn(L"set_flag", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool, handler);
        table.addEventIn(L"set_time", GvSFTime::rtTypeInfo, GvFieldTypeId::SFTime, handler);
        table.addEventIn(L"set_count", GvSFInt32::rtTypeInfo, GvFieldTypeId::SFInt32, handler);
        table.addEventIn(L"set_label", GvSFString::rtTypeInfo, GvFieldTypeId::SFString, handler);
        table.addEventIn(L"set_weights", GvMFFloat::rtTypeInfo, GvFieldTypeId::MFFloat, handler);
        table.addEventIn(L"set_indices", GvMFInt32::rtTypeInfo, GvFieldTypeId::MFInt32, handler);
        table.addEventIn(L"set_nodes", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode, handler);
    }
    ~AutomationProbe() override { ++g_probesDestroyed; }

    int32_t receive(GvField* value)
    {
        GString text;
        value->toText(text);
        Delivery delivery{value->getTypeId(), text.text(), value->getContainer() != nullptr, {}};
        if (auto* list = rtCast<GvMFNode>(value)) {
            for (int32_t i = 0; i < list->getCount(); ++i)
                delivery.nodes.push_back(list->get1Value(i));
        }
        received.push_back(delivery);
        return 1;
    }

    GvSFVec3f position;
    GvMFInt32 ticks;
    GvSFFloat weight;
    std::vector<Delivery> received;
};

RT_DEFINE_TYPE(AutomationProbe, GvNode)
GV_DEFINE_FIELD_TABLE(AutomationProbe)

// A probe made on the heap and held through one counted reference, as a scene holds its nodes.
class HeldProbe {
public:
    HeldProbe() : node_(new AutomationProbe) {}
    AutomationProbe* operator->() const { return static_cast<AutomationProbe*>(node_.get()); }
    AutomationProbe& operator*() const { return *operator->(); }

private:
    GvNodeHandle node_;
};

template <class Interface>
Interface* query(IUnknown* object, REFIID iid)
{
    void* result = nullptr;
    return SUCCEEDED(object->QueryInterface(iid, &result)) ? static_cast<Interface*>(result) : nullptr;
}

template <class Interface>
Interface* query(GvField& field, REFIID iid)
{
    void* result = nullptr;
    return SUCCEEDED(field.QueryInterface(iid, &result)) ? static_cast<Interface*>(result) : nullptr;
}

IDispatch* eventIn(GvNode& node, const wchar_t* name)
{
    std::wstring text(name);
    IDispatch* result = nullptr;
    EXPECT_EQ(node.getEventIn(text.data(), &result), S_OK);
    return result;
}

std::wstring textOf(EventOut* event)
{
    BSTR text = nullptr;
    EXPECT_EQ(event->getValueText(&text), S_OK);
    std::wstring value = text != nullptr ? text : L"<null>";
    SysFreeString(text);
    return value;
}

// A minimal dispatch object with a plain count, for observers' user data and for objects that are no node.
class CountedDispatch : public IDispatch {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
    uint32_t references = 0;
};

// Records each notification with the value text read through the EventOut object it was given.
class RecordingObserver : public EventOutObserver {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT callbackTriggered(IDispatch* value, double timeStamp, IDispatch* userData) override
    {
        auto* event = query<EventOut>(value, IID_EventOut);
        calls.push_back({event != nullptr ? textOf(event) : L"<no EventOut>", timeStamp, userData});
        if (event != nullptr)
            event->Release();
        return S_OK;
    }

    struct Call {
        std::wstring text;
        double time;
        IDispatch* userData;
    };
    std::vector<Call> calls;
    uint32_t references = 0;
};

// The world time a fake browser reports to observers.

TEST(GvFieldAutomationTest, EveryTypedFieldAnswersItsOwnInterfaces)
{
    struct Case {
        std::function<GvField*()> make;
        int32_t typeId;
    };
    const std::vector<Case> cases = {
        {[] { return new GvSFBool; }, GvFieldTypeId::SFBool},
        {[] { return new GvSFImage; }, GvFieldTypeId::SFImage},
        {[] { return new GvSFTime; }, GvFieldTypeId::SFTime},
        {[] { return new GvSFColor; }, GvFieldTypeId::SFColor},
        {[] { return new GvMFColor; }, GvFieldTypeId::MFColor},
        {[] { return new GvSFFloat; }, GvFieldTypeId::SFFloat},
        {[] { return new GvMFFloat; }, GvFieldTypeId::MFFloat},
        {[] { return new GvSFInt32; }, GvFieldTypeId::SFInt32},
        {[] { return new GvMFInt32; }, GvFieldTypeId::MFInt32},
        {[] { return new GvSFNode; }, GvFieldTypeId::SFNode},
        {[] { return new GvMFNode; }, GvFieldTypeId::MFNode},
        {[] { return new GvSFRotation; }, GvFieldTypeId::SFRotation},
        {[] { return new GvMFRotation; }, GvFieldTypeId::MFRotation},
        {[] { return new GvSFString; }, GvFieldTypeId::SFString},
        {[] { return new GvSFUrl; }, GvFieldTypeId::SFString},
        {[] { return new GvMFString; }, GvFieldTypeId::MFString},
        {[] { return new GvMFUrl; }, GvFieldTypeId::MFString},
        {[] { return new GvMFStringWithFileLocation; }, GvFieldTypeId::MFString},
        {[] { return new GvSFVec2f; }, GvFieldTypeId::SFVec2f},
        {[] { return new GvMFVec2f; }, GvFieldTypeId::MFVec2f},
        {[] { return new GvSFVec3f; }, GvFieldTypeId::SFVec3f},
        {[] { return new GvMFVec3f; }, GvFieldTypeId::MFVec3f},
        {[] { return new GvSFMatrix; }, GvFieldTypeId::SFMatrix},
        {[] { return new GvMFTime; }, GvFieldTypeId::MFTime},
        {[] { return new GvSFVec4f; }, GvFieldTypeId::SFVec4f},
        {[] { return new GvMFVec4f; }, GvFieldTypeId::MFVec4f},
        {[] { return new GvMFBool; }, GvFieldTypeId::MFBool},
        {[] { return new GvSFDouble; }, GvFieldTypeId::SFDouble},
        {[] { return new GvMFDouble; }, GvFieldTypeId::MFDouble},
        {[] { return new GvSFVec2d; }, GvFieldTypeId::SFVec2d},
        {[] { return new GvMFVec2d; }, GvFieldTypeId::MFVec2d},
        {[] { return new GvSFVec3d; }, GvFieldTypeId::SFVec3d},
        {[] { return new GvMFVec3d; }, GvFieldTypeId::MFVec3d},
        {[] { return new GvSFColorRGBA; }, GvFieldTypeId::SFColorRGBA},
        {[] { return new GvMFColorRGBA; }, GvFieldTypeId::MFColorRGBA},
        {[] { return new GvSFVec4d; }, GvFieldTypeId::SFVec4d},
    };
    for (const Case& c : cases) {
        GvField* field = c.make();
        SCOPED_TRACE(field->getTypeName());
        field->AddRef();

        auto* typedIn = query<EventIn>(*field, *typedEventInIid(c.typeId));
        auto* typedOut = query<EventOut>(*field, *typedEventOutIid(c.typeId));
        ASSERT_NE(typedIn, nullptr);
        ASSERT_NE(typedOut, nullptr);
        // Every request is a new tear-off holding the field.
        EXPECT_EQ(field->getOwnRefCount(), 3u);
        int32_t type = -1;
        EXPECT_EQ(typedOut->getFieldType(&type), S_OK);
        EXPECT_EQ(type, c.typeId);

        // Within one tear-off: IUnknown is Field, the plain event ids give the typed interfaces (the float
        // field keeps its plain ones), IDispatch and other types' ids give nothing.
        auto* unknown = query<IUnknown>(typedIn, IID_IUnknown);
        auto* field1 = query<Field>(typedIn, IID_Field);
        EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(field1));
        auto* plainIn = query<EventIn>(typedIn, IID_EventIn);
        auto* plainOut = query<EventOut>(typedIn, IID_EventOut);
        auto* sameOut = query<EventOut>(typedIn, *typedEventOutIid(c.typeId));
        if (c.typeId == GvFieldTypeId::SFFloat) {
            EXPECT_NE(plainIn, typedIn);
            EXPECT_NE(plainOut, sameOut);
        } else {
            EXPECT_EQ(plainIn, typedIn);
            EXPECT_EQ(plainOut, sameOut);
        }
        void* none = &type;
        EXPECT_EQ(typedIn->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        const int32_t otherType =
            c.typeId == GvFieldTypeId::SFBool ? GvFieldTypeId::SFInt32 : GvFieldTypeId::SFBool;
        EXPECT_EQ(typedIn->QueryInterface(*typedEventInIid(otherType), &none), E_NOINTERFACE);
        for (IUnknown* object : {static_cast<IUnknown*>(unknown), static_cast<IUnknown*>(field1),
                                 static_cast<IUnknown*>(plainIn), static_cast<IUnknown*>(plainOut),
                                 static_cast<IUnknown*>(sameOut), static_cast<IUnknown*>(typedIn),
                                 static_cast<IUnknown*>(typedOut)})
            object->Release();

        EXPECT_EQ(field->getOwnRefCount(), 1u);
        field->Release();
    }
}

TEST(GvFieldAutomationTest, EngineInternalTypesAnswerNothing)
{
    std::vector<std::unique_ptr<GvField>> fields;
    fields.emplace_back(new GvSFLong);
    fields.emplace_back(new GvMFLong);
    fields.emplace_back(new GvSFEnum);
    fields.emplace_back(new GvSFBitMask);
    for (const auto& field : fields) {
        for (const IID* iid : {&IID_IUnknown, &IID_Field, &IID_EventIn, &IID_EventOut}) {
            void* object = field.get();
            EXPECT_EQ(field->QueryInterface(*iid, &object), E_NOINTERFACE);
            EXPECT_EQ(object, nullptr);
        }
        EXPECT_EQ(field->getOwnRefCount(), 0u);
    }
}

TEST(GvFieldAutomationTest, RefusedRequestsHoldNoReference)
{
    HeldProbe node;
    void* object = &node;
    EXPECT_EQ(node->position.QueryInterface(IID_Node, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(node->position.QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(node->position.QueryInterface(IID_Field, nullptr), E_POINTER);
    EXPECT_EQ(node->refCount(), 1);

    auto* standalone = new GvSFVec3f;
    standalone->AddRef();
    EXPECT_EQ(standalone->QueryInterface(IID_EventInSFColor, &object), E_NOINTERFACE);
    EXPECT_EQ(standalone->getOwnRefCount(), 1u);
    standalone->Release();
}

TEST(GvFieldAutomationTest, TearOffsKeepTheirNodeAlive)
{
    g_probesDestroyed = 0;
    auto* node = new AutomationProbe;
    node->AddRef();
    wchar_t name[] = L"position_changed";
    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
    ASSERT_EQ(node->getEventOut(name, &first), S_OK);
    ASSERT_EQ(node->getEventOut(name, &second), S_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(node->refCount(), 3);
    second->Release();
    EXPECT_EQ(node->refCount(), 2);

    // The last holder of the node is the tear-off.
    node->Release();
    EXPECT_EQ(g_probesDestroyed, 0);
    int32_t type = 0;
    EXPECT_EQ(static_cast<EventOut*>(first)->getFieldType(&type), S_OK);
    EXPECT_EQ(type, GvFieldTypeId::SFVec3f);
    first->Release();
    EXPECT_EQ(g_probesDestroyed, 1);
}

TEST(GvFieldAutomationTest, ValuesThroughTypedInterfacesTouchTheField)
{
    HeldProbe node;
    int32_t fired = 0;
    node->position.addConnection(new fieldtest::CountingConnection(&fired));
    node->position.setDefault(true);

    auto* in = query<EventInSFVec3f>(node->position, IID_EventInSFVec3f);
    auto* out = query<EventOutSFVec3f>(node->position, IID_EventOutSFVec3f);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    const float value[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(in->setValue(value), S_OK);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(node->position.isDefault());
    float back[3] = {};
    EXPECT_EQ(out->getValue(back), S_OK);
    EXPECT_FLOAT_EQ(back[2], 3.0f);

    EXPECT_EQ(in->setValueFromText(L"4 5 6"), S_OK);
    EXPECT_FLOAT_EQ(node->position.getValue().y, 5.0f);
    EXPECT_EQ(in->setValueFromText(L"7 8"), S_FALSE);
    EXPECT_EQ(in->setValueFromText(nullptr), E_POINTER);
    in->Release();
    out->Release();

    auto* ticksIn = query<EventInMFInt32>(node->ticks, IID_EventInMFInt32);
    auto* ticksOut = query<EventOutMFInt32>(node->ticks, IID_EventOutMFInt32);
    const int32_t ticks[2] = {1, 2};
    EXPECT_EQ(ticksIn->setValue(2, ticks), S_OK);
    EXPECT_EQ(textOf(ticksOut), L"[1, 2]");
    int32_t size = 0;
    EXPECT_EQ(ticksOut->getSize(&size), S_OK);
    EXPECT_EQ(size, 2);
    ticksIn->Release();
    ticksOut->Release();

    // The float list has no typed operations of its own; the tear-off supplies the list rules.
    auto* weights = new GvMFFloat;
    weights->AddRef();
    auto* weightsIn = query<EventInMFFloat>(*weights, IID_EventInMFFloat);
    auto* weightsOut = query<EventOutMFFloat>(*weights, IID_EventOutMFFloat);
    EXPECT_EQ(weightsIn->set1Value(2, 0.5f), S_OK);
    EXPECT_EQ(textOf(weightsOut), L"[0, 0, 0.5]");
    float element = -1.0f;
    EXPECT_EQ(weightsOut->get1Value(3, &element), S_FALSE);
    EXPECT_FLOAT_EQ(element, -1.0f);
    weightsIn->Release();
    weightsOut->Release();
    weights->Release();

    EXPECT_EQ(node->refCount(), 1);
}

TEST(GvFieldAutomationTest, ObserversHearEachChangeWithTheWorldTime)
{
    RecordingBrowserServices browser;
    HeldProbe source;
    HeldProbe target;
    target->setBrowser(&browser);
    const int32_t index = target->getFieldIndex(&target->position);
    ASSERT_TRUE(addRoute(&*source, source->getFieldIndex(&source->position), &*target, index, false));

    RecordingObserver observer;
    CountedDispatch userData;
    auto* out = query<EventOut>(target->position, IID_EventOut);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->addObserver(nullptr, nullptr), S_FALSE);
    EXPECT_EQ(out->addObserver(&observer, &userData), S_OK);
    EXPECT_EQ(observer.references, 1u);
    EXPECT_EQ(userData.references, 1u);

    browser.time = 10.0;
    source->position.setValue(1.0f, 2.0f, 3.0f);
    browser.time = 10.5;
    source->position.setValue(4.0f, 5.0f, 6.0f);
    ASSERT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(observer.calls[0].text, L"1 2 3");
    EXPECT_DOUBLE_EQ(observer.calls[0].time, 10.0);
    EXPECT_EQ(observer.calls[1].text, L"4 5 6");
    EXPECT_DOUBLE_EQ(observer.calls[1].time, 10.5);
    EXPECT_EQ(observer.calls[1].userData, &userData);
    // The EventOut objects handed to the observer are gone again.
    EXPECT_EQ(target->refCount(), 2);

    EXPECT_EQ(out->removeObserver(nullptr), S_FALSE);
    EXPECT_EQ(out->removeObserver(&observer), S_OK);
    EXPECT_EQ(observer.references, 0u);
    EXPECT_EQ(userData.references, 0u);
    source->position.setValue(7.0f, 8.0f, 9.0f);
    EXPECT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(out->removeObserver(&observer), S_FALSE);
    out->Release();
    EXPECT_EQ(target->refCount(), 1);
}

TEST(GvFieldAutomationTest, ObserversOutsideAWorldReportNoTime)
{
    RecordingBrowserServices browser;
    browser.time = 3.0;
    HeldProbe withoutBrowser;
    auto* standalone = new GvSFFloat;
    standalone->AddRef();

    RecordingObserver observer;
    for (GvField* field : {static_cast<GvField*>(&withoutBrowser->weight), static_cast<GvField*>(standalone)}) {
        EXPECT_EQ(field->addObserver(&observer, nullptr), S_OK);
        static_cast<GvSFFloat*>(field)->setValue(0.25f);
        EXPECT_EQ(field->removeObserver(&observer), S_OK);
    }
    ASSERT_EQ(observer.calls.size(), 2u);
    for (const auto& call : observer.calls) {
        EXPECT_DOUBLE_EQ(call.time, -1.0);
        EXPECT_EQ(call.text, L"0.25");
    }
    EXPECT_EQ(standalone->getOwnRefCount(), 1u);
    standalone->Release();
}

TEST(GvFieldAutomationTest, HandlerEventInsSendTemporaryFields)
{
    HeldProbe node;
    struct Case {
        const wchar_t* name;
        int32_t typeId;
        std::function<HRESULT(IDispatch*)> send;
        HRESULT result;
        std::wstring text;
    };
    const BSTR label = SysAllocString(L"hello");
    const float weights[2] = {0.5f, 1.5f};
    const int32_t indices[3] = {3, 4, 5};
    const std::vector<Case> cases = {
        {L"set_flag", GvFieldTypeId::SFBool, [](IDispatch* e) { return static_cast<EventInSFBool*>(e)->setValue(7); },
         S_OK, L"TRUE"},
        {L"set_flag", GvFieldTypeId::SFBool,
         [](IDispatch* e) { return static_cast<EventIn*>(e)->setValueFromText(L"maybe"); }, S_FALSE, L"FALSE"},
        {L"set_time", GvFieldTypeId::SFTime, [](IDispatch* e) { return static_cast<EventInSFTime*>(e)->setValue(2.5); },
         S_OK, L"2.5"},
        {L"set_time", GvFieldTypeId::SFTime,
         [](IDispatch* e) { return static_cast<EventIn*>(e)->setValueFromText(nullptr); }, E_POINTER, L"-1"},
        {L"set_count", GvFieldTypeId::SFInt32,
         [](IDispatch* e) { return static_cast<EventInSFInt32*>(e)->setValue(-4); }, S_OK, L"-4"},
        {L"set_label", GvFieldTypeId::SFString,
         [label](IDispatch* e) { return static_cast<EventInSFString*>(e)->setValue(label); }, S_OK, L"hello"},
        {L"set_weights", GvFieldTypeId::MFFloat,
         [&weights](IDispatch* e) { return static_cast<EventInMFFloat*>(e)->setValue(2, weights); }, S_OK,
         L"[0.5, 1.5]"},
        {L"set_weights", GvFieldTypeId::MFFloat,
         [](IDispatch* e) { return static_cast<EventInMFFloat*>(e)->setValue(0, nullptr); }, S_OK, L"[]"},
        {L"set_indices", GvFieldTypeId::MFInt32,
         [&indices](IDispatch* e) { return static_cast<EventInMFInt32*>(e)->setValue(3, indices); }, S_OK,
         L"[3, 4, 5]"},
        {L"set_indices", GvFieldTypeId::MFInt32,
         [](IDispatch* e) { return static_cast<EventIn*>(e)->setValueFromText(L"[7, 8]"); }, S_OK, L"[7, 8]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " -> " << c.result);
        node->received.clear();
        IDispatch* event = eventIn(*node, c.name);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(node->refCount(), 2);
        int32_t type = 0;
        EXPECT_EQ(static_cast<EventIn*>(event)->getFieldType(&type), S_OK);
        EXPECT_EQ(type, c.typeId);

        EXPECT_EQ(c.send(event), c.result);
        ASSERT_EQ(node->received.size(), 1u);
        EXPECT_EQ(node->received[0].typeId, c.typeId);
        EXPECT_EQ(node->received[0].text, c.text);
        EXPECT_FALSE(node->received[0].hadContainer);
        EXPECT_EQ(event->Release(), 0u);
        EXPECT_EQ(node->refCount(), 1);
    }
    SysFreeString(label);

    // Lists of numbers take whole lists only.
    IDispatch* event = eventIn(*node, L"set_weights");
    node->received.clear();
    EXPECT_EQ(static_cast<EventInMFFloat*>(event)->set1Value(0, 1.0f), E_NOTIMPL);
    EXPECT_EQ(static_cast<EventInMFFloat*>(event)->setValue(-1, weights), E_INVALIDARG);
    EXPECT_TRUE(node->received.empty());
    event->Release();
}

TEST(GvFieldAutomationTest, NodeListEventInTakesNativeNodes)
{
    HeldProbe node;
    HeldProbe child;
    Node* childObject = nullptr;
    ASSERT_EQ(child->QueryInterface(IID_Node, reinterpret_cast<void**>(&childObject)), S_OK);
    CountedDispatch notANode;

    IDispatch* event = eventIn(*node, L"set_nodes");
    ASSERT_NE(event, nullptr);
    auto* nodes = static_cast<EventInMFNode*>(event);
    IDispatch* const objects[3] = {childObject, nullptr, &notANode};
    EXPECT_EQ(nodes->setValue(3, objects), S_OK);
    EXPECT_EQ(nodes->setValue(0, objects), S_OK);
    EXPECT_EQ(nodes->set1Value(9, childObject), S_OK);
    EXPECT_EQ(nodes->set1Value(0, nullptr), S_OK);
    ASSERT_EQ(node->received.size(), 4u);
    EXPECT_EQ(node->received[0].nodes, (std::vector<GvNode*>{&*child, nullptr, nullptr}));
    EXPECT_TRUE(node->received[1].nodes.empty());
    EXPECT_EQ(node->received[2].nodes, (std::vector<GvNode*>{&*child}));
    EXPECT_EQ(node->received[3].nodes, (std::vector<GvNode*>{nullptr}));

    // Text is read with the node as the temporary list's container.
    EXPECT_EQ(static_cast<EventIn*>(event)->setValueFromText(L"[]"), S_OK);
    ASSERT_EQ(node->received.size(), 5u);
    EXPECT_TRUE(node->received[4].hadContainer);

    // The node list object is also a dispatch object; no event object is a Field.
    void* object = nullptr;
    EXPECT_EQ(event->QueryInterface(IID_IDispatch, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(event->QueryInterface(IID_Field, &object), E_NOINTERFACE);
    IDispatch* flag = eventIn(*node, L"set_flag");
    EXPECT_EQ(flag->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(flag->QueryInterface(IID_EventInSFBool, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(flag));
    EXPECT_EQ(flag->Release(), 1u);
    flag->Release();

    event->Release();
    childObject->Release();
    EXPECT_EQ(child->refCount(), 1);
    EXPECT_EQ(node->refCount(), 1);
    EXPECT_EQ(notANode.references, 0u);
}

TEST(GvFieldAutomationTest, DispatchWithoutTypeLibrary)
{
    HeldProbe node;
    GvSFPath path;
    path.AddRef();
    std::vector<IDispatch*> objects = {query<IDispatch>(node->position, IID_Field),
                                       eventIn(*node, L"set_count"), static_cast<Field*>(&path)};
    for (IDispatch* object : objects) {
        ASSERT_NE(object, nullptr);
        uint32_t count = 0;
        EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(object->GetTypeInfoCount(nullptr), E_POINTER);
        ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
        EXPECT_EQ(object->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
        EXPECT_EQ(info, nullptr);
        wchar_t name[] = L"setValue";
        OLECHAR* names[1] = {name};
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
        EXPECT_EQ(id, DISPID_UNKNOWN);
        EXPECT_EQ(object->Invoke(1, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    }
    objects[0]->Release();
    objects[1]->Release();
    EXPECT_EQ(node->refCount(), 1);
    EXPECT_EQ(path.getOwnRefCount(), 1u);
}

TEST(GvFieldAutomationTest, PathFieldCarriesItsInterfaces)
{
    HeldProbe first;
    HeldProbe second;
    GvPath value;
    GvPathEntry entry;
    entry.node.set(&*first);
    value.setEntry(0, entry);
    entry.node.set(&*second);
    value.setEntry(1, entry);

    auto* event = new GvEventOutSFPath(value);
    auto* out = query<EventOutSFPath>(*event, IID_EventOutSFPath);
    ASSERT_NE(out, nullptr);
    // One object answers every request and counts on the field.
    EXPECT_EQ(query<EventOutSFPath>(out, IID_EventOut), out);
    EXPECT_EQ(static_cast<void*>(query<EventInSFPath>(out, IID_EventIn)),
              static_cast<void*>(static_cast<EventInSFPath*>(event)));
    EXPECT_EQ(static_cast<void*>(query<Field>(out, IID_IUnknown)), static_cast<void*>(static_cast<Field*>(event)));
    EXPECT_EQ(event->getOwnRefCount(), 4u);
    void* none = nullptr;
    EXPECT_EQ(out->QueryInterface(IID_EventOutSFVec3f, &none), E_NOINTERFACE);
    for (int i = 0; i < 3; ++i)
        out->Release();

    int32_t length = 0;
    EXPECT_EQ(out->getLength(&length), S_OK);
    EXPECT_EQ(length, 2);
    Node* node = nullptr;
    EXPECT_EQ(out->getNode(1, &node), S_OK);
    EXPECT_EQ(node, static_cast<Node*>(&*second));
    node->Release();
    Path* copy = nullptr;
    EXPECT_EQ(out->getValue(&copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getLength(&length), S_OK);
    EXPECT_EQ(length, 2);
    copy->Release();

    const int32_t firstHolders = first->refCount();
    EXPECT_EQ(static_cast<EventInSFPath*>(event)->setNode(0, nullptr), S_OK);
    EXPECT_EQ(event->getValue().getNodeAt(0), nullptr);
    EXPECT_EQ(first->refCount(), firstHolders - 1);

    // The last Release deletes the stand-alone event and with it its hold on the nodes.
    const int32_t secondHolders = second->refCount();
    EXPECT_EQ(out->Release(), 0u);
    EXPECT_EQ(second->refCount(), secondHolders - 1);
}

}  // namespace
