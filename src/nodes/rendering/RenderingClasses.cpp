#include "nodes/rendering/RenderingClasses.h"

#include "nodes/rendering/GvColor.h"
#include "nodes/rendering/GvColorNode.h"
#include "nodes/rendering/GvColorRGBA.h"
#include "nodes/rendering/GvCoordinate.h"
#include "nodes/rendering/GvNormal.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvColor, kNode),
    RT_CLASS(GvColorNode, kNode),
    RT_CLASS(GvColorRGBA, kNode),
    RT_CLASS(GvCoordinate, kNode),
    RT_CLASS(GvNormal, kNode),
};

}  // namespace

RTClassTable renderingNodeClasses()
{
    return kClasses;
}
