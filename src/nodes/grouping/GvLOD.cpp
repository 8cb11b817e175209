/*
 * Picks one child of a level list by viewer distance and sends each kind of walk to the right
 * children. Rendering makes the choice and records it twice: current_ is the level chosen last,
 * lastDrawn_ the level that last counted as drawn, and the two differ while a chosen Inline is
 * still loading. Load walks follow lastDrawn_, while path walks and the effective node follow
 * current_. Rendering also marks Inlines in the browser's register, which shields them from
 * unloading under memory pressure. The gvLod functions take the list and index as arguments and
 * hold no state.
 */
#include "nodes/grouping/GvLOD.h"

#include <algorithm>
#include <string_view>

#include "base/Matrix.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/grouping/GvInlineRegistry.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvLOD, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvLOD)

int32_t gvLodChooseLevel(GTraversal& traversal, const GvMFFloat& range, const Point3<float>& center, int32_t levels,
                         bool scaled)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (levels <= 0 || geometry == nullptr)
        return 0;
    const Point3<float> viewer = geometry->viewerPosition();
    // Distances are divided by the scale, so a scale of 2 keeps each level up to twice as far
    // away. A scale of 0 counts as 1, which avoids dividing by zero.
    const float factor = scaled && geometry->lodScaleDiffers && geometry->lodScale != 0.0f ? geometry->lodScale : 1.0f;
    int32_t index = 0;
    if (range.getCount() > 0) {
        // The ranges are compared in the node's own coordinates, so the viewer is brought there by
        // the inverse matrix.
        Point3<float> eye = viewer;
        if (const Matrix* inverse = geometry->getInverseMatrix())
            inverse->transformPoint(viewer, eye);
        const float d = (center - eye).length() / factor;
        // Past the last range the index equals the range count, and the final clamp fits it to the
        // list. With ranges 10 and 50 and three levels, distance 10 gives level 0, 30 gives 1 and
        // 60 gives 2; with only two levels, 60 gives 1.
        index = range.getCount();
        for (int32_t i = 0; i < range.getCount(); ++i) {
            if (d <= range[i]) {
                index = i;
                break;
            }
        }
    } else {
        // Without ranges the distance is measured in world coordinates, because it is set against
        // the camera's reference distance.
        Point3<float> worldCenter = center;
        if (const Matrix* matrix = geometry->getMatrix())
            matrix->transformPoint(center, worldCenter);
        const double d = static_cast<double>((worldCenter - viewer).length() / factor);
        const GCamera* camera = geometry->viewCamera;
        const double reference = camera != nullptr ? camera->referenceDistance : 0.0;
        // A reference distance of 0 spreads nothing: the finest level.
        if (reference > 0.0) {
            // Levels are spread evenly over the reference distance: with 5 levels and a reference
            // of 100, distance 60 gives 0.6 * 4 = 2.4, so level 2, and 100 or more gives level 4.
            // Comparing before the cast keeps a huge distance from overflowing the integer.
            const double spread = d / reference * static_cast<double>(levels - 1);
            index = spread > static_cast<double>(levels) ? levels : std::max(0, static_cast<int32_t>(spread));
        }
    }
    return std::min(index, levels - 1);
}

GvInline* gvLodInline(GvNode* node)
{
    // Asking for the effective node finds an Inline behind another node too: a nested GvLOD
    // answers with its current level.
    return node != nullptr ? rtCast<GvInline>(node->getEffectiveNode(false)) : nullptr;
}

bool gvLodNotReady(GvNode* node, int32_t result)
{
    // These two results mean not ready for any kind of node; with other results, only an Inline
    // whose file state is not yet read counts as not ready.
    if (result == -2 || result == -5)
        return true;
    const GvInline* inlineNode = gvLodInline(node);
    return inlineNode != nullptr && inlineNode->fileState() != GvInline::kStateRead;
}

bool gvLodIsImageTexture(const GvNode* node)
{
    return node != nullptr && std::wstring_view(node->typeName()) == L"ImageTexture";
}

GvLOD::GvLOD()
{
    setFlag(kGrouping | kChoosesChild | kDynamic);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addLodFields(table, nullptr);
}

