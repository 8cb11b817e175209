#include "nodes/shape/ShapeClasses.h"

#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvMaterial2D.h"
#include "nodes/shape/GvMaterialKey.h"
#include "nodes/shape/GvMultiAppearance.h"
#include "nodes/shape/GvShape.h"
#include "nodes/shape/GvShapeBBox.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvAppearance, kNode),
    RT_CLASS(GvLineProperties, kNode),
    RT_CLASS(GvMaterial, kNode),
    RT_CLASS(GvMaterial2D, kNode),
    RT_CLASS_AS(GvMaterialKey, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvMultiAppearance, kNode),
    RT_CLASS(GvShape, kNode),
    RT_CLASS(GvShapeBBox, kNode),
};

}  // namespace

RTClassTable shapeNodeClasses()
{
    return kClasses;
}
