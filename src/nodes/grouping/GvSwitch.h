#pragma once

// The VRML97 Switch: shows at most one node of choice, the one at whichChoice; -3 shows every one and
// -1 (or an index outside the list) none. It raises no traversal level and culls nothing. "children" is a
// second name of choice for readers and lookups by name.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GTraversal;

class GvSwitch : public GvChildNode {
    RT_DECLARE_TYPE(GvSwitch);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 86;
    // whichChoice value that shows every child.
    static constexpr int32_t kAllChoices = -3;

    GvSwitch();

    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    GvField* getFieldByName(const wchar_t* name) const override;
    // A metadata node becomes the metadata; anything else is appended to choice.
    bool addChild(GvNode* child) override;
    // Itself when asked for itself or showing every child; else the chosen node, null for none.
    GvNode* getEffectiveNode(bool self) override;
    int32_t fieldChanged(GvField* field) override;

    GvMFNode choice;
    GvSFInt32 whichChoice;
};

// The walks both Switch classes share over their list of choices: every non-null node when the traversal
// walks all references or which is -3, else the chosen one. No level is raised; -1 at the level limit.
int32_t gvSwitchTraverse(GTraversal& traversal, GvMFNode& list, int32_t which);
// The path walk: a path entry for node, its field and index following the nodes visited; ends early on the
// stop flag.
int32_t gvSwitchPath(GvNode& node, GTraversal& traversal, GvMFNode& list, int32_t which);
// The effective node of a Switch over list.
GvNode* gvSwitchChoice(GvNode& node, GvMFNode& list, int32_t which, bool self);
