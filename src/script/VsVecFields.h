#pragma once

// The vector wrappers (SFVec2f, SFVec2d, SFVec3f, SFVec3d, SFVec4f): component access by index and by
// member, conversion between the vector types on assignment, and the vector arithmetic methods, each of
// which leaves the vector unchanged and answers a new wrapper or a number. The component access is shared
// with the colour wrappers.

#include <cstdint>

#include "base/GAtom.h"
#include "base/GPoint.h"
#include "script/VsField.h"

// A wrapper of two to four float or double components: v[i], named members, the component rule and
// equality by value.
class VsComponentField : public VsField {
public:
    int32_t getTypeId() const override { return typeId_; }
    int32_t getLength(VsContext&) override { return count_; }
    // All components compared exactly.
    bool equals(VsField* other, VsContext& context) override;
    // The component rule: a number within the vector is stored (rounded to float for the single-precision
    // types) and sent; anything else gives undefined and, while the script's reporter echoes,
    // "<type>:Bad assignment in %s".
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    // The component as a number; undefined outside the vector, silently.
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override;
    void getMember(VsValue& out, GAtom name, VsContext& context) override;

    int32_t componentCount() const { return count_; }
    // The components as doubles, the rest of the four 0; false without a field.
    bool components(VsContext& context, double out[4]);

    // A new wrapper of the vector or colour type id owning a fresh field that holds the values.
    static VsComponentField* make(int32_t typeId, const double values[4]);
    // Whether the type id is one of the vector or colour types.
    static bool isComponentType(int32_t typeId);
    // Reads the first count components of a field of the type id into out; false for another type.
    static bool readField(const GvField& field, int32_t typeId, double out[4]);

protected:
    VsComponentField(int32_t typeId, GvField* field, bool borrowed);
    // The component a member name stands for, or -1; the vectors' x, y, z, w by default.
    virtual int32_t memberIndex(GAtom name) const;
    // Stores the components through the field's setter (default flag cleared, touched).
    void store(GvField& target, const double values[4]) const;
    // While the script's reporter echoes, reports the message with the type name and location.
    void reportEchoed(VsContext& context, const wchar_t* format, const wchar_t* method = nullptr,
                      int32_t count = -1) const;

private:
    int32_t typeId_;
    int32_t count_;
};

// The vector types: the conversion rule on assignment (3 and 4 components) and the arithmetic methods.
class VsVectorField : public VsComponentField {
public:
    // Three- and four-component vectors take the other vector types and SFColor, converted; the rest goes
    // to the generic rule.
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;

protected:
    using VsComponentField::VsComponentField;
};

class VsSFVec2f : public VsVectorField {
public:
    VsSFVec2f(GvField* field, bool borrowed);
    VsSFVec2f(float x, float y);
};

class VsSFVec2d : public VsVectorField {
public:
    VsSFVec2d(GvField* field, bool borrowed);
    VsSFVec2d(double x, double y);
};

class VsSFVec3f : public VsVectorField {
public:
    VsSFVec3f(GvField* field, bool borrowed);
    VsSFVec3f(float x, float y, float z);
    explicit VsSFVec3f(const Point3<float>& value);
};

class VsSFVec3d : public VsVectorField {
public:
    VsSFVec3d(GvField* field, bool borrowed);
    VsSFVec3d(double x, double y, double z);
};

class VsSFVec4f : public VsVectorField {
public:
    VsSFVec4f(GvField* field, bool borrowed);
    VsSFVec4f(float x, float y, float z, float w);
};
