#pragma once
// The automation interfaces of fields and events, as the type library TelvoraComLib declares them: every
// interface is a dispatch interface whose methods follow IUnknown's and IDispatch's in the order given.
// A field hands them out through GvField::QueryInterface; the ids are in platform/com/TelvoraComLib.h.
//
// Typed interfaces are named EventIn / EventOut followed by the field type name. Single values pass
// vectors, colours, rotations and matrices as pointers to their components, booleans as 16-bit
// automation booleans (-1 true, 0 false), strings as BSTR and nodes as automation objects. Lists pass
// flat arrays of scalars (n scalars for n divided by the component count elements).

#include <cstdint>

#include "platform/com/IDispatch.h"
#include "platform/com/TelvoraComLib.h"

struct EventOutObserver;
struct Node;
struct Path;

struct Field : IDispatch {
    virtual HRESULT getFieldType(int32_t* type) = 0;

protected:
    ~Field() override = default;
};

struct EventIn : IDispatch {
    virtual HRESULT getFieldType(int32_t* type) = 0;
    virtual HRESULT setValueFromText(const wchar_t* text) = 0;

protected:
    ~EventIn() override = default;
};

struct EventOut : IDispatch {
    virtual HRESULT getFieldType(int32_t* type) = 0;
    virtual HRESULT addObserver(EventOutObserver* observer, IDispatch* userData) = 0;
    virtual HRESULT removeObserver(EventOutObserver* observer) = 0;
    virtual HRESULT getValueText(BSTR* text) = 0;

protected:
    ~EventOut() override = default;
};

// Each macro declares the EventIn and EventOut interfaces of one field type, named after it.

// A single value: setValue takes In, getValue fills Out.
#define GV_SINGLE_EVENT_INTERFACES(Type, In, Out)   \
    struct EventIn##Type : EventIn {                \
        virtual HRESULT setValue(In value) = 0;     \
                                                    \
    protected:                                      \
        ~EventIn##Type() override = default;        \
    };                                              \
    struct EventOut##Type : EventOut {              \
        virtual HRESULT getValue(Out value) = 0;    \
                                                    \
    protected:                                      \
        ~EventOut##Type() override = default;       \
    };

// A list: the whole list as n scalars, one element by index, and its size.
#define GV_LIST_EVENT_INTERFACES(Type, SetValues, Set1, GetValues, Get1) \
    struct EventIn##Type : EventIn {                                     \
        virtual HRESULT setValue(int32_t n, SetValues values) = 0;       \
        virtual HRESULT set1Value(int32_t i, Set1 value) = 0;            \
                                                                         \
    protected:                                                           \
        ~EventIn##Type() override = default;                             \
    };                                                                   \
    struct EventOut##Type : EventOut {                                   \
        virtual HRESULT getSize(int32_t* n) = 0;                         \
        virtual HRESULT getValue(int32_t n, GetValues values) = 0;       \
        virtual HRESULT get1Value(int32_t i, Get1 value) = 0;            \
                                                                         \
    protected:                                                           \
        ~EventOut##Type() override = default;                            \
    };

// Lists whose elements pass as one scalar, and lists whose elements pass as their components.
#define GV_NUMBER_LIST_EVENT_INTERFACES(Type, Scalar) \
    GV_LIST_EVENT_INTERFACES(Type, const Scalar*, Scalar, Scalar*, Scalar*)
#define GV_VECTOR_LIST_EVENT_INTERFACES(Type, Scalar) \
    GV_LIST_EVENT_INTERFACES(Type, const Scalar*, const Scalar*, Scalar*, Scalar*)

GV_SINGLE_EVENT_INTERFACES(SFBool, int16_t, int16_t*)

struct EventInSFImage : EventIn {
    virtual HRESULT setValue(int32_t width, int32_t height, int32_t components, int32_t n,
                             const uint8_t* bytes) = 0;
protected:
    ~EventInSFImage() override = default;
};

