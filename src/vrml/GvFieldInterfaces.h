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

struct EventInSFBool : EventIn {
    virtual HRESULT setValue(int16_t value) = 0;
protected:
    ~EventInSFBool() override = default;
};

struct EventOutSFBool : EventOut {
    virtual HRESULT getValue(int16_t* value) = 0;
protected:
    ~EventOutSFBool() override = default;
};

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

struct EventInSFTime : EventIn {
    virtual HRESULT setValue(double value) = 0;
protected:
    ~EventInSFTime() override = default;
};

struct EventOutSFTime : EventOut {
    virtual HRESULT getValue(double* value) = 0;
protected:
    ~EventOutSFTime() override = default;
};

struct EventInSFColor : EventIn {
    virtual HRESULT setValue(const float* value) = 0;
protected:
    ~EventInSFColor() override = default;
};

struct EventOutSFColor : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFColor() override = default;
};

struct EventInSFFloat : EventIn {
    virtual HRESULT setValue(float value) = 0;
protected:
    ~EventInSFFloat() override = default;
};

struct EventOutSFFloat : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFFloat() override = default;
};

struct EventInSFInt32 : EventIn {
    virtual HRESULT setValue(int32_t value) = 0;
protected:
    ~EventInSFInt32() override = default;
};

struct EventOutSFInt32 : EventOut {
    virtual HRESULT getValue(int32_t* value) = 0;
protected:
    ~EventOutSFInt32() override = default;
};

struct EventInSFNode : EventIn {
    virtual HRESULT setValue(IDispatch* value) = 0;
protected:
    ~EventInSFNode() override = default;
};

struct EventOutSFNode : EventOut {
    virtual HRESULT getValue(Node** value) = 0;
protected:
    ~EventOutSFNode() override = default;
};

struct EventInSFRotation : EventIn {
    virtual HRESULT setValue(const float* value) = 0;
protected:
    ~EventInSFRotation() override = default;
};

struct EventOutSFRotation : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFRotation() override = default;
};

struct EventInSFString : EventIn {
    virtual HRESULT setValue(BSTR value) = 0;
protected:
    ~EventInSFString() override = default;
};

struct EventOutSFString : EventOut {
    virtual HRESULT getValue(BSTR* value) = 0;
protected:
    ~EventOutSFString() override = default;
};

struct EventInSFVec2f : EventIn {
    virtual HRESULT setValue(const float* value) = 0;
protected:
    ~EventInSFVec2f() override = default;
};

struct EventOutSFVec2f : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFVec2f() override = default;
};

struct EventInSFVec3f : EventIn {
    virtual HRESULT setValue(const float* value) = 0;
protected:
    ~EventInSFVec3f() override = default;
};

struct EventOutSFVec3f : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFVec3f() override = default;
};

struct EventInSFMatrix : EventIn {
    virtual HRESULT setValue(const float* value) = 0;
protected:
    ~EventInSFMatrix() override = default;
};

struct EventOutSFMatrix : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFMatrix() override = default;
};

struct EventInSFVec4f : EventIn {
    virtual HRESULT setValue(const float* value) = 0;
protected:
    ~EventInSFVec4f() override = default;
};

struct EventOutSFVec4f : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFVec4f() override = default;
};

struct EventInSFDouble : EventIn {
    virtual HRESULT setValue(double value) = 0;
protected:
    ~EventInSFDouble() override = default;
};

struct EventOutSFDouble : EventOut {
    virtual HRESULT getValue(double* value) = 0;
protected:
    ~EventOutSFDouble() override = default;
};

struct EventInSFVec2d : EventIn {
    virtual HRESULT setValue(const double* value) = 0;
protected:
    ~EventInSFVec2d() override = default;
};

struct EventOutSFVec2d : EventOut {
    virtual HRESULT getValue(double* value) = 0;
protected:
    ~EventOutSFVec2d() override = default;
};

