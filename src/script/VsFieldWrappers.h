#pragma once

// The wrapper classes by field type: the type table (name, length, equality), the one-number wrappers
// with their number rule, the generic single-value wrapper of the types without operations of their own
// (SFPath), and the list base with "length".

#include <cstdint>

#include "script/VsField.h"

// Type ids of the script-only objects.
constexpr int32_t kVsDateTypeId = 41;
constexpr int32_t kVsArrayTypeId = 42;

// Writing "length" or growing a list from a script beyond this many elements is refused: far beyond
// real worlds, and it keeps one world from allocating the memory of the whole process.
constexpr int32_t kVsMaxGrowCount = 1 << 22;

enum class VsEquality : uint8_t { SameField, Value, Text, Node };

struct VsWrapperType {
    int32_t typeId;
    const wchar_t* name;
    // Elements of a single value; 0 for lists (their element count) and the image (its pixels).
    int32_t length;
    VsEquality equality;
};

// The row of the type id, or null for a type without a wrapper.
const VsWrapperType* vsWrapperType(int32_t typeId);
// A new wrapper of the class of the type id over the field (owned unless borrowed); null without a row.
VsField* vsMakeWrapper(int32_t typeId, GvField* field, bool borrowed);

// SFBool, SFInt32, SFFloat, SFDouble, SFTime and Date: read as plain numbers, assigned by the number rule.
class VsNumberField : public VsField {
public:
    VsNumberField(int32_t typeId, GvField* field, bool borrowed) : VsField(field, borrowed), typeId_(typeId) {}

    void evaluate(VsValue& out, VsContext& context) override;
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    int32_t getTypeId() const override { return typeId_; }
    const wchar_t* getTypeName() const override;
    // By value, except SFInt32: the same field.
    bool equals(VsField* other, VsContext& context) override;

    // The number the field holds; 0 without a field.
    double number(VsContext& context);

private:
    int32_t typeId_;
};

// The single-value types whose element, member and method operations are the VsField defaults (SFPath).
class VsTypedField : public VsField {
public:
    VsTypedField(int32_t typeId, GvField* field, bool borrowed) : VsField(field, borrowed), typeId_(typeId) {}

    int32_t getTypeId() const override { return typeId_; }
    const wchar_t* getTypeName() const override;
    int32_t getLength(VsContext& context) override;
    bool equals(VsField* other, VsContext& context) override;

private:
    int32_t typeId_;
};

// The list wrappers: "length", the element count and the list constructor rule.
class VsMField : public VsField {
public:
    VsMField(int32_t typeId, GvField* field, bool borrowed) : VsField(field, borrowed), typeId_(typeId) {}

    int32_t getTypeId() const override { return typeId_; }
    const wchar_t* getTypeName() const override;
    int32_t getLength(VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    // A VsFieldMF1 over this list and the index; lists of single-value wrappers make typed proxies.
    VsVar* elementRef(int32_t index, VsContext& context) override;
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override;
    void getMember(VsValue& out, GAtom name, VsContext& context) override;
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;

private:
    int32_t typeId_;
};
