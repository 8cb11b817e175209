/*
 * Draws, picks and bounds a single shape under a list of copy matrices. The transform fields are
 * folded into cached matrices, from which both the overall box and the range-tested walk over the
 * copies are made. Rendering first tries one instanced draw, collecting a record for each visible
 * copy, and falls back to traversing the shape once per copy. Changes to the transforms or the
 * shape drop what was derived from them, and the next use rebuilds it. Flags raised around the
 * calls into the shape stop a scene that loops back to this node.
 */
#include "nodes/geometry3d/GvGeometryInstance.h"

#include <cmath>

#include "base/BBox.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvAppearanceShader.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GInstanceDraw.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GShader.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvGeometryInstance, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvGeometryInstance)

namespace {

// Answer when the whole box is invisible or out of range, or when the instanced path finds no copy
// to draw.
constexpr int32_t kCulled = -4;
// renderInstanced: the copies go one by one.
constexpr int32_t kDrawPerCopy = 2;

// The record of a copy: the first three columns of its matrix, then (1, 1, 1, 1).
void appendRecord(std::vector<float>& records, const Matrix& m)
{
    // Each group of four runs down one column and so ends with a translation component. A copy
    // moved by (5, 6, 7) gives 1 0 0 5, 0 1 0 6, 0 0 1 7 and then the four ones, 16 floats in all.
    for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 4; ++row)
            records.push_back(m.m[row][column]);
    records.insert(records.end(), 4, 1.0f);
}

// The angle is passed apart from the rotation so that a caller can negate it and get the inverse
// turn.
Matrix axisAngleMatrix(const Rotation& r, double angle)
{
    Matrix out;
    out.setAxisAngle(Point3<float>{r.x, r.y, r.z}, angle);
    return out;
}

// Entry i of a per-copy list, or its first entry for every copy; fallback for an empty list.
template <class Field, class Value>
Value perCopy(const Field& list, int32_t i, int32_t copies, const Value& fallback)
{
    // Only a list of exactly the right length is read entry by entry. With 5 copies, a list of 3
    // or of 7 gives its first entry to every copy.
    const int32_t n = list.getCount();
    if (n == 0)
        return fallback;
    return list.storage()[n == copies ? i : 0];
}

void reportMismatch(GReporter* reporter, int32_t length, int32_t copies, const wchar_t* message)
{
    // Empty and single-entry lists are legitimate shorthands, and longer lists pass without a
    // report.
    if (length >= 2 && length < copies)
        reportError(reporter, message);
}

float distance(const Point3<float>& a, const Point3<float>& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The average scale of a copy matrix: the length of the sum of its first three rows over the root of 3.
float averageScale(const Matrix& m)
{
    // This is the direction (1, 1, 1) sent through the matrix without its translation. A uniform
    // scale of 2 gives a length of 2 times root 3, hence 2; scales of 1, 2 and 2 give 3 over root
    // 3, about 1.73.
    Point3<float> sum{m.m[0][0] + m.m[1][0] + m.m[2][0], m.m[0][1] + m.m[1][1] + m.m[2][1],
                      m.m[0][2] + m.m[1][2] + m.m[2][2]};
    const float w = m.m[0][3] + m.m[1][3] + m.m[2][3] + m.m[3][3];
    if (w != 0.0f && w != 1.0f) {
        sum.x /= w;
        sum.y /= w;
        sum.z /= w;
    }
    return distance(sum, Point3<float>{0.0f, 0.0f, 0.0f}) / std::sqrt(3.0f);
}

}  // namespace

GvGeometryInstance::GvGeometryInstance()
{
    range.setValue(0.0f, 1000.0f);
    const Point3<float> origin{0.0f, 0.0f, 0.0f};
    const Point3<float> unit{1.0f, 1.0f, 1.0f};
    const Rotation identity{1.0f, 0.0f, 0.0f, 0.0f};
    // One neutral entry per list, so a new node yields a single copy, unmoved and unscaled.
    translation.setValues(1, &origin);
    rotation.setValues(1, &identity);
    scale.setValues(1, &unit);
    scaleOrientation.setValues(1, &identity);
    for (GvField* field : std::initializer_list<GvField*>{&range, &translation, &rotation, &scale,
                                                          &scaleOrientation})
        field->setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"range", range, kExposed);
    table.addField(L"shader", shader, kExposed);
    table.addField(L"translation", translation, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"scaleOrientation", scaleOrientation, kExposed);
    table.addField(L"shape", shape, kExposed);
}