struct EventInSFVec3d : EventIn {
    virtual HRESULT setValue(const double* value) = 0;
protected:
    ~EventInSFVec3d() override = default;
};

struct EventOutSFVec3d : EventOut {
    virtual HRESULT getValue(double* value) = 0;
protected:
    ~EventOutSFVec3d() override = default;
};

struct EventInSFColorRGBA : EventIn {
    virtual HRESULT setValue(const float* value) = 0;
protected:
    ~EventInSFColorRGBA() override = default;
};

struct EventOutSFColorRGBA : EventOut {
    virtual HRESULT getValue(float* value) = 0;
protected:
    ~EventOutSFColorRGBA() override = default;
};

struct EventInSFVec4d : EventIn {
    virtual HRESULT setValue(const double* value) = 0;
protected:
    ~EventInSFVec4d() override = default;
};

struct EventOutSFVec4d : EventOut {
    virtual HRESULT getValue(double* value) = 0;
protected:
    ~EventOutSFVec4d() override = default;
};

struct EventInMFColor : EventIn {
    virtual HRESULT setValue(int32_t n, const float* values) = 0;
    virtual HRESULT set1Value(int32_t i, const float* value) = 0;
protected:
    ~EventInMFColor() override = default;
};

struct EventOutMFColor : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, float* values) = 0;
    virtual HRESULT get1Value(int32_t i, float* value) = 0;
protected:
    ~EventOutMFColor() override = default;
};

struct EventInMFFloat : EventIn {
    virtual HRESULT setValue(int32_t n, const float* values) = 0;
    virtual HRESULT set1Value(int32_t i, float value) = 0;
protected:
    ~EventInMFFloat() override = default;
};

struct EventOutMFFloat : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, float* values) = 0;
    virtual HRESULT get1Value(int32_t i, float* value) = 0;
protected:
    ~EventOutMFFloat() override = default;
};

struct EventInMFInt32 : EventIn {
    virtual HRESULT setValue(int32_t n, const int32_t* values) = 0;
    virtual HRESULT set1Value(int32_t i, int32_t value) = 0;
protected:
    ~EventInMFInt32() override = default;
};

struct EventOutMFInt32 : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, int32_t* values) = 0;
    virtual HRESULT get1Value(int32_t i, int32_t* value) = 0;
protected:
    ~EventOutMFInt32() override = default;
};

struct EventInMFNode : EventIn {
    virtual HRESULT setValue(int32_t n, IDispatch* const* values) = 0;
    virtual HRESULT set1Value(int32_t i, Node* value) = 0;
protected:
    ~EventInMFNode() override = default;
};

struct EventOutMFNode : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, IDispatch** values) = 0;
    virtual HRESULT get1Value(int32_t i, Node** value) = 0;
protected:
    ~EventOutMFNode() override = default;
};

struct EventInMFRotation : EventIn {
    virtual HRESULT setValue(int32_t n, const float* values) = 0;
    virtual HRESULT set1Value(int32_t i, const float* value) = 0;
protected:
    ~EventInMFRotation() override = default;
};

struct EventOutMFRotation : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, float* values) = 0;
    virtual HRESULT get1Value(int32_t i, float* value) = 0;
protected:
    ~EventOutMFRotation() override = default;
};

struct EventInMFString : EventIn {
    virtual HRESULT setValue(int32_t n, const BSTR* values) = 0;
    virtual HRESULT set1Value(int32_t i, BSTR value) = 0;
protected:
    ~EventInMFString() override = default;
};

struct EventOutMFString : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, BSTR* values) = 0;
    virtual HRESULT get1Value(int32_t i, BSTR* value) = 0;
protected:
    ~EventOutMFString() override = default;
};

struct EventInMFVec2f : EventIn {
    virtual HRESULT setValue(int32_t n, const float* values) = 0;
    virtual HRESULT set1Value(int32_t i, const float* value) = 0;
protected:
    ~EventInMFVec2f() override = default;
};

