#pragma once

// Sets a field, from its text form, on every node of a type (the node's type name, a prototype instance's
// being its prototype's). Nodes below a match are searched too, so nested nodes of the type change as well.

#include "base/GString.h"
#include "traversal/GReplaceNodeTraversal.h"
#include "vrml/PointerHashMap.h"

class GChangeFieldOfNodeTraversal : public GReplaceNodeTraversal {
    RT_DECLARE_TYPE(GChangeFieldOfNodeTraversal);

    int32_t visit(GNode& node) override;

    GString typeName;
    GString fieldName;
    GString valueText;

protected:
    bool matches(GNode& node) override;
    void matched(GvNode& node) override;

private:
    // A node held in several places takes the value and is searched below once.
    PointerHashMap changed_;
    bool firstMatch_ = false;
};
