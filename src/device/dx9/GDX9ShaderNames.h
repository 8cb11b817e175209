#pragma once
// The shader parameter ids of the well-known names: render-state matrices and
// the other values (view data, material, lights, fog, textures) that shaders
// and effects bind by constant name or semantic.

#include <cstdint>
#include <string_view>

// The matrix id of name (ids 4 to 39 and 123), exactly or ignoring case; -1
// when it is not a matrix name.
int32_t dx9MatrixParameterId(std::string_view name, bool ignoreCase);
// The id of a non-matrix name, ignoring case; -1 when unknown. "ambientColor"
// answers 65.
int32_t dx9OtherParameterId(std::string_view name);
// The technique-name hash: each signed character XORed in at a shift that steps
// by 5, wrapping past 24.
uint32_t dx9TechniqueNameHash(std::string_view name);