GvGeometryInstance::~GvGeometryInstance() = default;

GvNode* GvGeometryInstance::shapeNode() const
{
    // The box, the range walk and the instanced draw work on this resolved node, while doGeneric
    // traverses the field's value itself.
    GvNode* held = shape.getValue();
    return held != nullptr ? held->getEffectiveNode(false) : nullptr;
}

const MatrixArray& GvGeometryInstance::copyMatrices(GReporter* reporter)
{
    if (matricesValid_)
        return matrices_;
    const int32_t n = translation.getCount();
    matrices_.clear();
    // Set before the empty test, so that an empty translation list is also remembered as a
    // finished result. The mismatch reports below therefore come only with a rebuild, not with
    // every call.
    matricesValid_ = true;
    if (n == 0)
        return matrices_;
    reportMismatch(reporter, rotation.getCount(), n,
                   L"GeometryInstance: Mismatch of rotation size and translation size.");
    reportMismatch(reporter, scale.getCount(), n, L"GeometryInstance: Mismatch of scale size and translation size.");
    reportMismatch(reporter, scaleOrientation.getCount(), n,
                   L"GeometryInstance: Mismatch of shear size and translation size.");
    const Rotation identity{1.0f, 0.0f, 0.0f, 0.0f};
    const Point3<float> unit{1.0f, 1.0f, 1.0f};
    matrices_.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        Matrix m;
        m.initTranslation(translation.storage()[i]);
        const Rotation r = perCopy(rotation, i, n, identity);
        const Rotation so = perCopy(scaleOrientation, i, n, identity);
        // Each further factor acts on a point before the ones already in m. A point is thus turned
        // by the inverse scale orientation, scaled, turned back, rotated and finally translated;
        // reordering these calls changes the placement.
        m.preMultiply(axisAngleMatrix(r, r.angle));
        m.preMultiply(axisAngleMatrix(so, so.angle));
        m.scale(perCopy(scale, i, n, unit));
        // The same axis with the opposite angle undoes the scale orientation, which leaves only
        // the axes of the scaling turned.
        m.preMultiply(axisAngleMatrix(so, -static_cast<double>(so.angle)));
        matrices_.append(m);
    }
    return matrices_;
}

