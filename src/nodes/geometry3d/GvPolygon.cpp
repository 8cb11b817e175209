/*
 * Draws one polygon in either of two ways: without coordIndex the points go straight to the render
 * state in their order, and with it a shell is built and kept. A box and a plane are computed on
 * demand and cached behind two validity flags; doRender() uses them to skip a polygon that is out
 * of view or turned away before any appearance is applied. Changes to the points or to coordIndex
 * must clear both flags, or culling would go on with the old shape. The property updates patch an
 * existing shell or ask for a rebuild when an array has become too short for it.
 */
#include "nodes/geometry3d/GvPolygon.h"

#include <algorithm>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GTexCoordMappings.h"
#include "geometry/GVertexTuples.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry/GvPlainFaces.h"
#include "nodes/geometry/GvShellUpdates.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvPolygon, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvPolygon)

namespace {

// Bounds the fixed arrays in drawImmediate(); texture coordinate entries beyond the eighth are not
// drawn.
constexpr int32_t kMaxPolygonTexSets = 8;

// Accepts what addChild() may append to texCoord, which is wider than what gets drawn: the shell
// build and drawImmediate() read plain TextureCoordinate nodes only.
bool isPolygonTexCoordNode(GvNode* node)
{
    return rtCast<GvTextureCoordinateNode>(node) != nullptr || rtCast<GvMultiTextureCoordinate>(node) != nullptr ||
           gvface::generatorOf(node) != nullptr;
}

}  // namespace

GvPolygon::GvPolygon()
{
    clearFlag(kGrouping);
    ccw.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"color", color, kExposed);
    table.addField(L"coord", coord, kExposed);
    table.addField(L"normal", normal, kExposed);
    table.addField(L"texCoord", texCoord, kExposed);
    table.addField(L"ccw", ccw, kExposed);
    table.addField(L"coordIndex", coordIndex, kExposed);
    table.addField(L"solid", solid, kExposed);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

GvPolygon::~GvPolygon() = default;

// Box and plane.

void GvPolygon::computeBoxAndPlane()
{
    // A valid box means that nothing has changed since the last call. Without a Coordinate node
    // the flags stay false, so the next call tries again.
    if (boxValid_)
        return;
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    if (coordinates == nullptr)
        return;
    const PointArray& points = coordinates->point.storage();
    std::vector<int32_t> used;
    if (coordIndex.getCount() > 0) {
        for (int32_t i = 0; i < coordIndex.getCount(); ++i) {
            const int32_t m = coordIndex[i];
            // The first entry that is no valid point index ends the list, be it the -1 terminator
            // or an index past the points. For 0 1 2 3 -1 4 5 6 only points 0 to 3 count towards
            // the box and the plane.
            if (m < 0 || m >= points.getCount())
                break;
            used.push_back(m);
        }
    } else {
        for (int32_t i = 0; i < points.getCount(); ++i)
            used.push_back(i);
    }
    box_.setEmpty();
    for (const int32_t m : used)
        box_.extendByPoint(points[m]);
    // With no usable point the box stays empty and invalid, which doRender() takes as nothing to
    // draw.
    boxValid_ = !used.empty();
    if (planeValid_ || !boxValid_)
        return;
    const auto count = static_cast<int32_t>(used.size());
    // One or two points span no plane, so a fixed one facing +z through the origin stands in and
    // the later tests have defined values to work with.
    if (count < 3) {
        planeNormal_ = Point3<float>{0.0f, 0.0f, 1.0f};
        planeDistance_ = 0.0f;
    } else if (coordIndex.getCount() > 0) {
        // Newell's method takes in every corner, so points slightly off a common plane or a
        // collinear start do not spoil the normal. The plane is then laid through the mean of the
        // corners: a square at z = 2 with normal (0, 0, 1) gets the distance -2, which makes
        // normal · p + distance zero on the polygon.
        computeNewellNormal(count, used.data(), points.data(), planeNormal_);
        Point3<float> mean{0.0f, 0.0f, 0.0f};
        for (const int32_t m : used)
            mean = mean + points[m];
        mean = mean * (1.0f / static_cast<float>(count));
        planeDistance_ = -planeNormal_.dot(mean);
    } else {
        // Without coordIndex the first three points alone decide the plane, and later points are
        // taken to lie in it.
        Plane plane{};
        plane.setFromPoints(points[0], points[1], points[2]);
        planeNormal_ = plane.normal;
        planeDistance_ = plane.d;
    }
    planeValid_ = true;
}

