#include "vrml/GvFieldAutomation.h"

#include <new>
#include <utility>

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvListAutomation.h"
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

// What observers of fields outside a world report: the time of no event. Never changed.
const double kNoEventTime = -1.0;

const double* eventTimeOf(const GvField& field)
{
    const auto* node = dynamic_cast<const GvNode*>(field.getContainer());
    if (node != nullptr && node->getBrowser() != nullptr) {
        if (const double* time = node->getBrowser()->timeAddress())
            return time;
    }
    return &kNoEventTime;
}

bool isId(REFIID iid, const IID* wanted)
{
    return wanted != nullptr && iid == *wanted;
}

}  // namespace

// The field's own observer operations.

HRESULT GvField::addObserver(EventOutObserver* observer, IDispatch* userData)
{
    if (observer == nullptr)
        return S_FALSE;
    GvConnectionBase* connection = new (std::nothrow) GvComEventOutObserverConnection(observer, userData,
                                                                                      eventTimeOf(*this));
    if (connection == nullptr)
        return S_FALSE;
    addConnection(connection, false);
    return S_OK;
}

HRESULT GvField::removeObserver(EventOutObserver* observer)
{
    if (observer == nullptr)
        return S_FALSE;
    const int32_t removed = removeConnectionIf(&GvComEventOutObserverConnection::isObserverConnection, observer);
    return removed != 0 ? S_OK : S_FALSE;
}

// Tear-offs.

// The object part of a tear-off: its own reference count (0 after construction) and one reference on its
// owner for as long as it lives.
template <class Owner>
class GComTearOffObject {
public:
    GComTearOffObject(const GComTearOffObject&) = delete;
    GComTearOffObject& operator=(const GComTearOffObject&) = delete;

    virtual uint32_t AddRef() { return ++refCount_; }
    virtual uint32_t Release()
    {
        const uint32_t count = --refCount_;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    explicit GComTearOffObject(Owner& owner) : owner_(owner) { owner_.AddRef(); }
    virtual ~GComTearOffObject() { owner_.Release(); }

    Owner& owner() const { return owner_; }

private:
    uint32_t refCount_ = 0;
    Owner& owner_;
};

class GvField::GvFieldTearOff : public GComTearOffObject<GvField>, public Field, public EventIn, public EventOut {
public:
    explicit GvFieldTearOff(GvField& owner) : GComTearOffObject(owner) {}

    // Hands out the new tear-off's interface for iid. A tear-off without one is deleted at once, which
    // gives back its reference on the field.
    static HRESULT handOut(GvFieldTearOff* tearOff, REFIID iid, void** object)
    {
        if (tearOff == nullptr) {
            *object = nullptr;
            return E_OUTOFMEMORY;
        }
        tearOff->GComTearOffObject::AddRef();
        const HRESULT result = tearOff->QueryInterface(iid, object);
        tearOff->GComTearOffObject::Release();
        return result;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = findInterface(iid);
        if (*object == nullptr)
            return E_NOINTERFACE;
        GComTearOffObject::AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return GComTearOffObject::AddRef(); }
    uint32_t Release() override { return GComTearOffObject::Release(); }

    HRESULT GetTypeInfoCount(uint32_t* count) override { return dispatchTypeInfoCount(count, 1); }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override { return dispatchNoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids) override
    {
        return dispatchNoIdsOfNames(count, ids);
    }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT getFieldType(int32_t* type) override { return owner().getFieldType(type); }
    HRESULT setValueFromText(const wchar_t* text) override { return owner().setValueFromText(text); }
    HRESULT addObserver(EventOutObserver* observer, IDispatch* userData) override
    {
        return owner().addObserver(observer, userData);
    }
    HRESULT removeObserver(EventOutObserver* observer) override { return owner().removeObserver(observer); }
    HRESULT getValueText(BSTR* text) override { return owner().getValueText(text); }

protected:
    ~GvFieldTearOff() override = default;

