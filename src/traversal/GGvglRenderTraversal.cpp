/*
 * Draws a frame's deferred work and feeds shaders. Transparent elements are queued with a sort key
 * and the table slots of the lights in scope; drawTransparentQueue later sets up blending, and
 * drawQueued sorts the elements, moves overlapping ones into the sort host's clusters and draws
 * both kinds interleaved from far to near. Cluster trees come back through drawBspTriangles, which
 * switches the captured lights on again. Layers follow the same pattern of queueing, sorting by
 * key, drawing and clearing. Render state, viewport and current nodes changed for these passes are
 * saved first and put back afterwards.
 */
#include "traversal/GGvglRenderTraversal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "traversal/GBspSortCache.h"
#include "traversal/GCamera.h"
#include "traversal/GLayerEntry.h"
#include "traversal/GRenderState.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTransparencySortHost.h"
#include "traversal/GTransparentElement.h"
#include "traversal/GvAppearanceApply.h"
#include "traversal/GvDeviceTextureSource.h"
#include "traversal/GvTransparentGeometry.h"
#include "traversal/GvglLightElement.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GGvglRenderTraversal, GglRenderTraversal)

namespace {

// NaN keys sort as nearest, so the order stays a strict weak ordering whatever the keys hold.
float orderKey(float key)
{
    return std::isnan(key) ? -std::numeric_limits<float>::infinity() : key;
}

bool fartherFirst(float a, float b)
{
    // Strictly greater, so equal keys compare false both ways and the stable sorts keep their
    // queueing order.
    return orderKey(a) > orderKey(b);
}

Point3<float> boxCentre(const BBox& box)
{
    return (box.minimum + box.maximum) * 0.5f;
}

bool boxesOverlap(const BBox& a, const BBox& b)
{
    const Point3<float> ca = boxCentre(a);
    const Point3<float> cb = boxCentre(b);
    const Point3<float> ea = a.maximum - a.minimum;
    const Point3<float> eb = b.maximum - b.minimum;
    // Half the summed extents would count boxes that merely touch; 0.4 asks for real overlap. Two
    // boxes 10 wide pass on an axis while their centres are at most 8 apart, that is, while they
    // share at least 2 units. All three axes must pass.
    return std::fabs(ca.x - cb.x) <= 0.4f * (ea.x + eb.x) && std::fabs(ca.y - cb.y) <= 0.4f * (ea.y + eb.y) &&
           std::fabs(ca.z - cb.z) <= 0.4f * (ea.z + eb.z);
}

}  // namespace

GGvglRenderTraversal::GGvglRenderTraversal(GRenderState* state) : GglRenderTraversal(state) {}

GGvglRenderTraversal::~GGvglRenderTraversal()
{
    clearQueue(0);
    clearLayerEntries(0);
    // Light elements reach the render state through this class while they are popped.
    releaseAttributes();
}

bool GGvglRenderTraversal::setFlag(bool flag)
{
    GglRenderTraversal::setFlag(flag);
    // When the flag drops while a pick is pending, the target is forgotten and marked stale, so
    // the pointer to it is not used later.
    if (!flag && (pickingMode & kPickPending) != 0 && pickTarget != nullptr) {
        pickTargetStale = true;
        pickTarget = nullptr;
    }
    return flag;
}

void GGvglRenderTraversal::initStacks()
{
    auto light = std::make_unique<GvglLightElement>();
    if (headlight != nullptr) {
        light->node = headlight;
        // The headlight's element refers to the last of the lights counted so far, so lightCount
        // must already include the headlight when the stacks are set up.
        light->lightIndex = lightCount - 1;
    }
    registerAttribute(std::move(light));
    // Frames load external prototypes, Inlines and textures, which resolve against the scene's base URL.
    registerWWWElements();
    GglRenderTraversal::initStacks();
}

void GGvglRenderTraversal::reset()
{
    if (renderState != nullptr) {
        renderState->setTextureUnitsInUse(0);
        renderState->resetTextureStage();
        renderState->setTexturing(false);
        if (renderState->alphaTestFromTexture)
            renderState->setTextureAlphaTest(false);
        // The last shape's transparency must not reach the first one of the next frame.
        renderState->resetMaterialAlpha();
        // In effect mode the bound shaders and the texture words survive a reset; otherwise both
        // are cleared here.
        if (!effectMode)
            renderState->unbindShaders();
    }
    if (!effectMode) {
        for (int32_t i = 0; i < 3; ++i)
            textureWords[i] = 0;
    }
    GglRenderTraversal::reset();
}