bool GvPolygon::planeOf(Point3<float>& normalOut, float& distance)
{
    computeBoxAndPlane();
    // Both outputs are written even when no plane could be computed; the caller has to look at the
    // result before using them.
    normalOut = planeNormal_;
    distance = planeDistance_;
    return planeValid_;
}

Point4<float> GvPolygon::getPlane()
{
    computeBoxAndPlane();
    // The four numbers are the plane equation, with x, y and z as the normal and w as the
    // distance, so a point p on the plane gives normal · p + w = 0.
    return {planeNormal_.x, planeNormal_.y, planeNormal_.z, planeDistance_};
}

const BBox& GvPolygon::getBox()
{
    computeBoxAndPlane();
    return box_;
}

const PointArray* GvPolygon::getOutlinePoints()
{
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    // These are all points of the Coordinate node in their stored order, whatever coordIndex says.
    // The pointer leads into the node and must not be kept beyond a change of it.
    return coordinates != nullptr ? &coordinates->point.storage() : nullptr;
}

void GvPolygon::computeEdgeClipPlanes(const Point3<float>& light, const PointArray& outline, bool directional,
                                      Array<Plane>& planes)
{
    const int32_t n = outline.getCount();
    planes.resize(n);
    Plane* out = planes.writableData();
    const bool flip = ccw.getValue() == 0;
    for (int32_t i = 0; i < n; ++i) {
        // Plane i belongs to the edge that ends at point i, so plane 0 covers the closing edge
        // from the last point back to the first.
        const Point3<float>& a = outline[i == 0 ? n - 1 : i - 1];
        const Point3<float>& b = outline[i];
        // Each plane holds its edge and the light. For a directional light the third point is the
        // edge's end moved along the light vector, which makes the plane parallel to the light.
        // With light (0, 0, 1) and an edge from (0, 0, 0) to (1, 0, 0) the normal is (0, 1, 0),
        // pointing to the inner side of a counter-clockwise outline.
        const Point3<float> apex = directional ? b + light : light;
        Point3<float> normal = (b - apex).cross(a - apex);
        // Two equal neighbouring points give a zero normal. It is left as it is, since normalising
        // it would divide by zero.
        if (normal.length() > 0.0f)
            normal = normal.normalized();
        Plane plane{normal, -normal.dot(apex)};
        // In a clockwise outline the inner side lies on the other side of each edge. Negating the
        // normal and the distance together turns the plane round without moving it.
        if (flip)
            plane = Plane{-plane.normal, -plane.d};
        out[i] = plane;
    }
}

// Shell build (with coordIndex).

int32_t GvPolygon::buildShell(GTraversal& traversal)
{
    setShell(nullptr);
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    // Fewer than three indices make no face, so no shell results and doRender() falls back to
    // doGeneric(). A successful build returns 1, but doRender() tests the shell and not this
    // value.
    if (coordinates == nullptr || coordIndex.getCount() < 3)
        return 0;
    GReporter* reporter = traversal.getReporter();
    const PointArray& points = coordinates->point.storage();
    const int32_t vertexCount = points.getCount();
    Array<int32_t> faces;
    plainFaces(coordIndex.storage(), vertexCount, faces, reporter);
    GvNodeHandle built(GShell::constructWithFaces(vertexCount, points.data(), faces.getCount(), faces.data()));
    auto* shell = static_cast<GShell*>(built.get());
    if (shell == nullptr)
        return -1;
    gvsets::orientComputedNormals(*shell, ccw.getValue() != 0);
    shell->update();
    GvNormal* normals = gvsets::normalOf(normal);
    if (normals != nullptr) {
        // Attributes follow the points one to one, so an array must have at least as many entries
        // as there are points. A shorter one is reported and left out, and the shell keeps its
        // computed normals.
        if (normals->vector.getCount() >= vertexCount)
            shell->setNormalsEx(normals->vector.getCount(), normals->vector.storage().writableData(), true, false);
        else
            reportWarning(reporter, L"IndexedFaceSet: to few vertex normals %d  Required : %d",
                          normals->vector.getCount(), vertexCount);
    }
    if (GvColor* colors = gvsets::colorOf(color)) {
        if (colors->color.getCount() >= vertexCount)
            shell->copyColors(colors->color.getCount(), colors->color.storage().data());
        else
            reportWarning(reporter, L"IndexedFaceSet: to few vertex colors %d  Required : %d", colors->color.getCount(),
                          vertexCount);
    }
    // A shell carries one texture set, taken from the first entry of texCoord. Further entries
    // have an effect only in drawImmediate().
    auto* plain = texCoord.getCount() > 0 ? rtCast<GvTextureCoordinate>(gvface::resolved(texCoord.get1Value(0)))
                                          : nullptr;
    if (plain != nullptr && plain->point.getCount() > 0) {
        if (plain->point.getCount() < vertexCount)
            reportWarning(reporter, L"IndexedFaceSet: to few texture coordinates %d  Required : %d",
                          plain->point.getCount(), vertexCount);
        shell->setTexCoordArray(0, repeatedTexCoords(*plain, vertexCount), 2);
    } else {
        // Without usable coordinates the set is derived from the shell's box and vertices, whether
        // or not a texture is applied at the moment. This has to follow update() and the placing
        // of the vertices above, on which the box rests.
        PointArray mapped;
        mapped.resize(vertexCount + 1, true, false);
        computeDefaultTexCoords(shell->boundingBox(), shell->vertices, mapped);
        shell->setTexCoordArray(0, mapped, 2);
    }
    shell->texCoordGenerators[0] = nullptr;
    shell->setTexCoordSetCount(1);
    // A polygon without given normals is a flat face, so it is shaded flat.
    if (normals == nullptr)
        shell->addAttributes(GShell::kAttributeFlat);
    setShell(shell);
    return 1;
}