bool GvGeometryInstance::computeBBox(GReporter* reporter)
{
    GvNode* node = shapeNode();
    // A shape that leads back here has no box.
    if (node == nullptr || computingBox_)
        return false;
    computingBox_ = true;
    BBox shapeBox;
    const bool boxed = node->getBBox(shapeBox) && !shapeBox.isEmpty();
    // Lowered before any return, so that a shape without a box does not block later attempts.
    computingBox_ = false;
    if (!boxed)
        return false;
    const MatrixArray& copies = copyMatrices(reporter);
    if (copies.getCount() == 0)
        return false;
    BBox all;
    all.setEmpty();
    for (const Matrix& m : copies)
        all.extendByTransformedBox(m, shapeBox);
    // The corners become a size and a midpoint: x from -1 to 3 gives a size of 4 and a centre of
    // 1.
    const Point3<float>& low = all.minimum;
    const Point3<float>& high = all.maximum;
    // Field changes, so that routes from bboxSize and bboxCenter fire.
    bboxSize.setValue(high.x - low.x, high.y - low.y, high.z - low.z);
    bboxCenter.setValue((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
    return true;
}

bool GvGeometryInstance::getBBox(BBox& box)
{
    // A negative x marks the box as unknown. computeBBox writes its answer into the fields that
    // the base class works from, so a box given with a size of 0 or more is used without computing
    // one.
    if (bboxSize.getValue().x < 0.0f)
        computeBBox(nullptr);
    return GvBoundedObject::getBBox(box);
}

void GvGeometryInstance::dropBBox()
{
    // The negative size makes the next getBBox compute afresh; the centre is left alone until
    // then.
    bboxSize.setValue(-1.0f, -1.0f, -1.0f);
    bboxSize.setDefault(true);
}

// The answer is that of the last copy visited, 0 when there was nothing to visit, and -1 at the
// depth limit or on re-entry. Rendering, record collection and picking share this walk, so they
// agree on which copies are in range.
template <class Visit>
int32_t GvGeometryInstance::forEachCopyInRange(GTraversal& traversal, Visit visit)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    GvNode* node = shapeNode();
    if (geometry == nullptr || node == nullptr)
        return 0;
    // A shape that leads back here would multiply the copies at every turn.
    if (traversal.depth >= traversal.maxDepth || visitingCopies_)
        return -1;
    const MatrixArray& copies = copyMatrices(traversal.getReporter());
    if (copies.getCount() == 0)
        return 0;
    BBox shapeBox;
    // Stays at the shape's origin when there is no box, so the distance is then measured to where
    // the copy puts that origin.
    Point3<float> centre{0.0f, 0.0f, 0.0f};
    if (node->getBBox(shapeBox) && !shapeBox.isEmpty())
        centre = {(shapeBox.minimum.x + shapeBox.maximum.x) * 0.5f, (shapeBox.minimum.y + shapeBox.maximum.y) * 0.5f,
                  (shapeBox.minimum.z + shapeBox.maximum.z) * 0.5f};
    // Taken before any copy matrix is pushed, so the eye is in this node's coordinates, the same
    // space as the placed centres.
    const Point3<float> viewer = geometry->localEyePoint();
    const Point2d<float>& limits = range.getValue();
    const bool scaledLod = geometry->lodScale != 1.0f && geometry->lodScale > 0.0f;
    int32_t result = 0;
    for (int32_t i = 0; i < copies.getCount(); ++i) {
        const Matrix& copy = copies[i];
        Point3<float> placed;
        copy.transformPoint(centre, placed);
        float d = distance(placed, viewer);
        // A distance of 100 with a copy scale of 2 and a lodScale of 4 counts as 50. A lodScale of
        // 1, or one that is not positive, leaves the plain distance.
        if (scaledLod)
            d = d * averageScale(copy) / geometry->lodScale;
        // The near limit is included and the far one is not: with the default range a copy at 0 is
        // visited and one at exactly 1000 is skipped.
        if (d < limits.x || d >= limits.y)
            continue;
        // The raised depth and the pushed matrix belong together and are undone by popAttributes
        // below. Nothing may leave the loop body in between, or the next copy would start from the
        // wrong state.
        ++traversal.depth;
        geometry->pushMatrix(copy);
        visitingCopies_ = true;
        result = visit(*node, i);
        visitingCopies_ = false;
        traversal.popAttributes();
    }
    return result;
}

int32_t GvGeometryInstance::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render == nullptr)
        return 0;
    const Point3<float>& size = bboxSize.getValue();
    if (!render->isCenterSizeBoxVisible(bboxCenter.getValue(), size, false))
        return kCulled;
    if (size.x >= 0.0f) {
        // The whole set is out of range when its box is.
        Point3<float> centre = bboxCenter.getValue();
        // The eye used here is not the local one, so the box centre is first taken through the
        // model matrix.
        if (const Matrix* model = render->getMatrix()) {
            Point4<float> projected;
            transformVec4(*model, Point4<float>{centre.x, centre.y, centre.z, 1.0f}, projected);
            const float w = projected.w;
            const float divisor = (w != 0.0f && w != 1.0f) ? w : 1.0f;
            centre = {projected.x / divisor, projected.y / divisor, projected.z / divisor};
        }
        // The box is treated as a sphere around its centre. A size of (6, 8, 0) has radius 5, so
        // against a far limit of 1000 a centre at 1010 is culled and one at 1004 is kept.
        const float d = distance(centre, render->eye);
        const float r = 0.5f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
        const Point2d<float>& limits = range.getValue();
        if (limits.x > d + r || d - r > limits.y)
            return kCulled;
    }
    // The flag limits this to one registration for the node, however many frames are drawn.
    if (!registered_ && traversal.registerNodes && traversal.browser != nullptr) {
        traversal.browser->registerNode(this);
        registered_ = true;
    }
    // Only kDrawPerCopy leads on to the loop; any other answer, including a failure, is final for
    // this frame.
    if (const int32_t instanced = renderInstanced(*render); instanced != kDrawPerCopy)
        return instanced;
    return forEachCopyInRange(traversal, [&](GvNode& node, int32_t) { return node.traverse(traversal); });
}

