#include "nodes/shaders/ShadersClasses.h"

#include "nodes/shaders/GvFragmentShader.h"
#include "nodes/shaders/GvShaderNode.h"
#include "nodes/shaders/GvSingleStageShader.h"
#include "nodes/shaders/GvVertexShader.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvShaderNode, kNode),
    RT_CLASS(GvSingleStageShader, kNode),
    RT_CLASS(GvVertexShader, kNode),
    RT_CLASS(GvFragmentShader, kNode),
};

}  // namespace

RTClassTable shadersNodeClasses()
{
    return kClasses;
}
