#pragma once

// Automation objects of fields and events beyond the tear-offs a field makes for itself: the eventIn
// objects that stand for a node's handler eventIns (which have no field behind them), and the stand-alone
// SFPath event. A node's getEventIn makes the eventIn objects through GvNode::eventInFactory, which this
// layer installs. The tear-offs themselves are private to GvFieldAutomation.cpp.
//
// Every object here is used under the browser's lock; reference counts are plain.

#include <cstdint>

#include "vrml/GvFieldInterfaces.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvSFPath.h"

class GvField;

// The eventIn object of a handler eventIn. Each call builds a temporary field of the event's type (no
// container, no connections, default value) holding the value and calls the handler with it, as a route
// would; the temporary field is destroyed afterwards. The object holds a reference on its node and is
// deleted by the Release that brings its count (0 after construction) back to 0.
template <class Interface, class ValueField, int32_t TypeId>
class GvHandlerEventIn : public Interface {
public:
    GvHandlerEventIn(GvNode& node, GvEventHandler handler, int32_t thisAdjustment);
    GvHandlerEventIn(const GvHandlerEventIn&) = delete;
    GvHandlerEventIn& operator=(const GvHandlerEventIn&) = delete;

    // IUnknown, the typed EventIn id and EventIn answer this object (the MFNode one also IDispatch).
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Without a type library: one type information claimed, none given, no names, nothing invoked.
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argError) override;

    HRESULT getFieldType(int32_t* type) override;
    // The text converted into the temporary field (MFNode: with the node as its container, so that the text
    // is read in the node's context), then the handler, whatever the conversion gave; answers the
    // conversion's result.
    HRESULT setValueFromText(const wchar_t* text) override;

    GvNode* getNode() const { return node_.get(); }
    uint32_t getRefCount() const { return refCount_; }

protected:
    ~GvHandlerEventIn() override = default;

    // Calls the handler on the node with the temporary field.
    void send(ValueField& value);

private:
    uint32_t refCount_ = 0;
    GvNodeHandle node_;
    GvEventHandler handler_;
    int32_t thisAdjustment_;
};

class GvSFBool;
class GvSFTime;
class GvSFInt32;
class GvSFString;
class GvMFFloat;
class GvMFInt32;
class GvMFNode;

extern template class GvHandlerEventIn<EventInSFBool, GvSFBool, GvFieldTypeId::SFBool>;
extern template class GvHandlerEventIn<EventInSFTime, GvSFTime, GvFieldTypeId::SFTime>;
extern template class GvHandlerEventIn<EventInSFInt32, GvSFInt32, GvFieldTypeId::SFInt32>;
extern template class GvHandlerEventIn<EventInSFString, GvSFString, GvFieldTypeId::SFString>;
extern template class GvHandlerEventIn<EventInMFFloat, GvMFFloat, GvFieldTypeId::MFFloat>;
extern template class GvHandlerEventIn<EventInMFInt32, GvMFInt32, GvFieldTypeId::MFInt32>;
extern template class GvHandlerEventIn<EventInMFNode, GvMFNode, GvFieldTypeId::MFNode>;

// Non-zero is TRUE.
class GvEventInSFBool final : public GvHandlerEventIn<EventInSFBool, GvSFBool, GvFieldTypeId::SFBool> {
public:
    using GvHandlerEventIn::GvHandlerEventIn;
    HRESULT setValue(int16_t value) override;
};

class GvEventInSFTime final : public GvHandlerEventIn<EventInSFTime, GvSFTime, GvFieldTypeId::SFTime> {
public:
    using GvHandlerEventIn::GvHandlerEventIn;
    HRESULT setValue(double value) override;
};

class GvEventInSFInt32 final : public GvHandlerEventIn<EventInSFInt32, GvSFInt32, GvFieldTypeId::SFInt32> {
public:
    using GvHandlerEventIn::GvHandlerEventIn;
    HRESULT setValue(int32_t value) override;
};

// A null text sends the empty string.
class GvEventInSFString final : public GvHandlerEventIn<EventInSFString, GvSFString, GvFieldTypeId::SFString> {
public:
    using GvHandlerEventIn::GvHandlerEventIn;
    HRESULT setValue(BSTR value) override;
};

// setValue stores as the list's own setValue does; values it refuses (a negative count, a missing array)
// are answered with its error and nothing is sent. set1Value is not implemented.
class GvEventInMFFloat final : public GvHandlerEventIn<EventInMFFloat, GvMFFloat, GvFieldTypeId::MFFloat> {
public:
    using GvHandlerEventIn::GvHandlerEventIn;
    HRESULT setValue(int32_t n, const float* values) override;
    HRESULT set1Value(int32_t i, float value) override;
};

class GvEventInMFInt32 final : public GvHandlerEventIn<EventInMFInt32, GvMFInt32, GvFieldTypeId::MFInt32> {
public:
    using GvHandlerEventIn::GvHandlerEventIn;
    HRESULT setValue(int32_t n, const int32_t* values) override;
    HRESULT set1Value(int32_t i, int32_t value) override;
};

// Objects become the engine nodes behind their Node interfaces, null for a null object or one that is
// not a node. setValue with a count below 1 sends an empty list; set1Value sends a one-entry list (the
// index is not used).
class GvEventInMFNode final : public GvHandlerEventIn<EventInMFNode, GvMFNode, GvFieldTypeId::MFNode> {
public:
    using GvHandlerEventIn::GvHandlerEventIn;
    HRESULT setValue(int32_t n, IDispatch* const* values) override;
    HRESULT set1Value(int32_t i, Node* value) override;
};

// The eventIn object for a handler entry of one of the seven types above, with a reference (count 1), or
// null for any other type. This is what GvNode::eventInFactory is set to.
IDispatch* gvMakeHandlerEventIn(GvNode& node, const GvFieldEntry& entry);

// An SFPath event standing alone: the field counts its own references and the Release that brings the
// count back to 0 deletes it.
class GvEventOutSFPath final : public GvSFPath {
public:
    GvEventOutSFPath() = default;
    explicit GvEventOutSFPath(const GvPath& path) : GvSFPath(path) {}
};