void GvLOD::addLodFields(GvFieldTableBuilder& table, GvSFFloat* transition)
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"center", center, kExposed);
    table.addField(L"range", range, kExposed);
    table.addField(L"dynamicLoad", dynamicLoad, kExposed);
    // A caller without a transition field passes null and gets a table without that entry.
    if (transition != nullptr)
        table.addField(L"transition", *transition, kExposed);
    table.addField(L"level", level, kExposed);
}

void GvLOD::markShown(GTraversal& traversal, GvInline* shown)
{
    GvInlineRegistry* registry = shown != nullptr ? registryOf(traversal) : nullptr;
    if (registry == nullptr)
        return;
    // The kept mark protects the Inline this frame; the shown mark makes it a candidate for
    // unloading in later frames when it is not kept.
    registry->markKept(shown);
    registry->markShown(shown);
}

GvInlineRegistry* GvLOD::registryOf(GTraversal& traversal) const
{
    GvBrowserServices* browser = traversal.browser != nullptr ? traversal.browser : getBrowser();
    return browser != nullptr ? browser->getInlineRegistry() : nullptr;
}

void GvLOD::keepCoarserInlines(GTraversal& traversal, int32_t shown)
{
    GvInlineRegistry* registry = registryOf(traversal);
    if (registry == nullptr)
        return;
    // Coarser levels are kept but not marked shown, so viewing a finer level does not cost the
    // content needed when the viewer moves away.
    for (int32_t i = shown + 1; i < level.getCount(); ++i) {
        if (GvInline* inlineNode = gvLodInline(level.get1Value(i)))
            registry->markKept(inlineNode);
    }
}

int32_t GvLOD::chooseLevel(GTraversal& traversal) const
{
    return gvLodChooseLevel(traversal, range, center.getValue(), level.getCount(), true);
}

int32_t gvLodLoadWalk(GTraversal& traversal, GvMFNode& list, int32_t shown, bool onlyShown)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    // Only the level on screen loads, unless the walk asks for every reference.
    if (!traversal.searchAll || onlyShown) {
        // An index outside the list, such as -1, visits nothing and returns 0.
        GvNode* node = shown >= 0 && shown < list.getCount() ? list.get1Value(shown) : nullptr;
        return node != nullptr ? node->traverse(traversal) : 0;
    }
    int32_t result = 0;
    // A result of -10 ends the walk at once; other results are overwritten by the next child's.
    for (int32_t i = 0; i < list.getCount() && result != -10; ++i) {
        if (GvNode* node = list.get1Value(i))
            result = node->traverse(traversal);
    }
    return result;
}

int32_t gvLodPick(GvNode& self, GTraversal& traversal, GvMFNode& list, int32_t index)
{
    index = std::min(index, list.getCount() - 1);
    if (index < 0 || traversal.depth >= traversal.maxDepth)
        return 0;
    GPathLinkScope path(traversal, &self);
    path.link.field = &list;
    int32_t result = 0;
    // A level that is an Inline not ready yet passes the pick on to the next coarser level.
    for (int32_t i = index; i < list.getCount(); ++i) {
        path.link.index = i;
        GvNode* node = list.get1Value(i);
        // An empty entry ends the search and leaves the result of the level tried before it.
        if (node == nullptr)
            break;
        result = node->traverse(traversal);
        // Only an Inline with a negative result hands over to the next level; any other node's
        // result is final, even a negative one.
        if (gvLodInline(node) == nullptr || result >= 0)
            break;
    }
    return result;
}

int32_t gvLodDefault(GTraversal& traversal, GvMFNode& list)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    int32_t result = 0;
    for (int32_t i = 0; i < list.getCount(); ++i) {
        if (GvNode* node = list.get1Value(i))
            result = node->traverse(traversal);
        // Without searchAll the walk ends after the first entry, even when that entry is null.
        if (!traversal.searchAll)
            break;
    }
    return result;
}

int32_t GvLOD::doEvents(GTraversal& traversal)
{
    // With dynamicLoad TRUE, even a walk that asks for every reference visits just the level last
    // drawn.
    return gvLodLoadWalk(traversal, level, lastDrawn_, dynamicLoad.getValue());
}

