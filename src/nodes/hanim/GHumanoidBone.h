#pragma once

// One bone of a walking humanoid: the joint matched to it by name, its global matrix as last computed and
// the length to the next joint down the limb.

#include "base/Matrix.h"
#include "vrml/GvNode.h"

struct GHumanoidBone {
    GvNodeHandle joint;
    Matrix global;
    float length = 0.0f;
};