int32_t GGvglRenderTraversal::applyAppearance(GShell*, bool)
{
    // Further geometry under the same applied appearance reads the marks it gave from materialFlags.
    if (appearanceApplied != 0)
        return 0;
    // Cleared before the early return below, so a shape without an appearance does not inherit the
    // marks of the shape before it.
    materialFlags = 0;
    if (currentAppearance == nullptr || currentAppearance == reapplyMarker())
        return 0;
    GvAppearanceApply* appearance = appearanceApplyOf(currentAppearance);
    // A node that offers no appearance interface counts as giving no marks.
    const int32_t marks = appearance != nullptr ? appearance->applyAppearance(*this) : 0;
    materialFlags = static_cast<uint32_t>(marks);
    return marks;
}

// Lights.

int32_t GGvglRenderTraversal::captureLight(const GStackableAttribute& element)
{
    const auto* gl = rtCast<GvglLightElement>(&element);
    // The light data is read through the plain type, so the element passed in must be a
    // GvLightElement; queueTransparent checks this before it calls.
    const auto* plain = rtCast<GvLightElement>(&element);
    // An element and its stamp name one switching-on of a light; a pooled element gets a new stamp.
    const CaptureKey captureKey{&element, gl != nullptr ? gl->sequence : 0};
    if (auto found = capturedSlots_.find(captureKey); found != capturedSlots_.end()) {
        const GvglLightElement& held = *lightTable_[static_cast<size_t>(found->second)];
        // The key alone is not enough: elements that are not GvglLightElement all use stamp 0, so
        // one address can later stand for another light. A hit counts only if node and light index
        // still agree.
        if (held.node == plain->node && held.lightIndex == plain->lightIndex)
            return found->second;
    }
    auto copy = std::make_unique<GvglLightElement>();
    copy->node = plain->node;
    copy->lightIndex = plain->lightIndex;
    if (gl != nullptr) {
        copy->matrix = gl->matrix;
        copy->sequence = gl->sequence;
    }
    const auto slot = static_cast<int32_t>(lightTable_.size());
    // On a mismatch the key moves on to the new slot, while the old slot stays in the table
    // because elements queued earlier refer to it by index.
    capturedSlots_[captureKey] = slot;
    lightTable_.push_back(std::move(copy));
    return slot;
}

void GGvglRenderTraversal::reapplyCapturedLight(int32_t slot, const Matrix& matrix)
{
    if (slot >= 0 && static_cast<size_t>(slot) < lightTable_.size())
        lightTable_[static_cast<size_t>(slot)]->reapply(*this, matrix);
}

// The transparency queue.

const GCamera* GGvglRenderTraversal::frameCamera() const
{
    return viewCamera != nullptr ? viewCamera : frustumCamera;
}

float GGvglRenderTraversal::sortKeyOf(const Point3<float>& point) const
{
    const GCamera* camera = frameCamera();
    Point3<float> toEye{0.0f, 0.0f, 1.0f};
    if (camera != nullptr) {
        // In perspective the farther of two shapes at one depth is the one farther off the line of sight.
        if (!camera->orthographic)
            return (point - camera->eye).length();
        // Without perspective the key is the negated projection on the direction towards the eye.
        // With the eye at (0,0,10) and the target at the origin, a point at z = -5 gets 5 and one
        // at z = 3 gets -3, so the first is drawn earlier. The offset of the eye is left out,
        // since it would shift all keys alike.
        const Point3<float> d = camera->eye - camera->target;
        const float length = d.length();
        // If eye and target coincide there is no direction to normalise, and the +z default stays,
        // as it does without a camera.
        if (length > 0.0f)
            toEye = d * (1.0f / length);
    }
    return -point.dot(toEye);
}

int32_t GGvglRenderTraversal::nextRandom()
{
    // The unsigned arithmetic wraps by design, and the result is taken from the upper bits of the
    // state. From the initial state 1 the new state is 1103527590, and the value returned is
    // 16838.
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<int32_t>((randomState >> 16) & kRandomMax);
}

int32_t GGvglRenderTraversal::transparentCount()
{
    return static_cast<int32_t>(queue_.size());
}

const GTransparentElement* GGvglRenderTraversal::queuedElement(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < queue_.size() ? queue_[static_cast<size_t>(index)].get()
                                                                      : nullptr;
}