    // The interface that answers iid, null when none does.
    virtual void* findInterface(REFIID iid)
    {
        if (iid == IID_IUnknown || iid == IID_Field)
            return static_cast<Field*>(this);
        if (iid == IID_EventIn)
            return static_cast<EventIn*>(this);
        if (iid == IID_EventOut)
            return static_cast<EventOut*>(this);
        return nullptr;
    }
};

namespace {

// Makes a tear-off for one request; nothing is made for a null out pointer.
template <class TearOff, class Owner>
HRESULT handOutTearOff(Owner& field, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    return GvField::GvFieldTearOff::handOut(new (std::nothrow) TearOff(field), iid, object);
}

}  // namespace

// A tear-off with the typed interfaces In and Out of its field class: EventIn and EventOut are answered by
// them, as are their own ids. The IUnknown and IDispatch methods of every interface are the tear-off's.
template <class Owner, class In, class Out>
class GvTypedTearOff : public GvField::GvFieldTearOff, public In, public Out {
public:
    explicit GvTypedTearOff(Owner& owner) : GvFieldTearOff(owner) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return GvFieldTearOff::QueryInterface(iid, object); }
    uint32_t AddRef() override { return GvFieldTearOff::AddRef(); }
    uint32_t Release() override { return GvFieldTearOff::Release(); }
    HRESULT GetTypeInfoCount(uint32_t* count) override { return GvFieldTearOff::GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override
    {
        return GvFieldTearOff::GetTypeInfo(index, locale, info);
    }
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) override
    {
        return GvFieldTearOff::GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argError) override
    {
        return GvFieldTearOff::Invoke(id, iid, locale, flags, params, result, exception, argError);
    }
    HRESULT getFieldType(int32_t* type) override { return GvFieldTearOff::getFieldType(type); }
    HRESULT setValueFromText(const wchar_t* text) override { return GvFieldTearOff::setValueFromText(text); }
    HRESULT addObserver(EventOutObserver* observer, IDispatch* userData) override
    {
        return GvFieldTearOff::addObserver(observer, userData);
    }
    HRESULT removeObserver(EventOutObserver* observer) override { return GvFieldTearOff::removeObserver(observer); }
    HRESULT getValueText(BSTR* text) override { return GvFieldTearOff::getValueText(text); }

protected:
    Owner& field() const { return static_cast<Owner&>(owner()); }

    void* findInterface(REFIID iid) override
    {
        const int32_t typeId = owner().getTypeId();
        if (iid == IID_EventIn || isId(iid, typedEventInIid(typeId)))
            return static_cast<In*>(this);
        if (iid == IID_EventOut || isId(iid, typedEventOutIid(typeId)))
            return static_cast<Out*>(this);
        return GvFieldTearOff::findInterface(iid);
    }
};

// Single values set and read as one scalar.
template <class Owner, class In, class Out, class Scalar>
class GvScalarTearOff : public GvTypedTearOff<Owner, In, Out> {
public:
    using GvTypedTearOff<Owner, In, Out>::GvTypedTearOff;

    HRESULT setValue(Scalar value) override
    {
        this->field().setValue(value);
        return S_OK;
    }
    HRESULT getValue(Scalar* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        *value = this->field().getValue();
        return S_OK;
    }
};

// Single values passed as their components.
template <class Owner, class In, class Out, class Scalar>
class GvComponentsTearOff : public GvTypedTearOff<Owner, In, Out> {
public:
    using GvTypedTearOff<Owner, In, Out>::GvTypedTearOff;

    HRESULT setValue(const Scalar* value) override { return this->field().setValue(value); }
    HRESULT getValue(Scalar* value) override { return this->field().getValue(value); }
};

