/*
 * Runs the render and box walks of a group with the traversal's inStaticGroup flag raised. A scope
 * object sets the flag and puts it back on every return path, so siblings drawn later do not
 * inherit it.
 */
#include "nodes/grouping/GvStaticGroup.h"

#include "traversal/GBBoxTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvStaticGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvStaticGroup)

namespace {

// Sets the release-source flag for a subtree and gives back the enclosing value.
class ReleaseSourceScope {
public:
    // Saving the old value matters for nesting: when an inner StaticGroup ends inside an outer
    // one, the flag goes back to true, not false.
    explicit ReleaseSourceScope(GTraversal& traversal) : traversal_(traversal), saved_(traversal.inStaticGroup)
    {
        traversal.inStaticGroup = true;
    }
    ~ReleaseSourceScope() { traversal_.inStaticGroup = saved_; }
    // A copy would write the saved value back a second time, so copying is ruled out.
    ReleaseSourceScope(const ReleaseSourceScope&) = delete;
    ReleaseSourceScope& operator=(const ReleaseSourceScope&) = delete;

private:
    GTraversal& traversal_;
    bool saved_;
};

}  // namespace

GvStaticGroup::GvStaticGroup()
{
    clearFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
    addBoxFields(table);
}

int32_t GvStaticGroup::doRender(GTraversal& traversal)
{
    ReleaseSourceScope releasing(traversal);
    return GvGroup::doRender(traversal);
}

int32_t GvStaticGroup::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes == nullptr)
        return GvGroup::doBBox(traversal);
    ReleaseSourceScope releasing(traversal);
    const int32_t result = mergeChildrenBox(*boxes, nullptr);
    // The level limit is passed on to the caller; any other merge result is reported as 1.
    return result == kDepthLimit ? result : 1;
}