int32_t GvGeometryInstance::renderInstanced(GRenderTraversal& render)
{
    auto* gl = rtCast<GglRenderTraversal>(&render);
    GvNode* held = shader.getValue();
    GvAppearanceShader* packaged = appearanceShaderOf(held);
    GvNode* node = shapeNode();
    // Without an effect to draw them the copies go one by one, as on a state that cannot instance.
    if (gl == nullptr || gl->renderState == nullptr || packaged == nullptr || node == nullptr || instancingRefused_)
        return kDrawPerCopy;
    // Created on first use and kept. A refusal is remembered, so the render state is not asked
    // again every frame until releaseResources clears the flag.
    if (!instanceBuffers_) {
        instanceBuffers_ = gl->renderState->createInstanceBuffers();
        if (!instanceBuffers_) {
            instancingRefused_ = true;
            return kDrawPerCopy;
        }
    }
    GReporter* reporter = render.getReporter();
    GShader* effect = packaged->applyEffect(*gl);
    if (effect == nullptr) {
        // The effect may still arrive, so nothing is drawn this frame and the next one asks again.
        // Once the shader has given up, the error is reported a single time and the copies are
        // drawn one by one.
        if (!packaged->hasGivenUp())
            return 1;
        if (!shaderFailureReported_)
            reportError(reporter, L"GeometryInstance: Can not load geometry instancing shader.");
        shaderFailureReported_ = true;
        return kDrawPerCopy;
    }

    BBox shapeBox;
    const bool boxed = node->getBBox(shapeBox) && !shapeBox.isEmpty();
    records_.clear();
    const MatrixArray& copies = copyMatrices(reporter);
    // The walk has the copy's matrix pushed when it calls back, so the shape's own box is tested
    // at the place of that copy. Without a box no test is possible and each copy in range is
    // recorded.
    forEachCopyInRange(render, [&](GvNode&, int32_t copy) {
        if (!boxed || render.isBoxVisible(shapeBox))
            appendRecord(records_, copies[copy]);
        return 0;
    });
    if (records_.empty())
        return kCulled;

    GInstanceDraw draw;
    draw.buffers = instanceBuffers_.get();
    draw.effect = effect;
    draw.plainTechnique = L"RenderSceneInstance";
    draw.texturedTechnique = L"RenderSceneInstanceTexture";
    draw.records = records_;
    // Room for all copies rather than the visible ones, so the figure does not vary as copies
    // enter and leave the view.
    draw.capacity = translation.getCount();
    draw.setter = dynamic_cast<GSetStateParameter*>(&render);
    draw.reporter = reporter;
    // The request travels with the traversal to the node that draws, and the outcome comes back in
    // draw.result. It points to a local object, so it must be cleared as soon as the traversal
    // returns.
    render.instanceRequest = &draw;
    // One traversal stands for all copies; no copy matrix is pushed, because the records carry the
    // placements.
    const int32_t result = node->traverse(render);
    render.instanceRequest = nullptr;
    // The effect drew the copies; the shapes that follow draw without it.
    gl->renderState->effects().clearCurrentEffect();
    switch (draw.result) {
    case GInstanceDraw::kDrawn:
        return result;
    case GInstanceDraw::kNoTechnique:
        reportError(reporter, L"GeometryInstance: Can not find %s in shader %s.",
                    draw.techniqueAsked != nullptr ? draw.techniqueAsked : L"", effect->name.text());
        return -1;
    // Only the warning is limited to once. Instancing is not marked as refused, so the next frame
    // tries the buffer again.
    case GInstanceDraw::kRefused:
        if (!bufferFailureReported_)
            reportWarning(reporter, L"GeometryInstance: Failed to create Buffer");
        bufferFailureReported_ = true;
        return kDrawPerCopy;
    case GInstanceDraw::kNotTaken:
        // Queued as transparent, or a shape without a shell of its own: nothing more this frame for the
        // queued one, the others one by one.
        return result == GvGeometryNode::kQueuedTransparent ? result : kDrawPerCopy;
    default:
        return -1;
    }
}

