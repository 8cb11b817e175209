#pragma once

// Puts a replacement in every place that holds a node of a type (its run-time type name, "Transform" for
// GvTransform).

#include "base/GString.h"
#include "traversal/GReplaceNodeTraversal.h"

class GReplaceNodeTypeTraversal : public GReplaceNodeTraversal {
    RT_DECLARE_TYPE(GReplaceNodeTypeTraversal);

    GString typeName;
    GvNodeHandle typeReplacement;

protected:
    bool matches(GNode& node) override;
    void matched(GvNode& node) override;
};
