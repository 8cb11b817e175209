#include "nodes/geometry/GvGeometryNode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "base/BBox.h"
#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GShellRaySelect.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTransparentElement.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvTextParser.h"
#include "traversal/GvAppearanceApply.h"

RT_DEFINE_TYPE(GvGeometryNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvGeometryNode)

namespace {

// Build-shell traversals are the only ones for which shells are built in geometry and default hooks.
bool buildsShells(const GTraversal& traversal)
{
    return traversal.isOfType(GBuildShellTraversal::rtTypeInfo);
}

bool preloads(const GTraversal& traversal)
{
    return traversal.preloadInlines;
}

void copyPoint(const Point3<float>& from, float (&to)[3])
{
    to[0] = from.x;
    to[1] = from.y;
    to[2] = from.z;
}

// The parts of vertex index that the shell's arrays reach.
void readVertex(const GShell& shell, int32_t index, GShellVertex& out)
{
    if (index < 0)
        return;
    if (index < shell.vertices.getCount())
        copyPoint(shell.vertices[index], out.position);
    if (index < shell.normals.getCount())
        copyPoint(shell.normals[index], out.normal);
    if (index < shell.colors.getCount()) {
        copyPoint(shell.colors[index], out.color);
    } else if (index < shell.colorsRGBA.getCount()) {
        const Point4<float>& c = shell.colorsRGBA[index];
        copyPoint(Point3<float>{c.x, c.y, c.z}, out.color);
    }
    const auto sets = std::min<uint32_t>(shell.texCoordSetCount, GShellVertex::kTexCoordSets);
    for (uint32_t set = 0; set < sets; ++set) {
        if (index < shell.texCoords[set].getCount())
            copyPoint(shell.texCoords[set][index], out.texCoords[set]);
    }
}

void blend(const float (&a)[3], float wa, const float (&b)[3], float wb, float (&out)[3])
{
    for (int32_t i = 0; i < 3; ++i)
        out[i] = a[i] * wa + b[i] * wb;
}

// A Geometry interface call that reads the shell: E_FAIL without one, E_POINTER when the place for the
// answer is null and wanted, else what read answers.
template <class Read>
HRESULT readShell(GShell* shell, const void* out, bool wanted, Read read)
{
    if (shell == nullptr)
        return E_FAIL;
    if (out == nullptr && wanted)
        return E_POINTER;
    return read(*shell);
}

}  // namespace

