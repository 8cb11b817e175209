#pragma once

// The rotation wrapper: axis x, y, z and angle by index and by member, the rotation constructor forms, and
// the rotation methods, computed on unit quaternions in double precision.

#include <cstdint>

#include "base/Rotation.h"
#include "script/VsField.h"

class VsSFRotation : public VsField {
public:
    VsSFRotation(GvField* field, bool borrowed);
    // Owns a fresh field holding the rotation.
    explicit VsSFRotation(const Rotation& value);

    int32_t getTypeId() const override;
    int32_t getLength(VsContext&) override { return 4; }
    // Axis and angle compared exactly.
    bool equals(VsField* other, VsContext& context) override;
    // r[i] = v: a number at 0 .. 3 (3 the angle) is stored and sent; anything else gives undefined
    // silently.
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    // "x", "y", "z" and "angle" stand for elements 0 .. 3.
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override;
    void getMember(VsValue& out, GAtom name, VsContext& context) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    // No arguments keep 0 0 1 0; one is the generic rule; a vector and a vector give the rotation from the
    // first onto the second, a vector and a number the rotation about the vector; numbers set x, y, z and
    // the angle in turn.
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;

    // The rotation the wrapper holds; 0 0 1 0 without a field.
    Rotation rotation(VsContext& context);
};
