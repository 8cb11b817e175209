/*
 * Runs the group walks with this node pushed as an attribute element around its children, and
 * registers the fields. doPath, doGeneric and doRaySelect follow one pattern: test the depth
 * limit, raise depth, push, walk the children, popAttributes. doEvents joins that pattern through
 * doGeneric, while doDisplayTree walks the children without a push. The base URL is captured on
 * the way by takeBaseUrl.
 */
#include "nodes/grouping/GvAnchor.h"

#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvWWWAnchorElement.h"

RT_DEFINE_TYPE(GvAnchor, GvGroup)
GV_DEFINE_FIELD_TABLE(GvAnchor)

namespace {

constexpr wchar_t kTitlePrefix[] = L"title=";
// Must stay the length of kTitlePrefix without its terminator, since title() skips this many
// characters: "title=Home" gives "Home".
constexpr int32_t kTitlePrefixLength = 6;

}  // namespace

GvAnchor::GvAnchor()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 4, 6, 4, 0);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"description", description, kExposed, 0, 1, 3, 1, none);
    table.addFieldWithCodes(L"parameter", parameter, kExposed, 0, 2, 4, 2, none);
    table.addFieldWithCodes(L"url", url, kExposed, 0, 3, 5, 3, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"bboxSize", bboxSize, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
}

const wchar_t* GvAnchor::title() const
{
    for (int32_t i = 0; i < parameter.getCount(); ++i) {
        const wchar_t* entry = parameter[i].text();
        // An entry without text is skipped. The result points into the entry's own text, not at a
        // copy, and an entry of just "title=" gives an empty string rather than null.
        if (entry != nullptr && wideStartsWith(entry, kTitlePrefix))
            return entry + kTitlePrefixLength;
    }
    return nullptr;
}

void GvAnchor::takeBaseUrl(GTraversal& traversal)
{
    // The flag, not an empty baseUrl_, records the capture, so an empty text taken first is kept
    // as well.
    if (baseUrlTaken_)
        return;
    baseUrl_ = traversal.currentUrlText();
    baseUrlTaken_ = true;
}

void GvAnchor::pushAnchorElement(GTraversal& traversal)
{
    // Callers run popAttributes whether or not an element was pushed here, so the early return
    // needs no handling on their side.
    if (traversal.noSensorPush != 0)
        return;
    if (auto* element = traversal.allocateElement<GvWWWAnchorElement>()) {
        element->node = this;
        traversal.pushAttribute(GvWWWAnchorElement::stackIndex(), element);
    }
}

int32_t GvAnchor::doDisplayTree(GTraversal& traversal)
{
    if (traversal.displayTreeMode() != GTraversal::kGroupsOnly || url.getCount() > 0)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    return traverseChildren(traversal);
}

int32_t GvAnchor::doEvents(GTraversal& traversal)
{
    if (auto* loads = rtCast<GLoadInlinesTraversal>(&traversal); loads != nullptr && loads->copyBaseUrls != 0)
        takeBaseUrl(traversal);
    return doGeneric(traversal);
}

int32_t GvAnchor::doRaySelect(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // The cull needs both a declared box and a ray to test it with. It returns before depth is
    // raised, so there is nothing to pop.
    if ((groupFlags() & kHasDeclaredBox) != 0 && picker != nullptr &&
        !picker->rayHitsBBox(bboxCenter.getValue(), bboxSize.getValue()))
        return kCulled;
    // A walk that is no GRaySelectTraversal counts as a pointer pick. The other pick modes still
    // raise depth and pop, but push neither the Anchor nor sensors.
    const bool pointer = picker == nullptr || picker->pickMode == GRaySelectTraversal::kPickPointer;
    ++traversal.depth;
    if (pointer) {
        pushAnchorElement(traversal);
        takeBaseUrl(traversal);
    }
    if (pointer)
        pushSensorsForPointer(traversal);
    const int32_t result = traverseChildrenPath(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvAnchor::doPath(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    pushAnchorElement(traversal);
    const int32_t result = traverseChildrenPath(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvAnchor::doGeneric(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    pushAnchorElement(traversal);
    const int32_t result = traverseChildren(traversal);
    traversal.popAttributes();
    return result;
}