int32_t GGvglRenderTraversal::queueTransparent(std::unique_ptr<GTransparentElement> element)
{
    if (element == nullptr)
        return 0;
    element->key = sortKeyOf(element->centre);
    // A cluster turns away an element whose hash it already holds. Mixing a random number into the
    // hash of a dynamic shell makes it unlikely that two queueings of that shell carry the same
    // one.
    if (GvTransparentGeometry* geometry = transparentGeometryOf(element->geometry.get());
        geometry != nullptr && geometry->shellIsDynamic())
        element->hash ^= static_cast<uint32_t>(nextRandom());
    if (element->appearance) {
        // The walk runs from the top of the light stack downwards, so the innermost light is
        // stored first; drawBspTriangles reads the list backwards to restore the original order.
        for (GStackableAttribute* light = currentElement(GvLightElement::stackIndex()); light != nullptr;
             light = light->previous) {
            const auto* held = rtCast<GvLightElement>(light);
            // An element without a node ends the walk, and nothing below it on the stack is
            // captured.
            if (held == nullptr || held->node == nullptr)
                break;
            element->lights.push_back(captureLight(*light));
        }
    }
    queue_.push_back(std::move(element));
    return 1;
}

void GGvglRenderTraversal::clearQueue(int32_t start)
{
    start = std::max(start, 0);
    if (static_cast<size_t>(start) < queue_.size())
        queue_.resize(static_cast<size_t>(start));
}

int32_t GGvglRenderTraversal::drawTransparentQueue(int32_t start)
{
    start = std::max(start, 0);
    if (static_cast<size_t>(start) >= queue_.size())
        return -1;
    GRenderState* state = renderState;
    bool savedBlending = false;
    bool savedDepthWrite = true;
    int32_t savedSource = 0;
    int32_t savedDestination = 0;
    if (state != nullptr) {
        // Blending, depth writes and blend factors are read before they are changed, so the caller
        // gets back its own values and not assumed defaults.
        savedBlending = state->blending;
        savedDepthWrite = state->depthWrite;
        savedSource = state->blendSource;
        savedDestination = state->blendDestination;
        state->setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
        state->setBlending(true);
        // With depth writes off, a transparent shape leaves no depth behind that could reject
        // transparent shapes drawn after it.
        state->setDepthWrite(false);
    }
    const int32_t result = drawQueued(start);
    if (state != nullptr) {
        state->setBlending(savedBlending);
        state->setBlendFunc(savedSource, savedDestination);
        state->setDepthWrite(savedDepthWrite);
    }
    clearQueue(start);
    return result;
}

// Takes each unmerged element as a seed, gathers the later elements whose boxes overlap the seed's
// growing box, and hands the group to one cluster. Only qualities 3 to 5 with a sort host merge;
// in other cases the queue is left as it is. Elements before start are not touched.
void GGvglRenderTraversal::mergeClusters(int32_t start, int32_t quality)
{
    if (quality < 3 || quality > 5 || sortHost == nullptr)
        return;
    auto mergeable = [quality](const GTransparentElement& element) {
        GvTransparentGeometry* geometry = transparentGeometryOf(element.geometry.get());
        GvShellTriangles triangles;
        if (geometry == nullptr || geometry->isParticleSystem() || !geometry->shellTriangles(triangles))
            return false;
        // Quality 5 additionally demands at least one polygon; 3 and 4 take any geometry that
        // yields triangles and is not a particle system.
        return quality != 5 || geometry->polygonCount() >= 1;
    };
    std::vector<std::unique_ptr<GBspSortCache>>& clusters = sortHost->transparencyClusters();
    size_t nextCluster = 0;
    const size_t count = queue_.size();
    std::vector<bool> eligible(count, false);
    // Eligibility is settled once per element, so the pair loop below reads a flag instead of
    // asking the geometry for its triangles again and again.
    for (size_t i = static_cast<size_t>(start); i < count; ++i)
        eligible[i] = mergeable(*queue_[i]);
    std::vector<bool> merged(count, false);
    std::vector<size_t> members;
    // The walk compares every pair: past the budget the rest of the queue draws without clusters.
    int64_t budget = mergeTestBudget;
    for (size_t i = static_cast<size_t>(start); i < count && budget > 0; ++i) {
        // The merged test has to come before any access to queue_[i], because a cluster may have
        // taken over the element in that slot.
        if (merged[i] || !eligible[i])
            continue;
        members.clear();
        BBox grown = queue_[i]->worldBox;
        for (size_t j = i + 1; j < count && budget > 0; ++j) {
            if (merged[j] || !eligible[j])
                continue;
            --budget;
            if (!boxesOverlap(grown, queue_[j]->worldBox))
                continue;
            members.push_back(j);
            // The box grows with each member, but elements already passed over are not tested
            // again for this seed. With x ranges 0..10, 14..24 and 5..19 in queue order, the
            // second is skipped and the third joins, although the second would now overlap the
            // grown range 0..19.
            grown.extendByBox(queue_[j]->worldBox);
        }
        if (members.empty())
            continue;
        // Clusters the host already holds are reused in order, and a new one is made only when
        // they run out.
        if (nextCluster >= clusters.size())
            clusters.push_back(std::make_unique<GBspSortCache>());
        GBspSortCache& cluster = *clusters[nextCluster++];
        // The seed stands for the whole group, so it gets the joint box and centre before the
        // cluster receives it.
        queue_[i]->worldBox = grown;
        queue_[i]->centre = boxCentre(grown);
        // An element whose hash the cluster holds already stays in the queue and draws unsorted.
        if (cluster.queue(queue_[i]))
            merged[i] = true;
        for (size_t j : members) {
            if (cluster.queue(queue_[j]))
                merged[j] = true;
        }
    }
    // Merged elements leave the queue; the rest keep their order.
    size_t write = static_cast<size_t>(start);
    // Survivors slide down over the gaps. Until the first gap, write equals i and an element is
    // moved onto itself, which unique_ptr's assignment leaves intact.
    for (size_t i = static_cast<size_t>(start); i < count; ++i) {
        if (!merged[i])
            queue_[write++] = std::move(queue_[i]);
    }
    queue_.resize(write);

    // Clusters with queued elements are updated for drawing, and the others are removed. After an
    // erase c stays put, since the next cluster has moved into that position.
    for (size_t c = 0; c < clusters.size();) {
        if (clusters[c] != nullptr && !clusters[c]->queued.empty()) {
            clusters[c]->update(*this);
            ++c;
        } else {
            clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(c));
        }
    }
}