// Traversal hooks.

int32_t GvPolygon::doRender(GTraversal& traversal)
{
    computeBoxAndPlane();
    if (!boxValid_)
        return -4;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    const bool isSolidPolygon = solid.getValue() != 0;
    const bool isCcwPolygon = ccw.getValue() != 0;
    const Plane plane{planeNormal_, planeDistance_};
    // A solid polygon is skipped when the eye is on its back, which the ccw flag decides; one that
    // is not solid is visible from both sides and needs only the view test. Both tests run before
    // the shell is built and the appearance applied, so hidden polygons cost little.
    if ((isSolidPolygon && !isEyeOnPlaneSide(*render, !isCcwPolygon, plane)) || !render->isShellVisible(box_))
        return -4;
    GShell* shell = nullptr;
    if (coordIndex.getCount() > 0) {
        if (getShell() == nullptr)
            buildShell(traversal);
        // The shell is fetched again because the build may have ended without one.
        shell = getShell();
        if (shell == nullptr)
            return doGeneric(traversal);
    }
    // The appearance comes before the transparency tests, which depend on the material it sets.
    // Polygons that are not solid ask for two-sided treatment through the second argument.
    if ((render->applyAppearance(shell, !isSolidPolygon) & GvAppearanceApply::kInvisible) != 0)
        return -4;
    if (shell != nullptr && queueIfTransparent(*render, *shell))
        return kQueuedTransparent;
    if (shell == nullptr && render->isTransparentShape())
        return kQueuedTransparent;
    GRenderState& state = *render->renderState;
    state.setCulling(isSolidPolygon, !isCcwPolygon);
    if (shell == nullptr)
        return drawImmediate(*render);
    shell->render(*render, state);
    // Vertex colours may have overwritten the material in the render state. The marker stops the
    // next shape from taking the current material as still applied and skipping its own.
    if (state.vertexColorsChangeMaterial() && (!shell->colors.isEmpty() || !shell->faceColors.isEmpty()))
        traversal.currentMaterial = GTraversal::reapplyMarker();
    return 0;
}

int32_t GvPolygon::drawImmediate(GglRenderTraversal& render)
{
    GvCoordinate* coordinates = gvsets::coordinateOf(coord);
    if (coordinates == nullptr)
        return 0;
    const PointArray& points = coordinates->point.storage();
    const int32_t n = points.getCount();
    GvColor* colors = gvsets::colorOf(color);
    GvNormal* normals = gvsets::normalOf(normal);
    // An attribute array shorter than the points is not passed.
    const Point3<float>* colorData =
        colors != nullptr && colors->color.getCount() >= n ? colors->color.storage().data() : nullptr;
    const Point3<float>* normalData =
        normals != nullptr && normals->vector.getCount() >= n ? normals->vector.storage().data() : nullptr;
    // The padded copies must live until drawPolygon() has returned, because setData points into
    // them.
    PointArray sets[kMaxPolygonTexSets];
    const Point3<float>* setData[kMaxPolygonTexSets] = {};
    const int32_t setCount = std::min(texCoord.getCount(), kMaxPolygonTexSets);
    for (int32_t i = 0; i < setCount; ++i) {
        auto* plain = rtCast<GvTextureCoordinate>(gvface::resolved(texCoord.get1Value(i)));
        // A set that is too short or of another kind keeps its null pointer. Its position stays
        // reserved, so that later sets do not move to another texture unit.
        if (plain != nullptr && plain->point.getCount() >= n) {
            sets[i] = paddedTexCoords(*plain, n);
            setData[i] = sets[i].data();
        }
    }
    GRenderState& state = *render.renderState;
    // The cached normal is handed over along with the optional normal array. It is valid here
    // because doRender() computes the plane before it calls this method.
    state.drawPolygon(0, n, points.data(), normalData, colorData, setCount, setData, nullptr, 0, &planeNormal_);
    if (colorData != nullptr && state.vertexColorsChangeMaterial())
        render.currentMaterial = GTraversal::reapplyMarker();
    return 0;
}