GvGeometryNode::GvGeometryNode()
{
    setFlag(kGrouping);
    solid.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

GvGeometryNode::~GvGeometryNode() = default;

int32_t GvGeometryNode::takeIndexList(GvMFInt32& target, GvField* value)
{
    if (auto* list = rtCast<GvMFInt32>(value))
        target.copyFrom(*list);
    return 1;
}

GShell* GvGeometryNode::getShell() const
{
    return static_cast<GShell*>(shell_.get());
}

void GvGeometryNode::setShell(GShell* shell)
{
    setShell(shell, shell != nullptr ? shell->storageBytes() : 0);
}

void GvGeometryNode::setShell(GShell* shell, int64_t bytes)
{
    worldCharge_.release();
    if (shell != nullptr && chargesShell() &&
        !worldCharge_.take(*this, sourceLine_, bytes, GvMemoryBudget::Refusal::kGeometry, L"its geometry")) {
        installEmptyShell();
        return;
    }
    shell_.set(shell);
}

bool GvGeometryNode::admitShell(int64_t bytes)
{
    if (!chargesShell() ||
        GvBudgetCharge::fits(*this, sourceLine_, bytes, GvMemoryBudget::Refusal::kGeometry, L"its geometry"))
        return true;
    installEmptyShell();
    return false;
}

void GvGeometryNode::installEmptyShell()
{
    shell_.set(new GShell);
}

bool GvGeometryNode::readBody(GvTextParser& parser)
{
    sourceLine_ = parser.line;
    return GvChildNode::readBody(parser);
}

int32_t GvGeometryNode::buildShell(GTraversal&)
{
    return 0;
}

int32_t GvGeometryNode::doBuildShell(GTraversal& traversal)
{
    if (!shell_)
        buildShell(traversal);
    if (GShell* shell = getShell()) {
        if (auto* builder = rtCast<GBuildShellTraversal>(&traversal))
            return builder->mergeShell(shell) ? 0 : -1;
        return 0;
    }
    return GvChildNode::doBuildShell(traversal);
}

int32_t GvGeometryNode::doAction(GTraversal&)
{
    setShell(nullptr);
    return 1;
}

int32_t GvGeometryNode::doEvents(GTraversal& traversal)
{
    // The preloading pass builds shells before the first frame.
    if (!shell_ && preloads(traversal))
        buildShell(traversal);
    return 0;
}

int32_t GvGeometryNode::doRaySelect(GTraversal& traversal)
{
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    traversal.pathTop = &link;
    int32_t result = 0;
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (GShell* shell = getShell(); shell != nullptr && picker != nullptr) {
        result = raySelectShell(*shell, *picker);
    } else {
        result = doPath(traversal);
    }
    traversal.pathTop = link.parent;
    return result;
}

int32_t GvGeometryNode::doRender(GTraversal& traversal)
{
    if (!shell_)
        buildShell(traversal);
    int32_t result = 0;
    bool anyShape = false;
    for (int32_t i = 0; i < faceColorShapes.getCount(); ++i) {
        if (GvNode* shape = faceColorShapes.get1Value(i)) {
            anyShape = true;
            result = shape->doRender(traversal);
        }
    }
    if (faceColorShapes.getCount() > 0)
        return anyShape ? result : 0;
    GShell* shell = getShell();
    if (shell == nullptr)
        return doGeneric(traversal);
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (!render->isShellVisible(shell->boundingBox()))
        return -4;
    // An appearance applied for an earlier geometry answers nothing new; its marks stay on the traversal.
    const int32_t marks =
        render->applyAppearance(shell, solid.getValue() == 0) | static_cast<int32_t>(render->materialFlags);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return -4;
    if (queueIfTransparent(*render, *shell))
        return kQueuedTransparent;
    return shell->render(*render, *render->renderState);
}

bool GvGeometryNode::queueIfTransparent(GglRenderTraversal& render, GShell& shell)
{
    auto* queueing = rtCast<GGvglRenderTraversal>(&render);
    // The box is asked for only when the shape is queued.
    if (queueing == nullptr || queueing->drawingTransparent || !render.isTransparentShape())
        return false;
    return queueIfTransparent(render, shell.boundingBox());
}

bool GvGeometryNode::queueIfTransparent(GglRenderTraversal& render, const BBox& box)
{
    auto* queueing = rtCast<GGvglRenderTraversal>(&render);
    // While the queue itself is drawn, a queued shape draws instead of queueing again.
    if (queueing == nullptr || queueing->drawingTransparent || !render.isTransparentShape())
        return false;
    const Matrix* model = render.getMatrix();
    queueing->queueTransparent(std::make_unique<GTransparentElement>(render.currentAppearance, this, box,
                                                                     model != nullptr ? *model : Matrix(),
                                                                     render.renderState->globalAlpha()));
    return true;
}

int32_t GvGeometryNode::doBBox(GTraversal& traversal)
{
    if (!shell_ && preloads(traversal))
        buildShell(traversal);
    if (GShell* shell = getShell()) {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal)) {
            boxes->addBox(shell->boundingBox(), false);
            return 0;
        }
    }
    return doGeometry(traversal);
}

int32_t GvGeometryNode::doGeometry(GTraversal& traversal)
{
    if (!buildsShells(traversal))
        return 0;
    return doBuildShell(traversal);
}

int32_t GvGeometryNode::doGeneric(GTraversal& traversal)
{
    if (buildsShells(traversal))
        return doBuildShell(traversal);
    return -1;
}

bool GvGeometryNode::getBBox(BBox& box)
{
    if (GShell* shell = getShell()) {
        box = shell->boundingBox();
        return true;
    }
    return GvChildNode::getBBox(box);
}

int32_t GvGeometryNode::fieldChanged(GvField* field)
{
    if (field == &metadata)
        return 0;
    invalidate();
    if (field == &useTransparentQuality)
        return 0;
    setShell(nullptr);
    return setChanged();
}

GvNode* GvGeometryNode::asType(RTType, bool)
{
    return nullptr;
}

bool GvGeometryNode::isOutside(const Point3<float>& point)
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return false;
    const BBox& box = shell->boundingBox();
    return point.x < box.minimum.x || point.y < box.minimum.y || point.z < box.minimum.z ||
           point.x > box.maximum.x || point.y > box.maximum.y || point.z > box.maximum.z;
}

bool GvGeometryNode::isPlanar()
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return false;
    // One face, or a shell flagged planar; the plane itself is not needed.
    Plane plane{};
    return shell->getPlane(plane) == 1;
}

bool GvGeometryNode::isSolid()
{
    GShell* shell = getShell();
    return shell != nullptr && (shell->attributes & GShell::kAttributeSolid) != 0;
}

bool GvGeometryNode::isPrimitiveShell()
{
    GShell* shell = getShell();
    return shell != nullptr && (shell->attributes & (GShell::kAttributeBox1 | GShell::kAttributeBox2)) != 0;
}

bool GvGeometryNode::isCcw()
{
    return true;
}

HRESULT GvGeometryNode::createShell(int32_t flag, int16_t* exists)
{
    if (exists == nullptr)
        return E_POINTER;
    if (flag != 0) {
        *exists = shell_ ? kTrue : kFalse;
        return E_NOTIMPL;
    }
    GTraversal traversal;
    buildShell(traversal);
    *exists = shell_ ? kTrue : kFalse;
    return S_OK;
}

