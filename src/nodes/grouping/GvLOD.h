#pragma once

// The VRML97 LOD: draws one of its levels (index 0 the most detailed) chosen by the viewer's distance to
// center, against range or, without ranges, spread over the camera's reference distance. An Inline level
// that is still loading keeps the level drawn before on screen; the register of Inlines learns which Inline
// levels are in use, so that finer ones can be unloaded under memory pressure. "children" is a second name
// of level.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;
class GvInline;
class GvInlineRegistry;

class GvLOD : public GvChildNode {
    RT_DECLARE_TYPE(GvLOD);
    GV_DECLARE_FIELD_TABLE();

    GvLOD();

    int32_t doEvents(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    GvField* getFieldByName(const wchar_t* name) const override;
    // A metadata node becomes the metadata; anything else is appended to level.
    bool addChild(GvNode* child) override;
    bool checkDynamic(PointerHashMap& visited) override;
    // The current level's node; null before the first choice.
    GvNode* getEffectiveNode(bool self) override;
    int32_t fieldChanged(GvField* field) override;

    // The level a walk shows now, by the traversal's viewer (0 without one), clamped to the last level.
    int32_t chooseLevel(GTraversal& traversal) const;
    int32_t currentLevel() const { return current_; }
    int32_t lastDrawnLevel() const { return lastDrawn_; }

    GvMFNode level;
    GvSFVec3f center;
    GvMFFloat range;
    GvSFBool dynamicLoad;

protected:
    // The class table's fields, with the fade time before level for the fading class.
    void addLodFields(GvFieldTableBuilder& table, GvSFFloat* transition);
    // An Inline level on screen: kept and shown in the register.
    void markShown(GTraversal& traversal, GvInline* shown);
    // The register of Inlines of the traversal's browser; null without one.
    GvInlineRegistry* registryOf(GTraversal& traversal) const;
    // Marks every Inline among the levels coarser than shown as kept.
    void keepCoarserInlines(GTraversal& traversal, int32_t shown);

    int32_t current_ = -1;
    int32_t lastDrawn_ = -1;
};

// The distance choice the LOD classes share: the first range that the viewer's distance to center (in
// local coordinates, scaled by the traversal's LOD factor when asked) does not exceed, the number of
// ranges when none; without ranges the distance spread over the camera's reference distance (level 0 when
// that is 0). Clamped to levels - 1; 0 without a viewer.
int32_t gvLodChooseLevel(GTraversal& traversal, const GvMFFloat& range, const Point3<float>& center, int32_t levels,
                         bool scaled);
// The Inline a level stands for (through its effective node); null for any other node.
GvInline* gvLodInline(GvNode* node);
// Whether a level's answer means it is not ready: -2 or -5, or an Inline whose content is not read.
bool gvLodNotReady(GvNode* node, int32_t result);
// Whether the node is an image texture, whose drawing does not settle a level.
bool gvLodIsImageTexture(const GvNode* node);
// The load-inlines walk: only the shown level without the walk-references flag or with onlyShown (nothing
// before the first draw), else every level.
int32_t gvLodLoadWalk(GTraversal& traversal, GvMFNode& list, int32_t shown, bool onlyShown);
// The pick walk from index on, with a path entry of self naming list: an Inline level not ready passes on
// to the next coarser one. 0 for a negative index.
int32_t gvLodPick(GvNode& self, GTraversal& traversal, GvMFNode& list, int32_t index);
// The default walk: every level with the walk-references flag, else the finest.
int32_t gvLodDefault(GTraversal& traversal, GvMFNode& list);