struct EventOutSFImage : EventOut {
    virtual HRESULT getValue(int32_t* width, int32_t* height, int32_t* components, int32_t n,
                             uint8_t* bytes) = 0;
protected:
    ~EventOutSFImage() override = default;
};

GV_SINGLE_EVENT_INTERFACES(SFTime, double, double*)
GV_SINGLE_EVENT_INTERFACES(SFColor, const float*, float*)
GV_SINGLE_EVENT_INTERFACES(SFFloat, float, float*)
GV_SINGLE_EVENT_INTERFACES(SFInt32, int32_t, int32_t*)
GV_SINGLE_EVENT_INTERFACES(SFNode, IDispatch*, Node**)
GV_SINGLE_EVENT_INTERFACES(SFRotation, const float*, float*)
GV_SINGLE_EVENT_INTERFACES(SFString, BSTR, BSTR*)
GV_SINGLE_EVENT_INTERFACES(SFVec2f, const float*, float*)
GV_SINGLE_EVENT_INTERFACES(SFVec3f, const float*, float*)
GV_SINGLE_EVENT_INTERFACES(SFMatrix, const float*, float*)
GV_SINGLE_EVENT_INTERFACES(SFVec4f, const float*, float*)
GV_SINGLE_EVENT_INTERFACES(SFDouble, double, double*)
GV_SINGLE_EVENT_INTERFACES(SFVec2d, const double*, double*)
GV_SINGLE_EVENT_INTERFACES(SFVec3d, const double*, double*)
GV_SINGLE_EVENT_INTERFACES(SFColorRGBA, const float*, float*)
GV_SINGLE_EVENT_INTERFACES(SFVec4d, const double*, double*)

GV_VECTOR_LIST_EVENT_INTERFACES(MFColor, float)
GV_NUMBER_LIST_EVENT_INTERFACES(MFFloat, float)
GV_NUMBER_LIST_EVENT_INTERFACES(MFInt32, int32_t)
GV_LIST_EVENT_INTERFACES(MFNode, IDispatch* const*, Node*, IDispatch**, Node**)
GV_VECTOR_LIST_EVENT_INTERFACES(MFRotation, float)
GV_NUMBER_LIST_EVENT_INTERFACES(MFString, BSTR)
GV_VECTOR_LIST_EVENT_INTERFACES(MFVec2f, float)
GV_VECTOR_LIST_EVENT_INTERFACES(MFVec3f, float)
GV_NUMBER_LIST_EVENT_INTERFACES(MFTime, double)
GV_VECTOR_LIST_EVENT_INTERFACES(MFVec4f, float)
GV_NUMBER_LIST_EVENT_INTERFACES(MFBool, int16_t)
GV_NUMBER_LIST_EVENT_INTERFACES(MFDouble, double)
GV_VECTOR_LIST_EVENT_INTERFACES(MFVec2d, double)
GV_VECTOR_LIST_EVENT_INTERFACES(MFVec3d, double)
GV_VECTOR_LIST_EVENT_INTERFACES(MFColorRGBA, float)

#undef GV_VECTOR_LIST_EVENT_INTERFACES
#undef GV_NUMBER_LIST_EVENT_INTERFACES
#undef GV_LIST_EVENT_INTERFACES
#undef GV_SINGLE_EVENT_INTERFACES

// SFPath: the path accessors of the held path (GvPath's Path operations) and, for setting, its setNode.
struct EventInSFPath : EventIn {
    virtual HRESULT setNode(int32_t index, Node* node) = 0;

protected:
    ~EventInSFPath() override = default;
};

struct EventOutSFPath : EventOut {
    virtual HRESULT getMatrix(float* matrix) = 0;
    virtual HRESULT getLength(int32_t* count) = 0;
    virtual HRESULT getNode(int32_t index, Node** node) = 0;
    virtual HRESULT getLocalMatrix(int32_t index, float* matrix) = 0;
    virtual HRESULT getField(int32_t index, IDispatch** field, int32_t* element) = 0;
    // A new path object holding a copy of the path.
    virtual HRESULT getValue(Path** path) = 0;

protected:
    ~EventOutSFPath() override = default;
};
