#pragma once

// The tagged value of the script interpreter. A value is copied by value; what it refers to is owned
// (string objects), counted (nodes, script objects) or borrowed (constant strings) according to its tag.
// There is no boolean kind and no implicit conversion from text to number.

#include <cstdint>

#include "base/GString.h"

class GvNode;
class VsExpr;
class VsField;
struct VsHeapString;
struct VsContext;

enum class VsTag : uint8_t {
    Undefined = 1,
    Number = 2,
    ConstantString = 3,  // borrowed from the constant expression that produced it
    StringObject = 6,    // owned heap string, charged to the world's budget
    Node = 7,            // counted node reference
    Object = 8,          // counted script object (wrapper, Array, Date)
    Null = 9,
    Error = 10,
};

class VsValue {
public:
    VsValue() = default;
    explicit VsValue(double number) : tag_(VsTag::Number) { payload_.number = number; }
    explicit VsValue(float number) : VsValue(static_cast<double>(number)) {}
    explicit VsValue(int32_t number) : VsValue(static_cast<double>(number)) {}
    explicit VsValue(uint32_t number) : VsValue(static_cast<double>(number)) {}
    // Holds the object with a new reference; null gives a null object.
    explicit VsValue(VsExpr* object);
    VsValue(const VsValue& other);
    VsValue(VsValue&& other) noexcept;
    VsValue& operator=(const VsValue& other)
    {
        assign(other);
        return *this;
    }
    VsValue& operator=(VsValue&& other) noexcept;
    ~VsValue() { release(); }

    // The shared constants, only ever copied.
    static const VsValue& undefinedValue();
    static const VsValue& nullValue();
    static const VsValue& errorValue();
    static const VsValue& zeroValue();
    static const VsValue& oneValue();

    // Gives up what the value owns or counts; the value is left as it was otherwise (the destructor's work).
    void release();
    // Release, then undefined with a null pointer.
    void clear();
    void assign(const VsValue& other);
    void setObject(VsExpr* object);
    void setNumber(double number);
    // Borrows the text: it must outlive the value and its copies.
    void setConstantString(const wchar_t* text);
    // An owned copy of the text, charged to the running call of the context's runtime; a copy of the value
    // is charged to the call running then.
    void setString(const GString& text, const VsContext& context);
    void setNode(GvNode* node);
    void setNull();
    void setError();

    VsTag tag() const { return tag_; }
    double number() const { return payload_.number; }
    const wchar_t* constantString() const { return payload_.text; }
    GString* stringObject() const;
    GvNode* node() const { return payload_.node; }
    VsExpr* object() const { return payload_.object; }
    // The object as a field wrapper, or null.
    VsField* wrapper() const;

    bool isTrue(VsContext& context) const;
    bool isString() const;
    bool isNull(VsContext& context) const;
    // False when the value has no text; the target is then left as it was.
    bool toText(VsContext& context, GString& text) const;
    // The string the value holds as it lies, else its text made in part (left as it is for a value without
    // text); valid while the value and part are.
    const GString& textOf(VsContext& context, GString& part) const;
    // The string inside an SFString wrapper's field (not a copy).
    bool getStringField(VsContext& context, const GString** string) const;
    GvNode* getNode(VsContext& context) const;
    bool equals(const VsValue& other, VsContext& context) const;

private:
    void copyFrom(const VsValue& other);

    union Payload {
        double number;
        const wchar_t* text;
        VsHeapString* string;
        GvNode* node;
        VsExpr* object;
        void* pointer;
    };
    Payload payload_{.pointer = nullptr};
    VsTag tag_ = VsTag::Undefined;
};
