#pragma once

// OpenGL's texture-coordinate generation for the generator nodes' mode words, over the render state's
// setTexGen. Shared by the OpenGL render state and render states that stand in for it.

#include <cstdint>
#include <string_view>

class GRenderState;

namespace ggl {

// The node's code for the mode (see GRenderState::generateTexCoords); 0 where GL does not generate it.
int32_t generateTexCoords(GRenderState& state, int32_t unit, std::wstring_view mode, const float* params,
                          int32_t count, bool extended);
// Switches every coordinate of unit off.
void stopTexCoordGeneration(GRenderState& state, int32_t unit);

}  // namespace ggl