int32_t GvPolygon::doBBox(GTraversal& traversal)
{
    return gvsets::boxWithoutShell(*this, coord, traversal);
}

bool GvPolygon::getBBox(BBox& box)
{
    return gvsets::getBoxWithoutShell(*this, coord, box);
}

// Changes.

int32_t GvPolygon::fieldChanged(GvField* field)
{
    // Another index list selects other corners, so the cached box and plane no longer hold.
    // Changes of the points are covered by updateCoordinates().
    if (field == &coordIndex) {
        boxValid_ = false;
        planeValid_ = false;
    }
    return GvFaceSetNode::fieldChanged(field);
}

GvFaceSetNode::PropertyFields GvPolygon::propertyFields() const
{
    return {.coord = &coord, .color = &color, .normal = &normal, .texCoord = &texCoord};
}

int32_t GvPolygon::childChanged(GvNode* child)
{
    GvSFNode* field = gvsets::fieldHolding(child, {&coord, &color, &normal});
    return field != nullptr ? fieldChanged(field) : 0;
}

bool GvPolygon::addChild(GvNode* child)
{
    // Each node type goes to its field and the matching update runs at once, so a shell that
    // already exists follows the new child.
    if (rtCast<GvColor>(child) != nullptr) {
        color.setValue(child);
        updateColors();
    } else if (rtCast<GvCoordinate>(child) != nullptr) {
        coord.setValue(child);
        updateCoordinates();
    } else if (rtCast<GvNormal>(child) != nullptr) {
        normal.setValue(child);
        updateNormals();
    } else if (isPolygonTexCoordNode(child)) {
        // Texture coordinates are appended and not replaced, so the order in which children are
        // added decides their set numbers.
        texCoord.append(child);
        updateTexCoords();
    } else {
        // A child of another type is refused here and not passed on to the base class.
        return false;
    }
    return true;
}

int32_t GvPolygon::updateColors()
{
    const GvColorValues values = gvsets::colorValues(color, false);
    GShell* shell = getShell();
    // Fewer colours than vertices cannot be copied into the shell. Three colours for a shell of
    // four vertices ask for a rebuild, in which buildShell() reports the shortage and leaves them
    // out. Having no RGB colours at all is not treated as too few.
    const bool tooFew = shell != nullptr && values.rgb != nullptr && values.count < shell->getVertexCount();
    return gvupdate::updateColors(*this, {.rebuild = tooFew, .redrawOnly = true}, values);
}

int32_t GvPolygon::updateCoordinates()
{
    // The cache is cleared before the test for a shell, because a polygon drawn directly from its
    // points has none but still relies on the box and plane.
    boxValid_ = false;
    planeValid_ = false;
    if (getShell() == nullptr) {
        invalidate();
        return 1;
    }
    // The last argument tells whether the normals come from a Normal node or were computed from
    // the old points.
    return gvsets::replaceCoordinates(*this, coord, gvsets::normalOf(normal) != nullptr);
}

int32_t GvPolygon::updateNormals()
{
    const GvNormalValues values = gvsets::normalValues(normal);
    GShell* shell = getShell();
    // Missing normals also force a rebuild, unlike missing colours, since buildShell() is where
    // the shell gets its computed normals and flat shading back.
    const bool tooFew = shell != nullptr && (values.data == nullptr || values.count < shell->getVertexCount());
    return gvupdate::updateNormals(*this, {.rebuild = tooFew, .redrawOnly = true}, values);
}

int32_t GvPolygon::updateTexCoords()
{
    // Only the first entry matters to the shell, as in buildShell(); an empty list passes null to
    // applyTexCoordNode().
    GvNode* first = texCoord.getCount() > 0 ? gvface::resolved(texCoord.get1Value(0)) : nullptr;
    return gvupdate::updateTexCoords(*this, {.redrawOnly = true},
                                     [&](GShell& shell) { return applyTexCoordNode(&shell, first); });
}
