#pragma once

// The type names of the damper (follower) nodes, which the EXTERNPROTO resolution and the writer treat
// apart from the other node types.

#include <cstdint>

#include "base/GAtom.h"

// True for "ScalarDamper", "ColorDamper", "CoordinateDamper", "OrientationDamper", "PositionDamper",
// "PositionDamper2D", "PositionDamper4D" and "TexCoordDamper2D" (whole names only).
bool isDamperTypeName(GAtom name);
// The same test; kind is set to 1 for a damper type name and 0 otherwise.
bool damperKindOf(GAtom name, int32_t& kind);