int32_t GvLOD::doPath(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth || level.getCount() == 0)
        return traversal.depth >= traversal.maxDepth ? -1 : 0;
    GPathLinkScope path(traversal, this);
    if (traversal.searchAll)
        return traverseLinkedNodes(traversal, path.link, level);
    // The list may have shrunk since current_ was set, so the index is clamped before use.
    const int32_t index = std::min(std::max(current_, 0), level.getCount() - 1);
    return traverseLinkedNodes(traversal, path.link, level, 0, &index, 1);
}

int32_t GvLOD::doRaySelect(GTraversal& traversal)
{
    if (traversal.searchAll)
        return doPath(traversal);
    if (level.getCount() == 0)
        return 0;
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    int32_t index = 0;
    // Choosing by range needs a camera; without one the pick uses the level rendering chose last.
    // A node without ranges is picked from its finest level on.
    if (range.getCount() > 0)
        index = geometry != nullptr && geometry->viewCamera != nullptr ? chooseLevel(traversal) : current_;
    return gvLodPick(*this, traversal, level, index);
}

int32_t GvLOD::doRender(GTraversal& traversal)
{
    if (level.getCount() == 0)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    const int32_t chosen = chooseLevel(traversal);
    GvNode* node = level.get1Value(chosen);
    int32_t result = 0;
    if (node == nullptr) {
        // An empty level draws nothing on purpose, so it replaces the earlier level as the one to
        // fall back on.
        if (lastDrawn_ >= 0)
            lastDrawn_ = chosen;
    } else if (GvInline* inlineNode = gvLodInline(node)) {
        // Marked before the walk and whatever its result, so an Inline still loading is protected
        // as well.
        markShown(traversal, inlineNode);
        result = node->traverse(traversal);
        if (gvLodNotReady(node, result)) {
            // The level drawn before stays on screen until the new one has arrived.
            GvNode* previous =
                lastDrawn_ >= 0 && lastDrawn_ < level.getCount() && lastDrawn_ != chosen ? level.get1Value(lastDrawn_)
                                                                                         : nullptr;
            if (previous != nullptr)
                result = previous->traverse(traversal);
        } else {
            lastDrawn_ = chosen;
        }
    } else {
        result = node->traverse(traversal);
        // An ImageTexture level is drawn without becoming the fallback, so lastDrawn_ still names
        // the level before it.
        if (!gvLodIsImageTexture(node->getEffectiveNode(false)))
            lastDrawn_ = chosen;
    }
    keepCoarserInlines(traversal, chosen);
    // Set even when the previous level was drawn in place of the chosen one.
    current_ = chosen;
    return result;
}

int32_t GvLOD::doBBox(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    int32_t result = 0;
    // Visits every level, so the box does not depend on which one is chosen.
    for (int32_t i = 0; i < level.getCount(); ++i) {
        if (GvNode* node = level.get1Value(i))
            result = node->traverse(traversal);
    }
    return result;
}

int32_t GvLOD::doGeneric(GTraversal& traversal)
{
    return gvLodDefault(traversal, level);
}

GvField* GvLOD::getFieldByName(const wchar_t* name) const
{
    if (GvField* field = GvChildNode::getFieldByName(name))
        return field;
    // The name "children" reaches the level list as well, for callers that treat the node like
    // other grouping nodes.
    return name != nullptr && std::wstring_view(name) == L"children" ? const_cast<GvMFNode*>(&level) : nullptr;
}

bool GvLOD::addChild(GvNode* child)
{
    // Metadata goes to the base class, so it does not become a level and shift the indices.
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvChildNode::addChild(child);
    level.append(child);
    level.touch();
    return true;
}

bool GvLOD::checkDynamic(PointerHashMap& visited)
{
    setFlag(kDynamic);
    GvChildNode::checkDynamic(visited);
    // The base class's answer is ignored: the choice depends on the viewer, so the node stays
    // dynamic even when its children are not.
    return true;
}

GvNode* GvLOD::getEffectiveNode(bool self)
{
    if (self)
        return this;
    return current_ >= 0 && current_ < level.getCount() ? level.get1Value(current_) : nullptr;
}

// Any field change takes the same path. current_ and lastDrawn_ keep their values, which is why
// their users check them against the list.
int32_t GvLOD::fieldChanged(GvField*)
{
    setFlag(kInvalid);
    setRedraw();
    return setChanged();
}