void GvGeometryInstance::deviceLost(GRenderState* renderState)
{
    // The object itself is kept for further use; releaseResources is the one that destroys it.
    if (instanceBuffers_)
        instanceBuffers_->release();
    GvChildNode::deviceLost(renderState);
}

void GvGeometryInstance::releaseResources(GRenderState* renderState)
{
    instanceBuffers_.reset();
    // With the buffers gone, the next render may ask the render state again, even one that refused
    // before.
    instancingRefused_ = false;
    GvChildNode::releaseResources(renderState);
}

int32_t GvGeometryInstance::doRaySelect(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // Traversals other than ray picks get the ordinary path walk, without the copies.
    if (picker == nullptr)
        return doPath(traversal);
    GPathLinkScope path(traversal, this);
    path.link.field = &shape;
    return forEachCopyInRange(traversal, [&](GvNode& node, int32_t copy) {
        // The state before the visit is kept by value, because the list can grow or have its last
        // record replaced. If one hit at distance 8 gives way to one at 5, the count stays 1 and
        // only the distance shows that this copy was hit.
        const size_t before = picker->hits.size();
        const GRayHit last = before > 0 ? picker->hits.back() : GRayHit{};
        const int32_t result = node.traverse(traversal);
        // A kept hit is a new record, or in nearest-only mode a replaced one.
        if (!picker->hits.empty() &&
            (picker->hits.size() != before || picker->hits.back().distance != last.distance ||
             picker->hits.back().node != last.node))
            picker->hits.back().instanceIndex = copy;
        return result;
    });
}

int32_t GvGeometryInstance::doBBox(GTraversal& traversal)
{
    BBox box;
    if (!getBBox(box))
        return -1;
    // Other traversals still get 0 when a box exists; -1 is kept for having none.
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
        boxes->addBox(box, false);
    return 0;
}

int32_t GvGeometryInstance::doPath(GTraversal& traversal)
{
    // doGeneric finds this link on top of the path and notes in it the field being followed.
    GPathLinkScope path(traversal, this);
    return doGeneric(traversal);
}

int32_t GvGeometryInstance::doGeneric(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    ++traversal.depth;
    // The shader is visited only by searches that want everything, and with visitNesting raised
    // for just that visit.
    if (traversal.searchAll) {
        if (GvNode* effect = shader.getValue()) {
            if (traversal.pathTop != nullptr && traversal.pathTop->node == this)
                traversal.pathTop->field = &shader;
            ++traversal.visitNesting;
            effect->traverse(traversal);
            --traversal.visitNesting;
        }
    }
    int32_t result = 0;
    if (GvNode* node = shape.getValue()) {
        // The top link may belong to another node when doGeneric is called without doPath, so its
        // owner is checked first.
        if (traversal.pathTop != nullptr && traversal.pathTop->node == this)
            traversal.pathTop->field = &shape;
        result = node->traverse(traversal);
    }
    // Closes the level opened by the raised depth above; the shape was visited once, under no copy
    // matrix.
    traversal.popAttributes();
    return result;
}

int32_t GvGeometryInstance::fieldChanged(GvField* field)
{
    const bool transform = field == &translation || field == &rotation || field == &scale ||
                           field == &scaleOrientation;
    // Transforms invalidate both the matrices and the box, a new shape only the box. bboxSize
    // matches neither case, so the write in dropBBox does not set off another drop.
    if (transform) {
        matricesValid_ = false;
        dropBBox();
    } else if (field == &shape) {
        dropBBox();
    }
    if ((transform || field == &shape) && getBrowser() != nullptr)
        getBrowser()->setRedraw();
    return GvChildNode::fieldChanged(field);
}

int32_t GvGeometryInstance::childChanged(GvNode* child)
{
    // Only a changed shape can alter the box; a change in the shader, for instance, stops here.
    // The matrices stay valid, as they do not depend on the shape.
    if (child == nullptr || rtCast<GvShape>(child->getEffectiveNode(false)) == nullptr)
        return 1;
    dropBBox();
    if (getBrowser() != nullptr)
        getBrowser()->setRedraw();
    return 1;
}
