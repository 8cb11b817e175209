#pragma once

// The wrapper of an SFString value. Scripts meet it as SFString fields, as the result of string
// concatenation, escape, unescape and toString, and as the temporary a plain string becomes before a
// member or method reaches it; it carries the language's string methods.

#include "script/VsField.h"
#include "vrml/GvStringFields.h"

class VsSFString : public VsField {
public:
    // An empty string, as "new SFString" makes it.
    VsSFString();
    // Holds the text; the field's default flag is cleared, as by every set.
    explicit VsSFString(const GString& text);
    explicit VsSFString(const wchar_t* text);
    // Takes the text over, with the charge made for it (to the world's budget; none without one), which it
    // gives back when it goes.
    VsSFString(GString&& text, std::shared_ptr<GvMemoryBudget> charge);
    // Over the field (owned unless borrowed), as the factory makes it.
    VsSFString(GvField* field, bool borrowed) : VsField(field, borrowed) {}

    int32_t getTypeId() const override { return GvFieldTypeId::SFString; }
    const wchar_t* getTypeName() const override { return L"SFString"; }
    // The string rule: read-only refused silently, an SFString's text, else the value's text.
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    // s[i] = v: the first character of v's text replaces character i.
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    // s[i]: a one-character string, undefined outside the text.
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    // "length": the number of characters.
    void getMember(VsValue& out, GAtom name, VsContext& context) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    // One argument assigns; two to eight format the first with the texts of the rest.
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;
    // Equal texts are equal strings, whichever fields hold them.
    bool equals(VsField* other, VsContext& context) override;

    // The text of a wrapper with a field of its own or a borrowed one; empty otherwise.
    const GString& text() const;

private:
    GvSFString* stringField(VsContext& context) { return static_cast<GvSFString*>(field(context)); }
};

// The string constructor's formatter: "%s" with its flags, width and precision takes the next text (the
// empty text once they run out), "%%" gives "%", any other conversion is copied as it stands; the result
// is cut at limit characters.
GString vsFormatStrings(const wchar_t* format, const GString* texts, int32_t count, int32_t limit);
