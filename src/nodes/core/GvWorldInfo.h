#pragma once

// The WorldInfo node: a world's title and free text. It does nothing itself; the scene information keeps
// the world's first one for the browser.

#include <cstdint>

#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvStringFields.h"

class GvWorldInfo : public GvInfoNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvWorldInfo);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 99;

    GvWorldInfo();

    Kind sceneInfoKind() const override { return Kind::kWorldInfo; }

    GvMFString info;
    GvSFString title;
};
