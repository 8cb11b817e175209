#pragma once

// The Part node: an Anchor that can be hidden, drawn with one transparency for its whole subtree, and drawn
// with one appearance in place of its shapes' own. A hidden Part is left out of drawing and path walks;
// walks that follow every node reference still reach it.

#include <cstdint>

#include "nodes/grouping/GvAnchor.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GvPart : public GvAnchor {
    RT_DECLARE_TYPE(GvPart);
    GV_DECLARE_FIELD_TABLE();

    GvPart();

    int32_t doRender(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    GvSFBool visible;
    GvSFString name;
    GvSFFloat transparency;
    GvSFNode appearance;

protected:
    // The table of Part and of Assembly, which lists appearance before transparency.
    void addPartFields(GvFieldTableBuilder& table, bool appearanceFirst);
    // Hidden from walks that do not follow every reference.
    bool hiddenFrom(const GTraversal& traversal) const;
};
