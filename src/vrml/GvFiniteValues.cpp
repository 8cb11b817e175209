#include "vrml/GvFiniteValues.h"

#include <cmath>

#include "base/Matrix.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

bool finite(float value) { return std::isfinite(value); }
bool finite(double value) { return std::isfinite(value); }
template <class T>
bool finite(const Point2d<T>& p)
{
    return finite(p.x) && finite(p.y);
}
template <class T>
bool finite(const Point3<T>& p)
{
    return finite(p.x) && finite(p.y) && finite(p.z);
}
template <class T>
bool finite(const Point4<T>& p)
{
    return finite(p.x) && finite(p.y) && finite(p.z) && finite(p.w);
}
bool finite(const Rotation& r) { return finite(r.x) && finite(r.y) && finite(r.z) && finite(r.angle); }
bool finite(const Matrix& matrix)
{
    for (const auto& row : matrix.m)
        for (const float value : row)
            if (!finite(value))
                return false;
    return true;
}

template <class Field>
bool finiteValue(const GvField& field)
{
    const Field* typed = rtCast<Field>(&field);
    return typed == nullptr || finite(typed->getValue());
}

template <class List>
bool finiteElements(const GvField& field)
{
    const List* list = rtCast<List>(&field);
    const int32_t count = list != nullptr ? list->getCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        if (!finite((*list)[i]))
            return false;
    return true;
}

}  // namespace

bool gvFieldIsFinite(const GvField& field)
{
    namespace id = GvFieldTypeId;
    switch (field.getTypeId()) {
    case id::SFFloat: return finiteValue<GvSFFloat>(field);
    case id::SFTime: return finiteValue<GvSFTime>(field);
    case id::SFDouble: return finiteValue<GvSFDouble>(field);
    case id::SFVec2f: return finiteValue<GvSFVec2f>(field);
    case id::SFVec3f: return finiteValue<GvSFVec3f>(field);
    case id::SFVec4f: return finiteValue<GvSFVec4f>(field);
    case id::SFVec2d: return finiteValue<GvSFVec2d>(field);
    case id::SFVec3d: return finiteValue<GvSFVec3d>(field);
    case id::SFVec4d: return finiteValue<GvSFVec4d>(field);
    case id::SFColor: return finiteValue<GvSFColor>(field);
    case id::SFColorRGBA: return finiteValue<GvSFColorRGBA>(field);
    case id::SFRotation: return finiteValue<GvSFRotation>(field);
    case id::SFMatrix: return finiteValue<GvSFMatrix>(field);
    case id::MFFloat: return finiteElements<GvMFFloat>(field);
    case id::MFTime: return finiteElements<GvMFTime>(field);
    case id::MFDouble: return finiteElements<GvMFDouble>(field);
    case id::MFVec2f: return finiteElements<GvMFVec2f>(field);
    case id::MFVec3f: return finiteElements<GvMFVec3f>(field);
    case id::MFVec4f: return finiteElements<GvMFVec4f>(field);
    case id::MFVec2d: return finiteElements<GvMFVec2d>(field);
    case id::MFVec3d: return finiteElements<GvMFVec3d>(field);
    case id::MFColor: return finiteElements<GvMFColor>(field);
    case id::MFColorRGBA: return finiteElements<GvMFColorRGBA>(field);
    case id::MFRotation: return finiteElements<GvMFRotation>(field);
    default: return true;
    }
}
