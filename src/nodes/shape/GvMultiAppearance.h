#pragma once

// The MultiAppearance extension node: one appearance per render path. The render traversal's path name
// picks the entry of "path" whose appearance is applied; without a match the first appearance is used.

#include <cstdint>

#include "traversal/GvAppearanceApply.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GvMultiAppearance : public GvAppearanceNode, public GvAppearanceApply {
    RT_DECLARE_TYPE(GvMultiAppearance);
    GV_DECLARE_FIELD_TABLE();

    GvMultiAppearance();

    // Forwards to the selected appearance and makes it the traversal's current one; -1 without one.
    int32_t apply(GTraversal& traversal) override;
    int32_t applyAppearance(GglRenderTraversal& traversal) override;
    void appendKey(GString& key) override;

    // Visits every appearance when the traversal visits field values, else only the first.
    int32_t doGeneric(GTraversal& traversal) override;
    // Metadata to the base; any other node is appended to appearances.
    bool addChild(GvNode* child) override;

    // The appearance for the traversal's render path; null when there is none.
    GvAppearanceNode* select(GTraversal& traversal);

    GvMFString path;
    GvMFNode appearances;
};
