#pragma once

// The Group node: children with add and remove events and an explicit bounding box. Its traversal hooks
// cull the subtree by the declared box, scope light children and gather boxes; every grouping node class
// derives from it.

#include <cstdint>
#include <optional>

#include "vrml/GvGroupingNode.h"

class BBox;
class GBBoxTraversal;
class GGeometryTraversal;
class GTraversal;
class Matrix;

class GvGroup : public GvGroupingNode {
    RT_DECLARE_TYPE(GvGroup);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 45;

    // Group flag byte: what the last child scan found.
    static constexpr uint8_t kScanned = 0x01;
    static constexpr uint8_t kHasSensor = 0x02;
    static constexpr uint8_t kHasLight = 0x10;
    // A child is a PROTO instance not yet expanded: what it stands for is unknown, so the next use scans
    // again.
    static constexpr uint8_t kHasPendingInstance = 0x20;
    static constexpr uint8_t kHasDeclaredBox = 0x40;

    // Results of the traversal hooks besides the last child's.
    static constexpr int32_t kCulled = -4;
    static constexpr int32_t kDepthLimit = -1;

    GvGroup();
    ~GvGroup() override;

    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    // The declared box when bboxSize x >= 0, else the measured one.
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    // A metadata node becomes the group's metadata; anything else is appended to children.
    bool addChild(GvNode* child) override;

    // Which children a walk visits: all of them, only the lights, or all but the lights.
    enum class ChildKinds : uint8_t { all, lights, others };

    // Each non-null child of children of the kinds asked for, in order; the last result, 0 when none. A class
    // that shows only some children walks only those.
    virtual int32_t traverseChildren(GTraversal& traversal, ChildKinds kinds);
    int32_t traverseChildren(GTraversal& traversal) { return traverseChildren(traversal, ChildKinds::all); }
    // The same with a path link naming children and the child's index; ends early on the stop flag.
    virtual int32_t traverseChildrenPath(GTraversal& traversal);

    // Hands the traversal to each pointing-device sensor among the children; the last answer, 0 when none.
    int32_t pushSensors(GTraversal& traversal);

    // Recomputes the group flag byte from bboxSize and the children.
    void scanChildren();
    uint8_t groupFlags();
    // False when culling is on and the declared box lies wholly outside the view.
    bool isBBoxInFrustum(GTraversal& traversal, bool mayClearCulling);
    // With a declared box: true when it lies outside the view or the occlusion query hides it. Culling may
    // be switched off for a box wholly in view; a CullingScope around the subtree restores it.
    bool isCulledByDeclaredBox(GTraversal& traversal);

    // The declared-box tests, for any grouping node. A box declares an extent when a side is positive.
    static bool declaresExtent(const GvGroupingNode& group);
    // The box outside the view or hidden by the occlusion query (culling may be switched off, as above).
    static bool declaredBoxCulled(GvGroupingNode& group, GTraversal& traversal);
    // False when a pick ray misses the box; true for any other walk.
    static bool rayMayHitDeclaredBox(GvGroupingNode& group, GTraversal& traversal);
    // Pick mode 3: the declared box stands for the subtree, a hit for the group where the ray enters it.
    static void addDeclaredBoxHit(GvGroupingNode& group, GTraversal& traversal);
    // Whether the traversal picks by declared boxes (pick mode 3).
    static bool picksDeclaredBoxes(GTraversal& traversal);

    // A new Anchor or Transform holding copies of the children, for those classes; otherwise the node
    // itself when it is of the class asked for, else null.
    GvNode* asType(RTType type, bool convert) override;

    // Restores the culling switch a declared box inside the view may have turned off.
    class CullingScope {
    public:
        explicit CullingScope(GTraversal& traversal);
        ~CullingScope();
        CullingScope(const CullingScope&) = delete;
        CullingScope& operator=(const CullingScope&) = delete;

    private:
        GGeometryTraversal* traversal_;
        bool saved_;
    };

    // The sensors among the children in pointer picking, unless the walk asks for none.
    void pushSensorsForPointer(GTraversal& traversal);

protected:
    // The addChildren and removeChildren events, without MPEG-4 codes, for a class's own table.
    static void addChildrenEvents(GvFieldTableBuilder& table);
    // addChildren, removeChildren and children with their MPEG-4 codes: the start of an MPEG-4 coded table.
    void addMpeg4GroupingFields(GvFieldTableBuilder& table);
    // bboxSize, bboxCenter and the X3D-only metadata, in that order.
    void addBoxFields(GvFieldTableBuilder& table);
    // The box walk of the children one level deeper, merged into the enclosing box (marked changed when
    // this group changed); measured, when given, receives the children's own box when one was gathered.
    // kDepthLimit at the level limit, else the last child's result.
    int32_t mergeChildrenBox(GBBoxTraversal& boxes, std::optional<BBox>* measured);
    // The children as a render walk draws them: the lights among them first, so that a scoped light lights
    // the siblings named before it as well, then the others in order. children itself keeps its order.
    int32_t renderChildren(GTraversal& traversal);
    // Whether child is of the given kinds: a light is a light node or a PROTO instance of one.
    static bool isOfKinds(GvNode& child, ChildKinds kinds);

    // What a render walk of a group's own checks first: kDepthLimit at the level limit, kCulled for a
    // declared box outside the view (culling left on); 0 to go on.
    int32_t renderRefusal(GTraversal& traversal);

    // The render walk of a group whose local matrix is pushed for its children: one level, the matrix,
    // then the children as in a Group's render, the declared box tested in the group's own coordinates.
    int32_t renderWithMatrix(GTraversal& traversal, const Matrix& local);
    // The pick walk of such a group: one level, a path entry, the matrix, the declared-box test, the
    // sensors in pointer picking, then the children with their indexes. No declared-box-only hits.
    int32_t pickWithMatrix(GTraversal& traversal, const Matrix& local);

private:
    // Culled by the declared box (outside the frustum, or hidden by the occlusion query), else the
    // children, lights first; the culling switch is restored afterwards.
    int32_t renderChildrenInView(GTraversal& traversal);
    // The declared-box test of a pick: false when the group declares a box that the ray misses.
    bool pickMayHit(GTraversal& traversal);

    uint8_t groupFlags_ = 0;
};
