/*
 * Helpers that line, point and triangle-set nodes call while they build, update, measure and draw
 * their shells. Property fields are first resolved to typed nodes, with an empty list treated like
 * a missing node, and the other helpers build on that lookup. An update either changes the built
 * shell in place or drops it so that it is built again. The draw hooks test visibility first, then
 * apply the appearance, then offer the shape to the transparency queue, and draw only what was not
 * queued; later steps rely on state set by earlier ones.
 */
#include "nodes/rendering/GvVertexSetSupport.h"
#include "nodes/geometry/GvShellUpdates.h"

#include <algorithm>
#include <cstdarg>

#include "base/BBox.h"
#include "base/GString.h"
#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvFaceSetNode.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinateNode.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"

namespace gvsets {

GvNode* resolvedNode(const GvSFNode& field)
{
    return gvface::resolved(field.getValue());
}

namespace {

// The property node a field holds, counted only when its list is not empty.
template <class Node, class List>
Node* propertyOf(const GvSFNode& field, List Node::*list)
{
    // The cast gives null both for an empty field and for a node of another type, so callers need
    // a single null test before they read the list.
    auto* node = rtCast<Node>(resolvedNode(field));
    return node != nullptr && (node->*list).getCount() > 0 ? node : nullptr;
}

}  // namespace

GvCoordinate* coordinateOf(const GvSFNode& field)
{
    return propertyOf(field, &GvCoordinate::point);
}

GvColor* colorOf(const GvSFNode& field)
{
    return propertyOf(field, &GvColor::color);
}

GvColorRGBA* colorRgbaOf(const GvSFNode& field)
{
    return propertyOf(field, &GvColorRGBA::color);
}

GvNormal* normalOf(const GvSFNode& field)
{
    return propertyOf(field, &GvNormal::vector);
}

GvColorValues colorValues(const GvSFNode& field, bool rgba)
{
    GvColorValues values;
    if (GvColor* colors = colorOf(field)) {
        // The values point into the node's own list, so they must be used before that list
        // changes. When neither branch matches, the values keep their defaults.
        values.rgb = colors->color.storage().data();
        values.count = colors->color.getCount();
    } else if (GvColorRGBA* colorsRgba = rgba ? colorRgbaOf(field) : nullptr) {
        values.rgba = colorsRgba->color.storage().data();
        values.count = colorsRgba->color.getCount();
    }
    return values;
}

GvNormalValues normalValues(const GvSFNode& field)
{
    GvNormalValues values;
    if (GvNormal* normals = normalOf(field)) {
        values.data = normals->vector.storage().data();
        values.count = normals->vector.getCount();
    }
    return values;
}

void warnAlways(GReporter* reporter, const wchar_t* format, ...)
{
    if (reporter == nullptr)
        return;
    GString message;
    va_list args;
    va_start(args, format);
    // Two units of the buffer stay free for the newline and the terminator added below. A count
    // below 1 means an empty or failed format, and then nothing is reported.
    const int32_t count = message.formatMaxV(kReportBufferUnits - 2, format, args);
    va_end(args);
    if (count < 1)
        return;
    message.setLength(count);
    wchar_t* text = message.getBuffer(count + 1);
    text[count] = L'\n';
    message.setLength(count + 1);
    reporter->warning(message.text());
}

bool linesNeedVertexColors(GTraversal& traversal)
{
    // A traversal that does not render, such as one that only collects boxes, fails the cast and
    // gets false.
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    return render != nullptr && render->renderState != nullptr && render->renderState->linesNeedVertexColors();
}

bool splitsIndexedShells(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    return render != nullptr && render->renderState != nullptr && render->renderState->splitsIndexedShells();
}

int32_t vertexLimit(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    // Limits of 8 or less are not used as a part size; the default of 1048576 takes their place.
    if (render != nullptr && render->renderState != nullptr && render->renderState->maxVerticesPerBuffer > 8)
        return render->renderState->maxVerticesPerBuffer;
    return kDefaultMaxVertices;
}

void splitToLimit(GShell& shell, GTraversal& traversal, bool indexedOnGl)
{
    // A shell that already has parts is left as it is, so repeated calls do not split it twice.
    if (shell.parts != nullptr || shell.faces.isEmpty())
        return;
    const int32_t limit = vertexLimit(traversal);
    const int32_t vertices = shell.getVertexCount();
    const bool glIndexed = indexedOnGl && rtCast<GShellI>(&shell) != nullptr && vertices > 8 &&
                           splitsIndexedShells(traversal);
    // The first test catches shells whose faces use few of their points: 100 vertices with one
    // triangle, 4 face-list entries, are split although they are far below the limit.
    if (vertices > shell.faces.getCount() || vertices > limit || glIndexed)
        shell.split(limit, traversal.stopRequest());
}

int32_t positionsReached(const GShell& shell)
{
    int32_t largest = -1;
    if (const auto* indexed = rtCast<GShellI>(&shell)) {
        for (const ShellVertexIndexRecord& tuple : indexed->tuples)
            largest = std::max(largest, tuple.vertex);
        return largest + 1;
    }
    // The face list holds runs of a vertex count followed by that many indices, and a negative
    // count has the same length as its positive value. For {3, 0, 1, 2, -2, 4, 5} the runs start
    // at 0 and 4, the largest index is 5 and the answer is 6. The inner bound check keeps a
    // truncated last run from reading past the end.
    const Array<int32_t>& faces = shell.faces;
    for (int32_t i = 0; i < faces.getCount();) {
        const int32_t n = faces[i] < 0 ? -faces[i] : faces[i];
        for (int32_t k = 1; k <= n && i + k < faces.getCount(); ++k)
            largest = std::max(largest, faces[i + k]);
        i += n + 1;
    }
    return largest + 1;
}

int32_t colorsReached(const GShell& shell)
{
    if (const auto* indexed = rtCast<GShellI>(&shell)) {
        int32_t largest = -1;
        for (const ShellVertexIndexRecord& tuple : indexed->tuples)
            largest = std::max(largest, tuple.color);
        return largest + 1;
    }
    return shell.getVertexCount();
}

int32_t replaceCoordinates(GvGeometryNode& node, const GvSFNode& coord, bool keepNormals)
{
    GShell* shell = node.getShell();
    if (shell == nullptr)
        return 1;
    GvCoordinate* coordinates = coordinateOf(coord);
    // In-place replacement needs a shell without separate face-colour shapes, something to draw,
    // and enough points: if the faces reach index 5, at least 6 points are required, or the old
    // indices would point past the new array.
    if (coordinates != nullptr && node.faceColorShapes.getCount() == 0 &&
        (!shell->faces.isEmpty() || shell->isPointsShell()) &&
        coordinates->point.getCount() >= positionsReached(*shell)) {
        // The normals are copied before the vertices change and set again after update(), so the
        // order of these steps matters.
        PointArray keptNormals;
        if (keepNormals)
            keptNormals.copyFrom(shell->normals);
        shell->setVertices(coordinates->point.getCount(), coordinates->point.storage().data());
        shell->addAttributes(GShell::kAttributeDynamic);
        shell->update();
        if (keepNormals && !keptNormals.isEmpty())
            shell->setNormalsEx(keptNormals.getCount(), keptNormals.writableData(), true, false);
        node.invalidate();
        return 1;
    }
    dropForRebuild(node);
    // With an empty field there is nothing to rebuild from, so the change counts as handled;
    // otherwise 0 reports that the shell is gone.
    return coord.getValue() == nullptr ? 1 : 0;
}

int32_t dropForRebuild(GvGeometryNode& node)
{
    node.setShell(nullptr);
    node.invalidate();
    return 0;
}

GvSFNode* propertyFieldFor(const GvNode* child, const PropertyFields& fields)
{
    if (rtCast<GvColor>(child) != nullptr || (fields.rgba && rtCast<GvColorRGBA>(child) != nullptr))
        return fields.color;
    if (rtCast<GvCoordinate>(child) != nullptr)
        return fields.coord;
    if (rtCast<GvNormal>(child) != nullptr)
        return fields.normal;
    // The cast to non-const only serves generatorOf's signature; the child is just being
    // classified here.
    if (rtCast<GvTextureCoordinateNode>(child) != nullptr || rtCast<GvMultiTextureCoordinate>(child) != nullptr ||
        gvface::generatorOf(const_cast<GvNode*>(child)) != nullptr)
        return fields.texCoord;
    return nullptr;
}

GvSFNode* fieldHolding(const GvNode* child, std::initializer_list<GvSFNode*> fields)
{
    // Without this test a null child would match the first empty field.
    if (child == nullptr)
        return nullptr;
    for (GvSFNode* field : fields) {
        // Both forms are compared because a field may hold a PROTO instance while the caller
        // passes the node it resolves to.
        if (child == field->getValue() || child == resolvedNode(*field))
            return field;
    }
    return nullptr;
}

void orientComputedNormals(GShell& shell, bool ccw)
{
    if (!ccw)
        shell.flipNormals();
}

int32_t renderFaces(GvGeometryNode& node, GTraversal& traversal, const FaceDraw& draw)
{
    GShell* shell = node.getShell();
    if (shell == nullptr)
        return -1;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    // Tested before any appearance is applied, so a hidden shape leaves the render state alone.
    if (!render->isShellVisible(shell->boundingBox()) || isShellOccluded(*shell, *render))
        return -4;
    const bool solid = node.solid.getValue() != 0;
    if ((render->applyAppearance(shell, !solid) & GvAppearanceApply::kInvisible) != 0)
        return draw.invisibleResult;
    // Whether a texture is in use is known only after the first applyAppearance. The mapping is
    // then added, and appearanceApplied is cleared so that the second call works with the new
    // texture coordinates. A shell of 10 vertices with mappedEntries 4 gets 11 entries.
    if (draw.defaultMapping && render->appearanceApplied != 0 && traversal.textureFlags != 0 &&
        shell->texCoordSetCount == 0) {
        gvface::setDefaultMapping(*shell, std::max(shell->getVertexCount() + 1, draw.mappedEntries));
        render->appearanceApplied = 0;
        render->applyAppearance(shell, !solid);
    }
    // The transparent mark has to be set before queueIfTransparent is asked below.
    if (draw.blend) {
        render->renderState->setBlending(true);
        render->materialFlags |= GRenderTraversal::kTransparentMark;
    }
    if (node.queueIfTransparent(*render, *shell))
        return GvGeometryNode::kQueuedTransparent;
    // Culling is set only for shapes drawn now; a queued one has already returned.
    if (draw.cullFaces) {
        GvFaceSetNode::setCullingState(traversal, solid, draw.ccw);
        render->renderState->setCulling(solid && render->solidCulling, !draw.ccw);
    }
    int32_t result = 0;
    if (node.faceColorShapes.getCount() > 0) {
        // Null entries are skipped, and the result is that of the last shape drawn, or 0 if there
        // was none.
        for (int32_t i = 0; i < node.faceColorShapes.getCount(); ++i)
            if (GvNode* shape = node.faceColorShapes.get1Value(i))
                result = shape->doRender(traversal);
        return result;
    }
    return shell->render(*render, *render->renderState);
}

int32_t boxWithoutShell(GvGeometryNode& node, const GvSFNode& coord, GTraversal& traversal)
{
    // The result of buildShell is not used; the test below looks for the shell itself and falls
    // back to the coordinates if the build produced none.
    if (node.getShell() == nullptr && traversal.preloadInlines)
        node.buildShell(traversal);
    // The qualified call bypasses virtual dispatch, so a node whose doBBox override calls this
    // helper does not re-enter that override.
    if (node.getShell() != nullptr)
        return node.GvGeometryNode::doBBox(traversal);
    if (GvCoordinate* coordinates = coordinateOf(coord))
        return coordinates->doBBox(traversal);
    return 0;
}

bool getBoxWithoutShell(GvGeometryNode& node, const GvSFNode& coord, BBox& box)
{
    // No shell is built here, unlike in boxWithoutShell, as there is no traversal to build with.
    // Without usable coordinates the base class answers.
    if (node.getShell() != nullptr)
        return node.GvGeometryNode::getBBox(box);
    if (GvCoordinate* coordinates = coordinateOf(coord))
        return coordinates->getBBox(box);
    return node.GvGeometryNode::getBBox(box);
}

namespace {

// Lines and points draw with the traversal's line lighting while the hook runs; the material is applied
// again before and after when that forces its colour. Lit lines without normals would take no light but
// the emissive one: they draw in their emissive colour.
class LineLighting {
public:
    LineLighting(GTraversal& traversal, bool hasNormals)
        : traversal_(traversal), saved_(traversal.renderFlag), savedEmissive_(traversal.linesUseEmissive)
    {
        const bool lit = traversal_.lineRenderFlag == 0;
        if (lit && !hasNormals)
            traversal_.linesUseEmissive = 1;
        // The flag ends up false only for lit lines that have normals; unlit lines and lines
        // without normals both set it.
        traversal_.setFlag(!lit || !hasNormals);
        if (traversal_.renderFlag != saved_ || traversal_.linesUseEmissive != savedEmissive_)
            traversal_.currentMaterial = GTraversal::reapplyMarker();
    }
    LineLighting(const LineLighting&) = delete;
    LineLighting& operator=(const LineLighting&) = delete;
    ~LineLighting()
    {
        // The comparison must come before the two restores, since afterwards the values would
        // always match and the changed material would stay current.
        if (traversal_.renderFlag != saved_ || traversal_.linesUseEmissive != savedEmissive_)
            traversal_.currentMaterial = GTraversal::reapplyMarker();
        traversal_.setFlag(saved_);
        traversal_.linesUseEmissive = savedEmissive_;
    }

private:
    GTraversal& traversal_;
    bool saved_;
    int32_t savedEmissive_;
};

bool drawsSomething(const GShell& shell, bool points)
{
    if (points)
        return shell.getVertexCount() > 0;
    // A polyline shell without a polyline would be drawn as one strip over all its points.
    const Array<int32_t>& faces = shell.faces;
    // Each step skips a count and its indices. Zero counts advance by one entry, so {0, 0} is
    // walked to its end and gives false.
    for (int32_t i = 0; i < faces.getCount(); i += (faces[i] < 0 ? -faces[i] : faces[i]) + 1) {
        if (faces[i] != 0)
            return true;
    }
    return false;
}

}  // namespace

int32_t renderLinesOrPoints(GvGeometryNode& node, GTraversal& traversal, bool points)
{
    if (node.getShell() == nullptr)
        node.buildShell(traversal);
    GShell* shell = node.getShell();
    if (shell == nullptr)
        return -1;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (!render->isShellVisible(shell->boundingBox()) || isShellOccluded(*shell, *render))
        return -4;
    // Normals the shell computed for itself from its polylines are no light direction.
    const bool ownNormals =
        !shell->normals.isEmpty() && (shell->attributes & GShell::kAttributeNormalsComputed) == 0;
    // Lives until the function returns, so each early return below also restores the traversal's
    // lighting values.
    const LineLighting lighting(traversal, ownNormals);
    if ((render->applyAppearance(shell, true) & GvAppearanceApply::kInvisible) != 0)
        return 0;
    if (node.queueIfTransparent(*render, *shell))
        return GvGeometryNode::kQueuedTransparent;
    GRenderState& state = *render->renderState;
    // Points have no faces to cull, so culling is turned off; lines instead get the default line
    // properties, unless some were already applied.
    if (points) {
        traversal.solid = 0;
        traversal.clockwise = 1;
        state.setCulling(false, true);
    } else if (!render->linePropertiesApplied) {
        if (auto* lines = rtCast<GvLineProperties>(traversal.defaultLineProperties))
            lines->apply(*render);
    }
    if (!drawsSomething(*shell, points))
        return 0;
    const int32_t result = shell->render(*render, state);
    const bool coloured = !shell->colors.isEmpty() || !shell->colorsRGBA.isEmpty() ||
                          !shell->faceColors.isEmpty() || !shell->faceColorsRGBA.isEmpty();
    // Drawing with vertex or face colours can alter the material on some render states, so the
    // next shape must apply its own again.
    if (coloured && state.vertexColorsChangeMaterial())
        traversal.currentMaterial = GTraversal::reapplyMarker();
    return result;
}

}  // namespace gvsets
