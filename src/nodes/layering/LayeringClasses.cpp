#include "nodes/layering/LayeringClasses.h"

#include "nodes/layering/GvLayer2D.h"
#include "nodes/layering/GvLayer3D.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvLayer2D, kNode),
    RT_CLASS(GvLayer3D, kNode),
};

}  // namespace

RTClassTable layeringNodeClasses()
{
    return kClasses;
}