int32_t GGvglRenderTraversal::drawQueued(int32_t start)
{
    start = std::max(start, 0);
    if (static_cast<size_t>(start) >= queue_.size())
        return 0;
    reset();
    GvNode* const savedAppearance = currentAppearance;
    GvNode* const savedShape = currentShape;
    // Cleared so that the first queued shape is not taken for a continuation of the shape drawn
    // last; both pointers are restored at the end.
    currentAppearance = nullptr;
    currentShape = nullptr;
    const bool savedDrawing = drawingTransparent;
    drawingTransparent = true;

    if (queue_.size() - static_cast<size_t>(start) > 1) {
        // Only the part from start is sorted; elements queued before it belong to an outer user of
        // the queue and keep their places.
        std::stable_sort(queue_.begin() + start, queue_.end(),
                         [](const auto& a, const auto& b) { return fartherFirst(a->key, b->key); });
    }
    const int32_t quality = sortHost != nullptr ? sortHost->transparencyQuality() : 0;
    if (quality > 0)
        mergeClusters(start, quality);

    int32_t result = 0;
    size_t next = static_cast<size_t>(start);
    // A node that queues itself again while drawn is not drawn again in this call.
    const size_t end = queue_.size();
    if (sortHost != nullptr && quality > 0) {
        std::vector<GBspSortCache*> order;
        for (const auto& cluster : sortHost->transparencyClusters()) {
            if (cluster != nullptr)
                order.push_back(cluster.get());
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const GBspSortCache* a, const GBspSortCache* b) { return fartherFirst(a->key, b->key); });
        const GCamera* camera = frameCamera();
        const Point3<float> eyePoint = camera != nullptr ? camera->eye : eye;
        for (GBspSortCache* cluster : order) {
            // Both lists run from far to near and are merged by key. With element keys 9, 5 and 2
            // and a cluster at 7, the order is 9, the cluster, 5, 2. At equal keys the cluster
            // goes first, because the comparison is strict.
            while (next < end && fartherFirst(queue_[next]->key, cluster->key))
                result = queue_[next++]->draw(*this);
            if (cluster->tree) {
                // Two attribute levels are opened by hand for the tree and closed by the two pops
                // after it; the numbers must stay matched.
                depth += 2;
                result = cluster->tree->draw(*this, eyePoint);
                popAttributes();
                popAttributes();
            }
        }
    }
    // Draws what is nearer than the last cluster, or the whole queue when there are no clusters.
    while (next < end)
        result = queue_[next++]->draw(*this);

    drawingTransparent = savedDrawing;
    currentAppearance = savedAppearance;
    currentShape = savedShape;
    return result;
}

