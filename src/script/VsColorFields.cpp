/*
 * Maps colour names to component indexes, converts between RGB and HSV for scripts, and builds the
 * two colour wrappers. setHSV makes a temporary colour and hands it to assign, while getHSV reads
 * through components and returns a separate vector. The constructors either wrap a given field or
 * create one and fill it.
 */
#include "script/VsColorFields.h"

#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsMemberNames.h"
#include "script/VsValue.h"
#include "vrml/GvVectorFields.h"

namespace Id = GvFieldTypeId;

int32_t VsColorField::memberIndex(GAtom name) const
{
    const VsMemberNames& names = vsMemberNames();
    if (name == names.r) return 0;
    if (name == names.g) return 1;
    if (name == names.b) return 2;
    // Any other name, "a" included, has no index here.
    return -1;
}

void VsColorField::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    if (name.equalsText(L"setHSV")) {
        // Each number that is missing or does not convert keeps its default.
        float hue = 1.0f;
        // With only a hue given, as in setHSV(0.5), saturation and value stay 0 and the result is
        // black.
        float saturation = 0.0f;
        float value = 0.0f;
        getFloatArg(arguments, 0, context, hue);
        getFloatArg(arguments, 1, context, saturation);
        getFloatArg(arguments, 2, context, value);
        // A hue outside 0 to 1 selects no sector and gives black.
        Point3<float> rgb{0.0f, 0.0f, 0.0f};
        hsvToRgb(hue, saturation, value, rgb);
        const double values[4] = {rgb.x, rgb.y, rgb.z, 0.0};
        VsValue colour;
        // Passing getTypeId() gives the temporary the wrapper's own type, so the same code serves
        // both colour classes.
        colour.setObject(make(getTypeId(), values));
        VsValue ignored;
        assign(ignored, colour, context);
        return;
    }
    if (name.equalsText(L"getHSV")) {
        double values[4];
        components(context, values);
        float hue = 0.0f;
        float saturation = 0.0f;
        float value = 0.0f;
        rgbToHsv({static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2])}, hue,
                 saturation, value);
        out.setObject(new VsSFVec3f(hue, saturation, value));
        return;
    }
    VsComponentField::callMethod(out, name, arguments, context);
}

VsSFColor::VsSFColor(GvField* field, bool borrowed) : VsColorField(Id::SFColor, field, borrowed) {}

VsSFColor::VsSFColor(float r, float g, float b) : VsColorField(Id::SFColor, new GvSFColor(), false)
{
    static_cast<GvSFColor*>(ownField())->setValue(r, g, b);
}

VsSFColorRGBA::VsSFColorRGBA(GvField* field, bool borrowed) : VsColorField(Id::SFColorRGBA, field, borrowed) {}

VsSFColorRGBA::VsSFColorRGBA(float r, float g, float b, float a)
    : VsColorField(Id::SFColorRGBA, new GvSFColorRGBA(), false)
{
    // The cast holds because the initializer above created the field as GvSFColorRGBA.
    static_cast<GvSFColorRGBA*>(ownField())->setValue(r, g, b, a);
}