// Lists whose classes answer the typed list operations under their interface names.
template <class Owner, class In, class Out, class SetValues, class Set1, class GetValues, class Get1>
class GvListTearOff : public GvTypedTearOff<Owner, In, Out> {
public:
    using GvTypedTearOff<Owner, In, Out>::GvTypedTearOff;

    HRESULT setValue(int32_t n, SetValues values) override { return this->field().setValue(n, values); }
    HRESULT set1Value(int32_t i, Set1 value) override { return this->field().set1Value(i, value); }
    HRESULT getSize(int32_t* n) override { return this->field().getSize(n); }
    HRESULT getValue(int32_t n, GetValues values) override { return this->field().getValue(n, values); }
    HRESULT get1Value(int32_t i, Get1 value) override { return this->field().get1Value(i, value); }
};

template <class Owner, class In, class Out, class Scalar>
using GvVectorListTearOff = GvListTearOff<Owner, In, Out, const Scalar*, const Scalar*, Scalar*, Scalar*>;

template <class Owner, class In, class Out, class Scalar>
using GvNumberListTearOff = GvListTearOff<Owner, In, Out, const Scalar*, Scalar, Scalar*, Scalar*>;

// The QueryInterface of a field class: a new tear-off of the class's own for each request.
#define GV_TEAR_OFF_QUERY_INTERFACE(Type)                             \
    HRESULT Gv##Type::QueryInterface(REFIID iid, void** object)       \
    {                                                                 \
        return handOutTearOff<Gv##Type##TearOff>(*this, iid, object); \
    }

// A tear-off that is one of the shapes above with nothing of its own, and its QueryInterface.
#define GV_SHAPED_TEAR_OFF(Type, Shape, Scalar)                                                  \
    class Gv##Type::Gv##Type##TearOff final                                                      \
        : public Shape<Gv##Type, EventIn##Type, EventOut##Type, Scalar> {                        \
        using Base = Shape<Gv##Type, EventIn##Type, EventOut##Type, Scalar>;                     \
                                                                                                 \
    public:                                                                                      \
        using Base::Base;                                                                        \
    };                                                                                           \
    GV_TEAR_OFF_QUERY_INTERFACE(Type)

// Booleans.