struct EventOutMFVec2f : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, float* values) = 0;
    virtual HRESULT get1Value(int32_t i, float* value) = 0;
protected:
    ~EventOutMFVec2f() override = default;
};

struct EventInMFVec3f : EventIn {
    virtual HRESULT setValue(int32_t n, const float* values) = 0;
    virtual HRESULT set1Value(int32_t i, const float* value) = 0;
protected:
    ~EventInMFVec3f() override = default;
};

struct EventOutMFVec3f : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, float* values) = 0;
    virtual HRESULT get1Value(int32_t i, float* value) = 0;
protected:
    ~EventOutMFVec3f() override = default;
};

struct EventInMFTime : EventIn {
    virtual HRESULT setValue(int32_t n, const double* values) = 0;
    virtual HRESULT set1Value(int32_t i, double value) = 0;
protected:
    ~EventInMFTime() override = default;
};

struct EventOutMFTime : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, double* values) = 0;
    virtual HRESULT get1Value(int32_t i, double* value) = 0;
protected:
    ~EventOutMFTime() override = default;
};

struct EventInMFVec4f : EventIn {
    virtual HRESULT setValue(int32_t n, const float* values) = 0;
    virtual HRESULT set1Value(int32_t i, const float* value) = 0;
protected:
    ~EventInMFVec4f() override = default;
};

struct EventOutMFVec4f : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, float* values) = 0;
    virtual HRESULT get1Value(int32_t i, float* value) = 0;
protected:
    ~EventOutMFVec4f() override = default;
};

struct EventInMFBool : EventIn {
    virtual HRESULT setValue(int32_t n, const int16_t* values) = 0;
    virtual HRESULT set1Value(int32_t i, int16_t value) = 0;
protected:
    ~EventInMFBool() override = default;
};

struct EventOutMFBool : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, int16_t* values) = 0;
    virtual HRESULT get1Value(int32_t i, int16_t* value) = 0;
protected:
    ~EventOutMFBool() override = default;
};

struct EventInMFDouble : EventIn {
    virtual HRESULT setValue(int32_t n, const double* values) = 0;
    virtual HRESULT set1Value(int32_t i, double value) = 0;
protected:
    ~EventInMFDouble() override = default;
};

struct EventOutMFDouble : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, double* values) = 0;
    virtual HRESULT get1Value(int32_t i, double* value) = 0;
protected:
    ~EventOutMFDouble() override = default;
};

struct EventInMFVec2d : EventIn {
    virtual HRESULT setValue(int32_t n, const double* values) = 0;
    virtual HRESULT set1Value(int32_t i, const double* value) = 0;
protected:
    ~EventInMFVec2d() override = default;
};

struct EventOutMFVec2d : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, double* values) = 0;
    virtual HRESULT get1Value(int32_t i, double* value) = 0;
protected:
    ~EventOutMFVec2d() override = default;
};

struct EventInMFVec3d : EventIn {
    virtual HRESULT setValue(int32_t n, const double* values) = 0;
    virtual HRESULT set1Value(int32_t i, const double* value) = 0;
protected:
    ~EventInMFVec3d() override = default;
};

struct EventOutMFVec3d : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, double* values) = 0;
    virtual HRESULT get1Value(int32_t i, double* value) = 0;
protected:
    ~EventOutMFVec3d() override = default;
};

struct EventInMFColorRGBA : EventIn {
    virtual HRESULT setValue(int32_t n, const float* values) = 0;
    virtual HRESULT set1Value(int32_t i, const float* value) = 0;
protected:
    ~EventInMFColorRGBA() override = default;
};

struct EventOutMFColorRGBA : EventOut {
    virtual HRESULT getSize(int32_t* n) = 0;
    virtual HRESULT getValue(int32_t n, float* values) = 0;
    virtual HRESULT get1Value(int32_t i, float* value) = 0;
protected:
    ~EventOutMFColorRGBA() override = default;
};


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