int32_t GGvglRenderTraversal::drawBspTriangles(const GTransparentElement& element, const std::vector<int32_t>& indices,
                                               const Matrix*& lastMatrix)
{
    GvTransparentGeometry* geometry = transparentGeometryOf(element.geometry.get());
    if (renderState == nullptr || geometry == nullptr || indices.empty())
        return -1;
    GRenderState& state = *renderState;
    // Remembered so that the lights switched on for this element can be turned off after its
    // triangles and do not reach the next one.
    const int32_t savedHighestLight = state.highestLight;
    for (auto slot = element.lights.rbegin(); slot != element.lights.rend(); ++slot)
        reapplyCapturedLight(*slot, element.matrix);
    if (GvAppearanceApply* appearance = appearanceApplyOf(element.appearance.get()))
        appearance->applyAppearance(*this);
    // Asked after the appearance has been applied, because whether the shape is lit is read from
    // the render state.
    state.setLighting(state.isShapeLit() && geometry->needsLighting());
    state.setCulling(geometry->isSolid(), !geometry->isCcw());
    // Matrices are compared by address, not by value. Successive draws of one element therefore
    // load its matrix once, while the caller keeps lastMatrix between calls and must keep the
    // element alive as long.
    if (lastMatrix != &element.matrix) {
        state.setWorldMatrix(element.matrix);
        lastMatrix = &element.matrix;
        // The traversal's own matrix is no longer the one loaded.
        matrixLoaded = false;
    }
    const int32_t result = geometry->drawTriangles(state, indices.data(), static_cast<int32_t>(indices.size()));
    state.disableLightsAbove(savedHighestLight);
    return result;
}

// Layers.

void GGvglRenderTraversal::queueLayer(std::unique_ptr<GLayerEntry> entry)
{
    if (entry != nullptr) {
        // The sequence is the position at queueing time, counted from 0, and it survives the
        // sorting by key.
        entry->sequence = static_cast<int32_t>(layerEntries.size());
        layerEntries.push_back(std::move(entry));
    }
}

int32_t GGvglRenderTraversal::drawLayers(int32_t start)
{
    start = std::max(start, 0);
    if (static_cast<size_t>(start) >= layerEntries.size())
        return -1;
    const int32_t result = drawQueuedLayers(start);
    clearLayerEntries(start);
    return result;
}

int32_t GGvglRenderTraversal::drawQueuedLayers(int32_t start)
{
    start = std::max(start, 0);
    const auto count = static_cast<int32_t>(layerEntries.size());
    if (start >= count)
        return 0;
    // Layers go in ascending key order, so a higher key is drawn later; equal keys keep their
    // queueing order.
    std::stable_sort(layerEntries.begin() + start, layerEntries.end(),
                     [](const auto& a, const auto& b) { return a->key < b->key; });
    const int32_t savedPickingMode = pickingMode;
    const int32_t savedLayerPass = layerPass;
    int32_t savedViewport[4];
    std::copy(std::begin(viewportRect), std::end(viewportRect), savedViewport);
    GRenderRect savedStateViewport;
    if (renderState != nullptr)
        renderState->getViewport(savedStateViewport.x, savedStateViewport.y, savedStateViewport.width,
                                 savedStateViewport.height);
    int32_t result = 0;
    // A layer's own content may queue layers; only those present now are drawn.
    for (int32_t i = start; i < count && static_cast<size_t>(i) < layerEntries.size(); ++i) {
        // The reference points to the entry itself and not into the vector, so it stays valid if
        // the layer's content queues more layers and the vector reallocates.
        const GLayerEntry& entry = *layerEntries[static_cast<size_t>(i)];
        pickingMode = kPickLayers;
        enterLayerEntry(entry);
        if (renderState != nullptr)
            renderState->setViewport(entry.viewportRect[0] - tileOriginX(), entry.viewportRect[1] - tileOriginY(),
                                     entry.viewportRect[2], entry.viewportRect[3]);
        if (GvNode* node = entry.node)
            result = visit(*node);
        popRenderAttributes();
    }
    // Restored once after the loop, because each layer sets its own picking mode and viewport on
    // entry.
    pickingMode = savedPickingMode;
    layerPass = savedLayerPass;
    std::copy(std::begin(savedViewport), std::end(savedViewport), viewportRect);
    if (renderState != nullptr)
        renderState->setViewport(savedStateViewport.x, savedStateViewport.y, savedStateViewport.width,
                                 savedStateViewport.height);
    return result;
}