class GvSFBool::GvSFBoolTearOff final : public GvTypedTearOff<GvSFBool, EventInSFBool, EventOutSFBool> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(int16_t value) override { return field().automationSetValue(value); }
    HRESULT getValue(int16_t* value) override { return field().automationGetValue(value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(SFBool)

class GvMFBool::GvMFBoolTearOff final : public GvTypedTearOff<GvMFBool, EventInMFBool, EventOutMFBool> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(int32_t n, const int16_t* values) override { return field().automationSetValue(n, values); }
    HRESULT set1Value(int32_t i, int16_t value) override { return field().automationSet1Value(i, value); }
    HRESULT getSize(int32_t* n) override { return field().automationGetSize(n); }
    HRESULT getValue(int32_t n, int16_t* values) override { return field().automationGetValue(n, values); }
    HRESULT get1Value(int32_t i, int16_t* value) override { return field().automationGet1Value(i, value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(MFBool)

// Numbers.

// The float field answers EventIn and EventOut with its untyped interfaces.
class GvSFFloat::GvSFFloatTearOff final
    : public GvScalarTearOff<GvSFFloat, EventInSFFloat, EventOutSFFloat, float> {
public:
    using GvScalarTearOff::GvScalarTearOff;

protected:
    void* findInterface(REFIID iid) override
    {
        if (iid == IID_EventIn || iid == IID_EventOut)
            return GvFieldTearOff::findInterface(iid);
        return GvScalarTearOff::findInterface(iid);
    }
};

GV_TEAR_OFF_QUERY_INTERFACE(SFFloat)

// The list class has no typed operations of its own; the shared list helpers give them.
class GvMFFloat::GvMFFloatTearOff final : public GvTypedTearOff<GvMFFloat, EventInMFFloat, EventOutMFFloat> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(int32_t n, const float* values) override { return gvListSetValue<1>(field(), n, values); }
    HRESULT set1Value(int32_t i, float value) override { return gvListSet1Value<1>(field(), i, &value); }
    HRESULT getSize(int32_t* n) override { return gvListGetSize(field(), n); }
    HRESULT getValue(int32_t n, float* values) override { return gvListGetValue<1>(field(), n, values); }
    HRESULT get1Value(int32_t i, float* value) override { return gvListGet1Value<1>(field(), i, value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(MFFloat)

GV_SHAPED_TEAR_OFF(SFInt32, GvScalarTearOff, int32_t)
GV_SHAPED_TEAR_OFF(MFInt32, GvNumberListTearOff, int32_t)
GV_SHAPED_TEAR_OFF(SFDouble, GvScalarTearOff, double)
GV_SHAPED_TEAR_OFF(MFDouble, GvNumberListTearOff, double)
GV_SHAPED_TEAR_OFF(SFTime, GvScalarTearOff, double)
GV_SHAPED_TEAR_OFF(MFTime, GvNumberListTearOff, double)

// Vectors and colours.

GV_SHAPED_TEAR_OFF(SFVec2f, GvComponentsTearOff, float)
GV_SHAPED_TEAR_OFF(MFVec2f, GvVectorListTearOff, float)
GV_SHAPED_TEAR_OFF(SFVec3f, GvComponentsTearOff, float)
GV_SHAPED_TEAR_OFF(MFVec3f, GvVectorListTearOff, float)
GV_SHAPED_TEAR_OFF(SFVec4f, GvComponentsTearOff, float)
GV_SHAPED_TEAR_OFF(MFVec4f, GvVectorListTearOff, float)
GV_SHAPED_TEAR_OFF(SFVec2d, GvComponentsTearOff, double)
GV_SHAPED_TEAR_OFF(MFVec2d, GvVectorListTearOff, double)
GV_SHAPED_TEAR_OFF(SFVec3d, GvComponentsTearOff, double)
GV_SHAPED_TEAR_OFF(MFVec3d, GvVectorListTearOff, double)
GV_SHAPED_TEAR_OFF(SFVec4d, GvComponentsTearOff, double)
GV_SHAPED_TEAR_OFF(SFColor, GvComponentsTearOff, float)
GV_SHAPED_TEAR_OFF(MFColor, GvVectorListTearOff, float)
GV_SHAPED_TEAR_OFF(SFColorRGBA, GvComponentsTearOff, float)
GV_SHAPED_TEAR_OFF(MFColorRGBA, GvVectorListTearOff, float)

// Rotations and matrices.

class GvSFRotation::GvSFRotationTearOff final
    : public GvTypedTearOff<GvSFRotation, EventInSFRotation, EventOutSFRotation> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(const float* value) override { return field().setValueFloats(value); }
    HRESULT getValue(float* value) override { return field().getValue(value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(SFRotation)
GV_SHAPED_TEAR_OFF(MFRotation, GvVectorListTearOff, float)
GV_SHAPED_TEAR_OFF(SFMatrix, GvComponentsTearOff, float)

// Strings (the URL classes and the located string list share these).

class GvSFString::GvSFStringTearOff final
    : public GvTypedTearOff<GvSFString, EventInSFString, EventOutSFString> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(BSTR value) override { return field().automationSetValue(value); }
    HRESULT getValue(BSTR* value) override { return field().automationGetValue(value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(SFString)

class GvMFString::GvMFStringTearOff final
    : public GvTypedTearOff<GvMFString, EventInMFString, EventOutMFString> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(int32_t n, const BSTR* values) override { return field().automationSetValue(n, values); }
    HRESULT set1Value(int32_t i, BSTR value) override { return field().automationSet1Value(i, value); }
    HRESULT getSize(int32_t* n) override { return field().automationGetSize(n); }
    HRESULT getValue(int32_t n, BSTR* values) override { return field().automationGetValue(n, values); }
    HRESULT get1Value(int32_t i, BSTR* value) override { return field().automationGet1Value(i, value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(MFString)

// Images and nodes.

class GvSFImage::GvSFImageTearOff final : public GvTypedTearOff<GvSFImage, EventInSFImage, EventOutSFImage> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(int32_t width, int32_t height, int32_t components, int32_t n, const uint8_t* bytes) override
    {
        return field().setValue(width, height, components, n, bytes);
    }
    HRESULT getValue(int32_t* width, int32_t* height, int32_t* components, int32_t n, uint8_t* bytes) override
    {
        return field().getValue(width, height, components, n, bytes);
    }
};

GV_TEAR_OFF_QUERY_INTERFACE(SFImage)

class GvSFNode::GvSFNodeTearOff final : public GvTypedTearOff<GvSFNode, EventInSFNode, EventOutSFNode> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(IDispatch* value) override { return field().setValueFromObject(value); }
    HRESULT getValue(Node** value) override { return field().getValueAsObject(value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(SFNode)

class GvMFNode::GvMFNodeTearOff final : public GvTypedTearOff<GvMFNode, EventInMFNode, EventOutMFNode> {
public:
    using GvTypedTearOff::GvTypedTearOff;
    HRESULT setValue(int32_t n, IDispatch* const* values) override { return field().setValueFromObjects(n, values); }
    HRESULT set1Value(int32_t i, Node* value) override { return field().set1ValueFromObject(i, value); }
    HRESULT getSize(int32_t* n) override { return field().getSize(n); }
    HRESULT getValue(int32_t n, IDispatch** values) override { return field().getValueAsObjects(n, values); }
    HRESULT get1Value(int32_t i, Node** value) override { return field().get1ValueAsObject(i, value); }
};

GV_TEAR_OFF_QUERY_INTERFACE(MFNode)

#undef GV_SHAPED_TEAR_OFF
#undef GV_TEAR_OFF_QUERY_INTERFACE

// SFPath: the interfaces are the field's own.

HRESULT GvSFPath::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_Field)
        *object = static_cast<Field*>(this);
    else if (iid == IID_EventIn || iid == IID_EventInSFPath)
        *object = static_cast<EventInSFPath*>(this);
    else if (iid == IID_EventOut || iid == IID_EventOutSFPath)
        *object = static_cast<EventOutSFPath*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t GvSFPath::AddRef() { return GvField::AddRef(); }
uint32_t GvSFPath::Release() { return GvField::Release(); }
HRESULT GvSFPath::GetTypeInfoCount(uint32_t* count) { return dispatchTypeInfoCount(count, 1); }
HRESULT GvSFPath::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) { return dispatchNoTypeInfo(info); }

HRESULT GvSFPath::GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids)
{
    return dispatchNoIdsOfNames(count, ids);
}

HRESULT GvSFPath::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*)
{
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT GvSFPath::getFieldType(int32_t* type) { return GvField::getFieldType(type); }
HRESULT GvSFPath::setValueFromText(const wchar_t* text) { return GvField::setValueFromText(text); }

HRESULT GvSFPath::addObserver(EventOutObserver* observer, IDispatch* userData)
{
    return GvField::addObserver(observer, userData);
}

HRESULT GvSFPath::removeObserver(EventOutObserver* observer) { return GvField::removeObserver(observer); }
HRESULT GvSFPath::getValueText(BSTR* text) { return GvField::getValueText(text); }
HRESULT GvSFPath::setNode(int32_t index, Node* node) { return path_.setNode(index, node); }
HRESULT GvSFPath::getMatrix(float* matrix) { return path_.getMatrix(matrix); }
HRESULT GvSFPath::getLength(int32_t* count) { return path_.getLength(count); }
HRESULT GvSFPath::getNode(int32_t index, Node** node) { return path_.getNode(index, node); }
HRESULT GvSFPath::getLocalMatrix(int32_t index, float* matrix) { return path_.getLocalMatrix(index, matrix); }

HRESULT GvSFPath::getField(int32_t index, IDispatch** field, int32_t* element)
{
    return path_.getField(index, field, element);
}

HRESULT GvSFPath::getValue(Path** path) { return std::as_const(*this).getValue(path); }

// EventIn objects of handler eventIns.

template <class Interface, class ValueField, int32_t TypeId>
GvHandlerEventIn<Interface, ValueField, TypeId>::GvHandlerEventIn(GvNode& node, GvEventHandler handler,
                                                                 int32_t thisAdjustment)
    : node_(&node), handler_(handler), thisAdjustment_(thisAdjustment)
{
}

template <class Interface, class ValueField, int32_t TypeId>
HRESULT GvHandlerEventIn<Interface, ValueField, TypeId>::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    const bool answers = iid == IID_IUnknown || iid == IID_EventIn || isId(iid, typedEventInIid(TypeId)) ||
                         (TypeId == GvFieldTypeId::MFNode && iid == IID_IDispatch);
    if (!answers) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
}

template <class Interface, class ValueField, int32_t TypeId>
uint32_t GvHandlerEventIn<Interface, ValueField, TypeId>::AddRef()
{
    return ++refCount_;
}

template <class Interface, class ValueField, int32_t TypeId>
uint32_t GvHandlerEventIn<Interface, ValueField, TypeId>::Release()
{
    const uint32_t count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

template <class Interface, class ValueField, int32_t TypeId>
HRESULT GvHandlerEventIn<Interface, ValueField, TypeId>::GetTypeInfoCount(uint32_t* count)
{
    return dispatchTypeInfoCount(count, 1);
}

template <class Interface, class ValueField, int32_t TypeId>
HRESULT GvHandlerEventIn<Interface, ValueField, TypeId>::GetTypeInfo(uint32_t, LCID, ITypeInfo** info)
{
    return dispatchNoTypeInfo(info);
}

template <class Interface, class ValueField, int32_t TypeId>
HRESULT GvHandlerEventIn<Interface, ValueField, TypeId>::GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID,
                                                                        DISPID* ids)
{
    return dispatchNoIdsOfNames(count, ids);
}

template <class Interface, class ValueField, int32_t TypeId>
HRESULT GvHandlerEventIn<Interface, ValueField, TypeId>::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*,
                                                                 VARIANT*, EXCEPINFO*, uint32_t*)
{
    return DISP_E_MEMBERNOTFOUND;
}

template <class Interface, class ValueField, int32_t TypeId>
HRESULT GvHandlerEventIn<Interface, ValueField, TypeId>::getFieldType(int32_t* type)
{
    if (type == nullptr)
        return E_POINTER;
    *type = TypeId;
    return S_OK;
}

template <class Interface, class ValueField, int32_t TypeId>
HRESULT GvHandlerEventIn<Interface, ValueField, TypeId>::setValueFromText(const wchar_t* text)
{
    ValueField value;
    if constexpr (TypeId == GvFieldTypeId::MFNode)
        value.setContainer(node_.get());
    const HRESULT result = value.setValueFromText(text);
    send(value);
    return result;
}

template <class Interface, class ValueField, int32_t TypeId>
void GvHandlerEventIn<Interface, ValueField, TypeId>::send(ValueField& value)
{
    gvCallEventHandler(node_.get(), handler_, thisAdjustment_, &value);
}

template class GvHandlerEventIn<EventInSFBool, GvSFBool, GvFieldTypeId::SFBool>;
template class GvHandlerEventIn<EventInSFTime, GvSFTime, GvFieldTypeId::SFTime>;
template class GvHandlerEventIn<EventInSFInt32, GvSFInt32, GvFieldTypeId::SFInt32>;
template class GvHandlerEventIn<EventInSFString, GvSFString, GvFieldTypeId::SFString>;
template class GvHandlerEventIn<EventInMFFloat, GvMFFloat, GvFieldTypeId::MFFloat>;
template class GvHandlerEventIn<EventInMFInt32, GvMFInt32, GvFieldTypeId::MFInt32>;
template class GvHandlerEventIn<EventInMFNode, GvMFNode, GvFieldTypeId::MFNode>;

HRESULT GvEventInSFBool::setValue(int16_t value)
{
    GvSFBool field;
    field.setValue(value != 0);
    send(field);
    return S_OK;
}

HRESULT GvEventInSFTime::setValue(double value)
{
    GvSFTime field;
    field.setValue(value);
    send(field);
    return S_OK;
}

HRESULT GvEventInSFInt32::setValue(int32_t value)
{
    GvSFInt32 field;
    field.setValue(value);
    send(field);
    return S_OK;
}

HRESULT GvEventInSFString::setValue(BSTR value)
{
    GvSFString field;
    field.setValue(value != nullptr ? value : L"");
    send(field);
    return S_OK;
}

HRESULT GvEventInMFFloat::setValue(int32_t n, const float* values)
{
    GvMFFloat field;
    const HRESULT result = gvListSetValue<1>(field, n, values);
    if (FAILED(result))
        return result;
    send(field);
    return S_OK;
}

HRESULT GvEventInMFFloat::set1Value(int32_t, float)
{
    return E_NOTIMPL;
}

HRESULT GvEventInMFInt32::setValue(int32_t n, const int32_t* values)
{
    GvMFInt32 field;
    const HRESULT result = field.setValue(n, values);
    if (FAILED(result))
        return result;
    send(field);
    return S_OK;
}

HRESULT GvEventInMFInt32::set1Value(int32_t, int32_t)
{
    return E_NOTIMPL;
}

HRESULT GvEventInMFNode::setValue(int32_t n, IDispatch* const* values)
{
    GvMFNode field;
    if (n > 0 && values != nullptr) {
        const HRESULT result = field.setValueFromObjects(n, values);
        if (FAILED(result))
            return result;
    }
    send(field);
    return S_OK;
}

HRESULT GvEventInMFNode::set1Value(int32_t, Node* value)
{
    GvMFNode field;
    IDispatch* const object = value;
    const HRESULT result = field.setValueFromObjects(1, &object);
    if (FAILED(result))
        return result;
    send(field);
    return S_OK;
}

namespace {

template <class EventInObject>
IDispatch* makeEventIn(GvNode& node, const GvFieldEntry& entry)
{
    auto* object = new (std::nothrow) EventInObject(node, entry.handler, entry.thisAdjustment);
    if (object == nullptr)
        return nullptr;
    IDispatch* eventIn = nullptr;
    object->QueryInterface(IID_EventIn, reinterpret_cast<void**>(&eventIn));
    return eventIn;
}

}  // namespace

IDispatch* gvMakeHandlerEventIn(GvNode& node, const GvFieldEntry& entry)
{
    switch (entry.typeId) {
    case GvFieldTypeId::SFBool: return makeEventIn<GvEventInSFBool>(node, entry);
    case GvFieldTypeId::SFTime: return makeEventIn<GvEventInSFTime>(node, entry);
    case GvFieldTypeId::SFInt32: return makeEventIn<GvEventInSFInt32>(node, entry);
    case GvFieldTypeId::SFString: return makeEventIn<GvEventInSFString>(node, entry);
    case GvFieldTypeId::MFFloat: return makeEventIn<GvEventInMFFloat>(node, entry);
    case GvFieldTypeId::MFInt32: return makeEventIn<GvEventInMFInt32>(node, entry);
    case GvFieldTypeId::MFNode: return makeEventIn<GvEventInMFNode>(node, entry);
    default: return nullptr;
    }
}
