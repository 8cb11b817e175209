#pragma once

// The list field whose elements are script values: the storage of the script's Array objects. It has no
// text form to read; its text lists each value's text, nested lists to a bounded depth and length.

#include <cstdint>

#include "script/VsValueArray.h"
#include "vrml/GvField.h"

class GvMFValue : public GvMField {
    RT_DECLARE_TYPE(GvMFValue);

    // Nested lists deeper than this, and text beyond this many characters, are written as "...".
    static constexpr int32_t kMaxTextDepth = 32;
    static constexpr int32_t kMaxTextLength = int32_t{1} << 22;

    GvMFValue() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::GenericList; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::GenericList; }
    int32_t getCount() const override { return values_.count(); }
    int32_t getCapacity() const override { return values_.capacity(); }
    bool readElement(GvTextParser&, int32_t) override { return false; }
    GvSField* getElementField(int32_t) const override { return nullptr; }
    bool toText(GString& text) const override;
    bool elementToText(GString& text, int32_t i) const override;
    // Script values are not read from text.
    bool fromText(const wchar_t*) override { return false; }
    // Unless other is this list: the same count and a copy of each value. Clears 0x02 and touches.
    const GvField& copyFrom(const GvField& other) override;

    const VsValue& value(int32_t i) const { return values_[i]; }
    // Element i (0 <= i < count) takes a copy of value; constant strings are copied into text of the
    // list's own (charged as the context's strings are), as they may point into storage that changes.
    // Neither clears 0x02 nor touches.
    void storeValue(int32_t i, const VsValue& value, const VsContext& context);
    VsValueArray& values() { return values_; }

protected:
    void storageResize(int32_t n, bool zeroFill, bool exact) override;
    void* rawElementData() override { return nullptr; }

private:
    struct TextBudget;
    bool appendText(GString& text, TextBudget& budget) const;
    bool appendElementText(GString& text, int32_t i, TextBudget& budget) const;

    VsValueArray values_;
};
