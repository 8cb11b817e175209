#pragma once

// The wrapper of an SFImage value: pixels read and written as packed integers (the first component most
// significant), the size as "x", "y" and "comp", all pixels as "array", a pixel as a colour ("getPixel"),
// multiplication by another image, and the image constructor. Pixels are read and written under the
// image's own lock, which the render thread takes to read them.

#include <cstdint>

#include "script/VsField.h"
#include "vrml/GvField.h"

class GvSFImage;

class VsSFImage : public VsField {
public:
    VsSFImage(GvField* field, bool borrowed) : VsField(field, borrowed) {}

    int32_t getTypeId() const override { return GvFieldTypeId::SFImage; }
    const wchar_t* getTypeName() const override { return L"SFImage"; }
    // Width x height x components.
    int32_t getLength(VsContext& context) override;
    // Equal sizes and, when both have pixels, equal bytes.
    bool equals(VsField* other, VsContext& context) override;

    // img[i] = v: pixel i takes the number's low bytes; nothing is touched. Undefined without a change
    // (read-only, no pixels, index outside, no number).
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    // img[i]: pixel i packed; undefined without pixels or outside the image.
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override;
    void getMember(VsValue& out, GAtom name, VsContext& context) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    // new SFImage(width, height, components[, MFInt32 pixels or MFFloat components]).
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;

private:
    GvSFImage* image(VsContext& context);
    void multiply(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context);
    void getPixel(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context);
};