HRESULT GvGeometryNode::hasShell(int16_t* exists)
{
    if (exists == nullptr)
        return E_POINTER;
    *exists = shell_ ? kTrue : kFalse;
    return S_OK;
}

HRESULT GvGeometryNode::triangulate()
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return E_FAIL;
    shell->triangulateInPlace();
    return S_OK;
}

HRESULT GvGeometryNode::getFaceListLength(int32_t* length)
{
    return readShell(getShell(), length, true, [length](GShell& shell) {
        *length = shell.faces.getCount();
        return S_OK;
    });
}

HRESULT GvGeometryNode::getFaceCount(int32_t* count)
{
    return readShell(getShell(), count, true, [count](GShell& shell) {
        *count = shell.getFaceCount();
        return S_OK;
    });
}

HRESULT GvGeometryNode::getVertexCount(int32_t* count)
{
    return readShell(getShell(), count, true, [count](GShell& shell) {
        *count = shell.vertices.getCount();
        return S_OK;
    });
}

HRESULT GvGeometryNode::getVertexFormat(int32_t* format)
{
    return readShell(getShell(), format, true, [format](GShell& shell) {
        // A set counts when it holds coordinates or a generator; a fresh shell names one empty set.
        int32_t bits = 0;
        const auto sets = std::min<uint32_t>(shell.texCoordSetCount, GShellVertex::kTexCoordSets);
        for (uint32_t set = 0; set < sets; ++set) {
            if (!shell.texCoords[set].isEmpty() || shell.texCoordGenerators[set] != nullptr)
                bits = static_cast<int32_t>(sets);
        }
        if (!shell.vertices.isEmpty())
            bits |= kFormatPositions;
        if (!shell.normals.isEmpty())
            bits |= kFormatNormals;
        if (!shell.colors.isEmpty() || !shell.colorsRGBA.isEmpty())
            bits |= kFormatColors;
        if (shell.texCoordSetCount > 0 && !shell.texCoords[0].isEmpty())
            bits |= kFormatFirstTexCoordSet;
        *format = bits;
        return S_OK;
    });
}

HRESULT GvGeometryNode::getFaceListEntry(int32_t index, int32_t* value)
{
    return readShell(getShell(), value, true, [index, value](GShell& shell) {
        if (index < 0 || index >= shell.faces.getCount())
            return E_INVALIDARG;
        *value = shell.faces[index];
        return S_OK;
    });
}

HRESULT GvGeometryNode::getFaceList(int32_t first, int32_t count, int32_t* destination)
{
    return readShell(getShell(), destination, count > 0, [first, count, destination](GShell& shell) {
        const int32_t length = shell.faces.getCount();
        if (first < 0 || count < 0 || first > length || count > length - first)
            return E_INVALIDARG;
        std::copy_n(shell.faces.data() + first, count, destination);
        return S_OK;
    });
}

HRESULT GvGeometryNode::getVertex(int32_t index, GShellVertex* vertex)
{
    return getVertices(index, 1, vertex);
}

HRESULT GvGeometryNode::getVertices(int32_t first, int32_t count, GShellVertex* destination)
{
    return readShell(getShell(), destination, count > 0, [first, count, destination](GShell& shell) {
        for (int32_t i = 0; i < count; ++i) {
            // An index past an array copies nothing from it; the sum cannot overflow for a negative first.
            const int64_t index = static_cast<int64_t>(first) + i;
            if (index <= INT32_MAX)
                readVertex(shell, static_cast<int32_t>(index), destination[i]);
        }
        return S_OK;
    });
}

HRESULT GvGeometryNode::interpolateVertex(const GShellVertex* a, float weightA, const GShellVertex* b,
                                          float weightB, GShellVertex* out)
{
    if (!shell_)
        return E_FAIL;
    if (a == nullptr || b == nullptr || out == nullptr)
        return E_POINTER;
    // Computed apart first: out may be a or b; its other texture coordinates stay as they are.
    float position[3];
    float normal[3];
    float color[3];
    float first[3];
    float second[3];
    blend(a->position, weightA, b->position, weightB, position);
    blend(a->normal, weightA, b->normal, weightB, normal);
    blend(a->color, weightA, b->color, weightB, color);
    blend(a->texCoords[0], weightA, b->texCoords[0], weightB, first);
    blend(a->texCoords[1], weightA, b->texCoords[1], weightB, second);
    const Point3<float> n{normal[0], normal[1], normal[2]};
    const float length = n.length();
    copyPoint(length > 0.0f ? n * (1.0f / length) : n, out->normal);
    std::copy_n(position, 3, out->position);
    std::copy_n(color, 3, out->color);
    std::copy_n(first, 3, out->texCoords[0]);
    std::copy_n(second, 3, out->texCoords[1]);
    return S_OK;
}
