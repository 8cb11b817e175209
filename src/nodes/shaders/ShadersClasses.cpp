/*
 * Lists the node classes of the shaders component in one constant table and hands that table out.
 * The abstract bases GvSingleStageShader and GvX3DShaderNode are listed beside the concrete nodes
 * built on them.
 */
#include "nodes/shaders/ShadersClasses.h"

#include "nodes/shaders/GvFragmentShader.h"
#include "nodes/shaders/GvShaderNode.h"
#include "nodes/shaders/GvSingleStageShader.h"
#include "nodes/shaders/GvVertexShader.h"
#include "nodes/shaders/GvComposedShader.h"
#include "nodes/shaders/GvDeferredNode.h"
#include "nodes/shaders/GvMultiShaderAppearance.h"
#include "nodes/shaders/GvPackagedShader.h"
#include "nodes/shaders/GvPostProcessing.h"
#include "nodes/shaders/GvProgramShader.h"
#include "nodes/shaders/GvShaderAppearance.h"
#include "nodes/shaders/GvShaderPart.h"
#include "nodes/shaders/GvShaderProgram.h"
#include "nodes/shaders/GvX3DShaderNode.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// A new node class of this component needs its header above and an entry here. The two kFieldsOnly
// entries belong together: a GvShaderProgram is one stage of a GvProgramShader, and it holds
// fields without compiling them.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvShaderNode, kNode),
    RT_CLASS(GvSingleStageShader, kNode),
    RT_CLASS(GvVertexShader, kNode),
    RT_CLASS(GvFragmentShader, kNode),
    // X3D programmable shaders, shader appearances and post-processing.
    RT_CLASS(GvX3DShaderNode, kNode),
    RT_CLASS(GvComposedShader, kNode),
    RT_CLASS(GvShaderPart, kNode),
    RT_CLASS(GvPackagedShader, kNode),
    RT_CLASS_AS(GvProgramShader, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS_AS(GvShaderProgram, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvShaderAppearance, kNode),
    RT_CLASS(GvMultiShaderAppearance, kNode),
    RT_CLASS(GvPostProcessing, kNode),
    RT_CLASS(GvDeferredNode, kNode),
};

}  // namespace

RTClassTable shadersNodeClasses()
{
    // The array has static storage, so the table returned stays usable for the whole run.
    return kClasses;
}
