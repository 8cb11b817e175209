#pragma once

// The wrapper of an SFString value: a script object owning its own SFString field. Scripts meet it as the
// result of string concatenation, escape, unescape and toString, and as the temporary a plain string
// becomes before a member or method reaches it.

#include "script/VsField.h"
#include "vrml/GvStringFields.h"

class VsSFString : public VsField {
public:
    // An empty string, as "new SFString" makes it.
    VsSFString() = default;
    // Holds the text; the field's default flag is cleared, as by every set.
    explicit VsSFString(const GString& text);
    explicit VsSFString(const wchar_t* text);

    void evaluate(VsValue& out, VsContext& context) override;
    int32_t getTypeId() const override { return GvFieldTypeId::SFString; }
    GvField* field(VsContext&) override { return &field_; }
    // Equal texts are equal strings, whichever fields hold them.
    bool equals(VsField* other, VsContext& context) override;

    const GString& text() const { return field_.getValue(); }

private:
    GvSFString field_;
};
