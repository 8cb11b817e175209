#pragma once

// The field types whose values are written as words: SFBool with its list MFBool, and the named-integer
// types SFEnum and SFBitMask. The named types borrow their names from an enumeration record of the node
// class's field table, so that the field itself owns no names; a field made by type name has none.

#include <cstdint>

#include "base/Array.h"
#include "base/GAtom.h"
#include "platform/com/ComTypes.h"
#include "vrml/GvField.h"
#include "vrml/GvMField.h"

class AStream;
class GvTextParser;

class GvSFBool : public GvSField {
    RT_DECLARE_TYPE(GvSFBool);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFBoolTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFBool() = default;
    ~GvSFBool() override = default;

    int32_t getValue() const { return value_; }
    // Stores, clears 0x02 and touches only when the value differs from the current one.
    void setValue(bool value);

    int32_t getTypeId() const override { return GvFieldTypeId::SFBool; }
    // a's value when t < 0.5, else b's, through setValue; always 1.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // 0 or 1, or the words TRUE/true and FALSE/false; other numbers and words are reported and fail.
    bool readValue(GvTextParser& parser) override;
    // "TRUE"/"FALSE" in the classic syntax, "true"/"false" in the others; false on a reading stream.
    bool writeValue(AStream& stream) override;
    // "TRUE" or "FALSE".
    bool toText(GString& text) const override;
    // Exactly "TRUE", "true", "1", "FALSE", "false" or "0"; any other text changes nothing.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

    // Typed automation access (EventInSFBool / EventOutSFBool) with 16-bit automation booleans.
    HRESULT automationSetValue(int16_t value);
    HRESULT automationGetValue(int16_t* value) const;

    // Readers store here without touching.
    int32_t& value() { return value_; }

private:
    int32_t value_ = 0;
};

// Elements are 32-bit integers: 0 is false, any other value true.
class GvMFBool : public MF<GvSFBool, int32_t, Array<int32_t>> {
    RT_DECLARE_TYPE(GvMFBool);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFBoolTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFBool() = default;
    ~GvMFBool() override = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFBool; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFBool; }

    // Through a temporary SFBool: same rules and messages; the element is false when the read failed.
    bool readElement(GvTextParser& parser, int32_t i) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    // The SFBool text rule; on success stores, clears 0x02 and touches.
    bool elementFromText(const wchar_t* text, int32_t i) override;
    GvSField* getElementField(int32_t i) const override;

    // Typed automation access (EventInMFBool / EventOutMFBool). setValue stores true exactly for -1;
    // set1Value keeps the given value widened with its sign; the getters give -1 or 0.
    HRESULT automationSetValue(int32_t n, const int16_t* values);
    HRESULT automationSet1Value(int32_t i, int16_t value);
    HRESULT automationGetSize(int32_t* size) const;
    HRESULT automationGetValue(int32_t n, int16_t* values) const;
    HRESULT automationGet1Value(int32_t i, int16_t* value) const;
};

// A borrowed list of named values: parallel arrays of values and name atoms, owned by the node class's
// field table, which outlives every field that points into it.
struct GvNamedValueList {
    int32_t count = 0;
    const int32_t* values = nullptr;
    const GAtom* names = nullptr;

    // Index of the first entry with exactly this value, or -1.
    int32_t indexOfValue(int32_t value) const;
    // Index of the first entry of this name (atom identity), or -1.
    int32_t indexOfName(GAtom name) const;
};

// The body SFEnum and SFBitMask share: an integer value and the borrowed names of its values.
class GvSFNamedInt : public GvSField {
public:
    int32_t getValue() const { return value_; }
    // Store, clear 0x02, touch.
    void setValue(int32_t value);

    // Called by the node constructor with the arrays of the class's enumeration record.
    void setNamedValues(int32_t count, const int32_t* values, const GAtom* names);
    const GvNamedValueList& namedValues() const { return names_; }

    // a's value when t < 0.5, else b's.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // The name that equals the value, empty when none.
    bool toText(GString& text) const override;
    // A name of the list gives its value; in every case 0x02 is cleared and the field touched.
    bool fromText(const wchar_t* text) override;
    // The value only: the names belong to the node class.
    const GvField& copyFrom(const GvField& other) override;

    // Readers store here without touching.
    int32_t& value() { return value_; }

protected:
    int32_t value_ = 0;
    GvNamedValueList names_;
};

class GvSFEnum : public GvSFNamedInt {
    RT_DECLARE_TYPE(GvSFEnum);

    GvSFEnum() = default;
    ~GvSFEnum() override = default;

    // Whether the writer should write this field: only a value with a name can be read back, and a
    // value the reader refuses would lose the whole node.
    bool shouldBeWritten() const;

    int32_t getTypeId() const override { return GvFieldTypeId::SFEnum; }
    // One name; an unknown name is reported (when the field has names), keeps the value and succeeds.
    bool readValue(GvTextParser& parser) override;
    // The value's name; nothing, and false, when it has none.
    bool writeValue(AStream& stream) override;
};

class GvSFBitMask : public GvSFNamedInt {
    RT_DECLARE_TYPE(GvSFBitMask);

    GvSFBitMask() = default;
    ~GvSFBitMask() override = default;

    // Whether the writer should write this field: false when no name would be written, as an empty
    // mask cannot be read back in VRML 2 text.
    bool shouldBeWritten() const;

    int32_t getTypeId() const override { return GvFieldTypeId::SFBitMask; }
    // One name, or names between "(" and ")" separated by "|"; their bits are OR-ed.
    bool readValue(GvTextParser& parser) override;
    // The name that equals the value, else the names of all covered entries, joined by "|" (in the
    // classic syntax as "( A | B )", as '|', '(' and ')' are name characters in VRML 2 text). True only
    // when the names cover every set bit.
    bool writeValue(AStream& stream) override;
};
