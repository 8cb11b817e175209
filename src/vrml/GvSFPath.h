#pragma once

// The SFPath field type: a node path as a field value, so that sensors and scripts can pass paths along
// routes. Paths are not interpolated and have no text form to parse; a path is read as the list of its
// nodes.

#include <cstdint>

#include "vrml/GvField.h"
#include "vrml/GvPath.h"

class GvSFPath : public GvSField {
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

private:
    GvPath path_;
};
