/*
 * Joins a vertex and a fragment node into one OpenGL program and makes it current with their
 * parameter values. use() reads the answers the two nodes gave when they were applied: these
 * decide whether the program kept in program_ is used as it is, linked again, or left unbound.
 * Parameter locations are bound once per link, while the values are uploaded on each successful
 * use.
 */
#include "nodes/shaders/GvLinkedStages.h"

#include "nodes/shaders/GvSingleStageShader.h"
#include "traversal/GRenderState.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GglRenderTraversal.h"

namespace {

// Bit of an apply answer: the shader was compiled in this call.
constexpr int32_t kCompiledNow = 64;

bool compiledNow(int32_t answer)
{
    // The sign is tested first because a negative answer has its high bits set: -1 & 64 gives 64
    // and would pass for a fresh compile.
    return answer > 0 && (answer & kCompiledNow) != 0;
}

}  // namespace

GvLinkedStages::~GvLinkedStages()
{
    refRelease(program_);
}

bool GvLinkedStages::use(GglRenderTraversal& traversal, GvSingleStageShader* vertex, int32_t v,
                         GvSingleStageShader* pixel, int32_t f, const wchar_t* name)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return false;
    bool used = false;
    if (v >= 0 && f >= 0) {
        // A program that is no longer valid is linked again even when neither stage was compiled
        // in this call.
        if (!refIsValid(program_) || compiledNow(v) || compiledNow(f)) {
            GShader* shaders[2] = {vertex != nullptr ? vertex->glShader() : nullptr,
                                   pixel != nullptr ? pixel->glShader() : nullptr};
            refAssign(program_, state->createLinkedProgram(shaders, 2, name, traversal.getReporter()));
            if (GShaderParameters* parameters = state->programParameters(program_)) {
                if (vertex != nullptr)
                    vertex->bindParameters(traversal, *parameters, false);
                if (pixel != nullptr)
                    pixel->bindParameters(traversal, *parameters, false);
            }
        }
        used = state->useLinkedProgram(program_);
        if (GShaderParameters* parameters = used ? state->programParameters(program_) : nullptr) {
            if (vertex != nullptr)
                vertex->setParameterValues(traversal, *parameters);
            if (pixel != nullptr)
                pixel->setParameterValues(traversal, *parameters);
        }
    }
    // Reached for a negative stage answer too, so that a program left current by an earlier shape
    // does not draw this one.
    if (!used)
        state->unbindShaders();
    return used;
}