// Shader parameters.

void GGvglRenderTraversal::setStateParameter(int32_t code, int32_t index, GShaderParameters& parameters)
{
    const GCamera* camera = frameCamera();
    auto write3 = [&](const Point3<float>& value) { parameters.setVector3(index, value); };
    if (code == 4) {
        if (const Matrix* matrix = getMatrix())
            parameters.setMatrix(index, *matrix);
        return;
    }
    if (code == 5) {
        if (const Matrix* inverse = getInverseMatrix())
            parameters.setMatrix(index, *inverse);
        return;
    }
    // These codes go to the render state unchanged, which chooses the matrix; if it has none, the
    // parameter is left as it was.
    if (code >= 6 && code <= 39) {
        if (renderState != nullptr) {
            if (const Matrix* matrix = renderState->getMatrix(code))
                parameters.setMatrix(index, *matrix);
        }
        return;
    }
    // The eight codes map to texture units 0 to 7, so 113 reads unit 2.
    if (code >= 111 && code <= 118) {
        if (renderState != nullptr) {
            GTextureHandle handle;
            parameters.setTexture(*renderState, index, renderState->boundTexture(handle, code - 111));
        }
        return;
    }
    switch (code) {
    case 40:
    case 41:
    case 42:
        if (camera != nullptr)
            write3(code == 40 ? camera->eye : code == 41 ? camera->target : camera->up);
        break;
    case 43:
        if (camera != nullptr)
            write3((camera->target - camera->eye).normalized());
        break;
    case 44:
        if (camera != nullptr)
            write3(camera->getSideVector().normalized());
        break;
    case 45:
        if (camera != nullptr)
            parameters.setFloat(index, static_cast<float>(camera->getFieldOfView()));
        break;
    case 46:
        if (camera != nullptr) {
            // Near and far distances share one vector, with the third component unused at 0.
            write3(Point3<float>{static_cast<float>(camera->nearDistance), static_cast<float>(camera->farDistance),
                                 0.0f});
        }
        break;
    case 47:
        if (camera != nullptr) {
            // The eye in the current object's space. It starts as the world position, which is
            // what is written when there is no inverse matrix.
            Point3<float> local = camera->eye;
            if (const Matrix* inverse = getInverseMatrix())
                inverse->transformPoint(camera->eye, local);
            write3(local);
        }
        break;
    case 48:
        if (renderState != nullptr) {
            int32_t x = 0;
            int32_t y = 0;
            int32_t width = 0;
            int32_t height = 0;
            renderState->getViewport(x, y, width, height);
            parameters.setVector2(index, Point2d<float>{static_cast<float>(width), static_cast<float>(height)});
        }
        break;
    case 49:
        // The subtraction is done in double and only the difference is narrowed, so a large world
        // time does not cost precision. Without a browser the time counts as 0.
        parameters.setFloat(index,
                                     static_cast<float>((browser != nullptr ? browser->getTime() : 0.0) - startTimeOffset));
        break;
    case 50: parameters.setFloat(index, static_cast<float>(previousFrameTime)); break;
    // Both ends are reachable: 0 gives 0.0 and 32767 gives 1.0. Each request advances the
    // generator that queueTransparent also uses.
    case 51: parameters.setFloat(index, static_cast<float>(nextRandom()) / kRandomMax); break;
    case 52: parameters.setInt(index, stereoPass); break;
    case 53: parameters.setInt(index, stereoPassCount); break;
    case 121:
        // Writes no parameter; the code serves as a request for blending.
        if (renderState != nullptr)
            renderState->setBlendingRequested(true);
        break;
    case 122: {
        // A shadow receiver's map, else the current texture; the marker stands for no node: the texture is
        // to be applied again.
        GvNode* node = shadowMap != nullptr ? shadowMap : currentTexture;
        if (renderState != nullptr && node != nullptr && node != reapplyMarker()) {
            GvDeviceTextureSource* source = deviceTextureSourceOf(node);
            if (GTextureHandle* texture = source != nullptr ? source->deviceTexture() : nullptr)
                parameters.setTexture(*renderState, index, *texture);
        }
        break;
    }
    case 123:
        // A shadow receiver's light matrix, else the point.
        if (shadowMap != nullptr)
            parameters.setMatrix(index, shadowMatrix);
        else
            write3(shaderPoint);
        break;
    // An unknown code leaves the parameter untouched.
    default: break;
    }
}
