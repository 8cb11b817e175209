/*
 * Lists the field classes in one constant table, each with the kField flag, and hands that table
 * out through vrmlClasses(). The entries are fixed at compile time, so there is no registration
 * call to order.
 */
#include "vrml/VrmlClasses.h"

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using GvClassFlags::kField;

// A new field class needs a row here to be part of what vrmlClasses() returns. The bases GvField,
// GvSField and GvMField have rows too, and not each single-value class has a multi-value partner:
// GvSFEnum, GvSFMatrix and GvSFImage stand alone.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvField, kField),       RT_CLASS(GvSField, kField),      RT_CLASS(GvMField, kField),
    RT_CLASS(GvSFBool, kField),      RT_CLASS(GvMFBool, kField),      RT_CLASS(GvSFEnum, kField),
    RT_CLASS(GvSFBitMask, kField),   RT_CLASS(GvSFNode, kField),      RT_CLASS(GvMFNode, kField),
    RT_CLASS(GvSFFloat, kField),     RT_CLASS(GvMFFloat, kField),     RT_CLASS(GvSFRotation, kField),
    RT_CLASS(GvMFRotation, kField),  RT_CLASS(GvSFMatrix, kField),    RT_CLASS(GvSFLong, kField),
    RT_CLASS(GvSFInt32, kField),     RT_CLASS(GvSFDouble, kField),    RT_CLASS(GvMFLong, kField),
    RT_CLASS(GvMFInt32, kField),     RT_CLASS(GvMFDouble, kField),    RT_CLASS(GvMFTime, kField),
    RT_CLASS(GvSFString, kField),    RT_CLASS(GvMFString, kField),    RT_CLASS(GvSFTime, kField),
    RT_CLASS(GvSFVec2f, kField),     RT_CLASS(GvSFVec3f, kField),     RT_CLASS(GvSFVec4f, kField),
    RT_CLASS(GvSFVec2d, kField),     RT_CLASS(GvSFVec3d, kField),     RT_CLASS(GvSFVec4d, kField),
    RT_CLASS(GvSFColor, kField),     RT_CLASS(GvSFColorRGBA, kField), RT_CLASS(GvMFVec2f, kField),
    RT_CLASS(GvMFVec3f, kField),     RT_CLASS(GvMFVec4f, kField),     RT_CLASS(GvMFVec2d, kField),
    RT_CLASS(GvMFVec3d, kField),     RT_CLASS(GvMFColor, kField),     RT_CLASS(GvMFColorRGBA, kField),
    RT_CLASS(GvSFImage, kField),     RT_CLASS(GvSFPath, kField),
};

}  // namespace

RTClassTable vrmlClasses()
{
    // The array has static storage, so its entries stay valid for as long as the program runs.
    return kClasses;
}
