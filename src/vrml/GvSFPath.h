#pragma once

// The SFPath field type: a node path as a field value, so that sensors and scripts can pass paths along
// routes. Paths are not interpolated and have no text form to parse; a path is read as the list of its
// nodes.

#include <cstdint>

#include "vrml/GvField.h"
#include "vrml/GvFieldInterfaces.h"
#include "vrml/GvPath.h"

// Carries its automation interfaces (Field, EventInSFPath, EventOutSFPath) itself instead of a tear-off:
// they count references on the field (on its node while it has one), and the path accessors act on the
// held path. Defined in GvFieldAutomation.cpp.
class GvSFPath : public GvSField, public Field, public EventInSFPath, public EventOutSFPath {
    RT_DECLARE_TYPE(GvSFPath);

    GvSFPath() = default;
    // Holds a copy of path (its entries in storage of exactly their count, its start index); the new field
    // is not default.
    explicit GvSFPath(const GvPath& path);

    int32_t getTypeId() const override { return GvFieldTypeId::SFPath; }
    // Does nothing; answers 1.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // A node, or nodes in brackets; the path becomes those nodes in order, without fields.
    bool readValue(GvTextParser& parser) override;
    // Writes "NULL" for an empty path (or one without a first node), nothing otherwise; answers false.
    bool writeValue(AStream& stream) override;
    // "[]" for an empty path (true); otherwise "[Group{} -> Shape{}]" (false: only a summary).
    bool toText(GString& text) const override;
    // Paths have no text form to parse: false.
    bool fromText(const wchar_t* text) override;
    // Copies the path without changing flags or touching.
    const GvField& copyFrom(const GvField& other) override;

    const GvPath& getValue() const { return path_; }
    // Copies the path; clears 0x02, touches.
    void setValue(const GvPath& path);

    // Typed automation access. setValue takes a path object of this engine (null empties the path;
    // E_INVALIDARG for another implementation). getValue hands out a new path object holding a copy, so
    // that the object stays valid whatever becomes of this field.
    HRESULT setValue(Path* path);
    HRESULT getValue(Path** path) const;

    // IUnknown: the field's reference counting and the interface map Field, EventIn / EventInSFPath,
    // EventOut / EventOutSFPath.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // IDispatch: without a type library no names resolve and nothing is invoked by id.
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argError) override;
    // Field, EventIn and EventOut: the field's own operations.
    HRESULT getFieldType(int32_t* type) override;
    HRESULT setValueFromText(const wchar_t* text) override;
    HRESULT addObserver(EventOutObserver* observer, IDispatch* userData) override;
    HRESULT removeObserver(EventOutObserver* observer) override;
    HRESULT getValueText(BSTR* text) override;
    // EventInSFPath and EventOutSFPath: forwarded to the held path.
    HRESULT setNode(int32_t index, Node* node) override;
    HRESULT getMatrix(float* matrix) override;
    HRESULT getLength(int32_t* count) override;
    HRESULT getNode(int32_t index, Node** node) override;
    HRESULT getLocalMatrix(int32_t index, float* matrix) override;
    HRESULT getField(int32_t index, IDispatch** field, int32_t* element) override;
    HRESULT getValue(Path** path) override;

private:
    GvPath path_;
};
