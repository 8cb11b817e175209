#include "nodes/texturing/GvTexCoordGenNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "base/GNoise.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GTexCoordMappings.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GvTexCoordGenNode, GvGeometryAttribute)
GV_DEFINE_FIELD_TABLE(GvTexCoordGenNode)

namespace {

using P3 = Point3<float>;

GRenderState* renderStateOf(GGeometryTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    return render != nullptr ? render->queryRenderState() : nullptr;
}

P3 column(const Matrix& m, int32_t c)
{
    return P3{m.m[0][c], m.m[1][c], m.m[2][c]}.normalized();
}

// The model matrix, and with view the camera's view matrix after it.
Matrix modelMatrix(GGeometryTraversal& traversal, bool view)
{
    Matrix result;
    if (const Matrix* model = traversal.getMatrix())
        result = *model;
    if (view) {
        const GCamera* camera = traversal.viewCamera != nullptr ? traversal.viewCamera : traversal.frustumCamera;
        if (camera != nullptr)
            result.postMultiply(camera->viewMatrix);
    }
    return result;
}

P3 reflection(const P3& p, const P3& n, const P3& e, float s)
{
    const P3 toEye = P3{e.x - p.x, e.y - p.y, e.z - p.z}.normalized();
    const P3 mirrored{-n.x, n.y, n.z};
    const float k = 2.0f / (s == 0.0f ? 1.0f : s);
    const float along = k * toEye.dot(mirrored);
    const float lengthSquared = mirrored.lengthSquared();
    return {along * mirrored.x - lengthSquared * toEye.x, along * mirrored.y - lengthSquared * toEye.y,
            along * mirrored.z - lengthSquared * toEye.z};
}

float half(float a)
{
    return (a + 1.0f) * 0.5f;
}

P3 faceBox(const P3& p, const P3& n)
{
    int32_t axis = 0;
    float magnitude = std::fabs(n.x);
    if (std::fabs(n.y) > magnitude) {
        axis = 1;
        magnitude = std::fabs(n.y);
    }
    if (std::fabs(n.z) > magnitude)
        axis = 2;
    const float component = axis == 0 ? n.x : axis == 1 ? n.y : n.z;
    const bool negative = component < 0.0f;
    switch (axis) {
    case 0: return negative ? P3{1.0f - half(p.y), half(p.z), half(p.x)} : P3{half(p.y), half(p.z), half(p.x)};
    case 1: return negative ? P3{half(p.x), half(p.z), half(p.y)} : P3{1.0f - half(p.x), half(p.z), half(p.y)};
    default: return negative ? P3{1.0f - half(p.x), half(p.y), half(p.z)} : P3{half(p.x), half(p.y), half(p.z)};
    }
}

// A set the shell keeps, grown (never shrunk) to count and made unique before writing.
PointArray& growSet(GShell& shell, int32_t set, int32_t count)
{
    PointArray& target = shell.getTexCoords(set, true);
    if (target.getCount() < count)
        target.resize(count, false);
    target.writableData();
    return target;
}

int32_t indexedCount(const GShell& shell)
{
    const auto* indexed = dynamic_cast<const GShellI*>(&shell);
    return indexed != nullptr ? indexed->tuples.getCount() : 0;
}

}  // namespace

GvTexCoordGenNode::GvTexCoordGenNode()
{
    mode.setValue(L"SPHERE");
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
}

GvTexCoordGenNode::~GvTexCoordGenNode() = default;

int32_t GvTexCoordGenNode::fieldChanged(GvField*)
{
    setRedraw();
    return setChanged();
}

int32_t GvTexCoordGenNode::generate(GGeometryTraversal& traversal, GShell& shell, int32_t set)
{
    GRenderState* state = renderStateOf(traversal);
    const int32_t units = state != nullptr ? state->textureUnitCount() : GShell::kMaxTexCoordSets;
    if (set < 0 || set >= units || set >= GShell::kMaxTexCoordSets)
        return 0;
    if (state != nullptr && state->canGenerateTexCoords()) {
        const int32_t result = generateByRenderState(traversal, *state, set);
        if (result > 0)
            return result;
    }
    return generateInSoftware(traversal, shell, set);
}

void GvTexCoordGenNode::restore(GGeometryTraversal& traversal, int32_t set)
{
    disable(traversal, set);
}

int32_t GvTexCoordGenNode::disable(GGeometryTraversal& traversal, int32_t set)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr || set < 0 || set >= state->textureUnitCount() || set >= GRenderState::kMaxTextureUnits)
        return 0;
    return state->stopTexCoordGeneration(set) ? 1 : 0;
}

int32_t GvTexCoordGenNode::generateByRenderState(GGeometryTraversal&, GRenderState& state, int32_t set)
{
    return state.generateTexCoords(set, std::wstring_view(mode.getValue().text()), parameter.getValues(),
                                   parameter.getCount(), extendedModes());
}

int32_t GvTexCoordGenNode::generateInSoftware(GGeometryTraversal& traversal, GShell& shell, int32_t set)
{
    const std::wstring_view word(mode.getValue().text());
    const int32_t count = parameter.getCount();
    const float* values = parameter.getValues();
    const PointArray& positions = shell.getVertices();

    // The modes computed per normal.
    auto normalsLoop = [&](int32_t dimension, auto&& compute) {
        const PointArray& normals = shell.getNormals();
        const int32_t n = normals.getCount();
        PointArray& target = growSet(shell, set, std::max({n, positions.getCount(), indexedCount(shell)}));
        P3* out = target.writableData();
        for (int32_t i = 0; i < n; ++i)
            compute(i, normals[i], out[i]);
        shell.setTexCoordArray(set, PointArray(target), dimension);
    };
    // The modes computed per vertex position.
    auto positionsLoop = [&](int32_t dimension, auto&& compute) {
        const int32_t n = positions.getCount();
        const int32_t current = shell.getTexCoords(set, true).getCount();
        PointArray& target = growSet(shell, set, std::max({n, indexedCount(shell), current}));
        P3* out = target.writableData();
        for (int32_t i = 0; i < n; ++i)
            compute(positions[i], out[i]);
        shell.setTexCoordArray(set, PointArray(target), dimension);
    };
    auto viewDependent = [&] { shell.addAttributes(GShell::kAttributeDynamic); };

    if (word == L"SPHERE" || word == L"CAMERASPACENORMAL") {
        const Matrix mv = modelMatrix(traversal, true);
        const P3 c0 = column(mv, 0);
        const P3 c1 = column(mv, 1);
        const bool sphere = word == L"SPHERE";
        normalsLoop(sphere ? 2 : 3, [&](int32_t, const P3& n, P3& out) {
            const P3 mirrored{-n.x, n.y, n.z};
            const float u = mirrored.dot(c0);
            const float v = mirrored.dot(c1);
            out = sphere ? P3{(1.0f + u) * 0.5f, (1.0f + v) * 0.5f, 0.0f} : P3{u, v, 0.0f};
        });
        viewDependent();
        return 10;
    }
    if (word == L"SPHERE-LOCAL") {
        normalsLoop(2, [](int32_t, const P3& n, P3& out) { out = {(1.0f - n.x) * 0.5f, (1.0f + n.y) * 0.5f, 0.0f}; });
        return 8;
    }
    if (word == L"SPHERE-REFLECT" || word == L"CAMERASPACEREFLECTIONVECTOR" || word == L"SPHERE-REFLECT-LOCAL") {
        float s = 1.0f;
        P3 eye{};
        int32_t result = 14;
        if (word == L"SPHERE-REFLECT-LOCAL") {
            result = 12;
            if (count == 1 || count == 4)
                s = values[0];
            if (count == 4)
                eye = {values[1], values[2], values[3]};
        } else {
            eye = traversal.localEyePoint();
            if (word == L"SPHERE-REFLECT" && count == 1)
                s = values[0];
        }
        const PointArray& normals = shell.getNormals();
        const int32_t n = std::min(normals.getCount(), positions.getCount());
        PointArray& target = growSet(shell, set, std::max({normals.getCount(), positions.getCount(), indexedCount(shell)}));
        P3* out = target.writableData();
        for (int32_t i = 0; i < n; ++i)
            out[i] = reflection(positions[i], normals[i], eye, s);
        shell.setTexCoordArray(set, PointArray(target), 3);
        if (word == L"CAMERASPACEREFLECTIONVECTOR")
            viewDependent();
        return result;
    }
    if (word == L"BOX" || word == L"BOX-LOCAL") {
        normalsLoop(3, [&](int32_t i, const P3& n, P3& out) {
            out = i < positions.getCount() ? faceBox(positions[i], n) : P3{};
        });
        return 12;
    }
    if (word == L"BOXMAPPING" || word == L"DEFAULT_MAPPING") {
        shell.update();
        BBox box;
        shell.getBBox(box);
        auto* indexed = dynamic_cast<GShellI*>(&shell);
        PointArray target = shell.getTexCoords(0, true);
        if (word == L"BOXMAPPING") {
            const PointArray& normals = shell.getNormals();
            target.resize((indexed != nullptr ? indexed->tuples.getCount() : positions.getCount()) + 1, true);
            if (indexed != nullptr)
                computeBoxMappingTexCoordsIndexed(box, indexed->tuples, positions, normals, target);
            else
                computeBoxMappingTexCoords(box, positions, normals, target);
        } else {
            target.resize(positions.getCount() + 1, true);
            if (indexed != nullptr)
                computeDefaultTexCoordsIndexed(box, indexed->tuples, positions, target);
            else
                computeDefaultTexCoords(box, positions, target);
        }
        shell.setTexCoordArray(set, target, 2);
        return 12;
    }
    if (word == L"CYLINDER" || word == L"CYLINDER-LOCAL") {
        normalsLoop(2, [&](int32_t i, const P3&, P3& out) {
            if (i >= positions.getCount())
                return;
            const P3& p = positions[i];
            const float r = std::sqrt(p.x * p.x + p.y * p.y);
            const float u = r < 0.0001f ? 0.5f
                                        : static_cast<float>((std::atan2(p.y, p.x) + std::numbers::pi) /
                                                             (2.0 * std::numbers::pi));
            out = {u, p.z + 0.5f, r};
        });
        return 12;
    }
    if (word == L"EMBOSS-LOCAL") {
        float a = 0.0f;
        float b = 0.0f;
        P3 light{};
        if (count == 1) {
            a = values[0];
        } else if (count == 4 || count == 5) {
            light = {values[0], values[1], values[2]};
            a = values[3];
            if (count == 5)
                b = values[4];
        }
        PointArray start = set > 0 ? shell.getTexCoords(set - 1, false) : positions;
        const PointArray& normals = shell.getNormals();
        const int32_t size = std::max({start.getCount(), normals.getCount(), indexedCount(shell)});
        if (start.getCount() < size)
            start.resize(size, true);
        P3* out = start.writableData();
        const int32_t n = std::min({normals.getCount(), positions.getCount(), start.getCount()});
        for (int32_t i = 0; i < n; ++i) {
            const P3& normal = normals[i];
            const P3 st{out[i].x, out[i].y, 0.0f};
            const P3 tangent = normal.cross(st).normalized();
            const P3 binormal = tangent.cross(normal);
            const P3 toLight = P3{light.x - positions[i].x, light.y - positions[i].y, light.z - positions[i].z}.normalized();
            out[i].x += a * tangent.dot(toLight);
            out[i].y -= b * binormal.dot(toLight);
        }
        shell.setTexCoordArray(set, start, 2);
        return 12;
    }
    if (word == L"DOT") {
        const float w[6] = {count == 6 ? values[0] : 1.0f, count == 6 ? values[1] : 0.0f, count == 6 ? values[2] : 0.0f,
                            count == 6 ? values[3] : 0.0f, count == 6 ? values[4] : 1.0f, count == 6 ? values[5] : 0.0f};
        const Matrix model = modelMatrix(traversal, false);
        const P3 c0 = P3{model.m[0][0] * w[0], model.m[1][0] * w[1], model.m[2][0] * w[2]}.normalized();
        const P3 c1 = P3{model.m[0][1] * w[3], model.m[1][1] * w[4], model.m[2][1] * w[5]}.normalized();
        normalsLoop(3, [&](int32_t, const P3& n, P3& out) { out = {n.dot(c0), n.dot(c1), 0.0f}; });
        return 14;
    }
    if (word == L"COORD-LOCAL" || word == L"OBJECTSPACEPOSITION" || word == L"OBJECTSPACEPOSITION3") {
        positionsLoop(word.back() == L'3' ? 3 : 2, [](const P3& p, P3& out) { out = p; });
        return 4;
    }
    if (word == L"COORD-EYE" || word == L"CAMERASPACEPOSITION" || word == L"CAMERASPACEPOSITION3" ||
        word == L"WORLDSPACEPOSITION" || word == L"WORLDSPACEPOSITION3") {
        const bool eyeSpace = !word.starts_with(L"WORLD");
        const Matrix matrix = modelMatrix(traversal, eyeSpace);
        positionsLoop(word == L"WORLDSPACEPOSITION" ? 2 : 3, [&](const P3& p, P3& out) { matrix.transformPoint(p, out); });
        viewDependent();
        return 6;
    }
    if (word == L"NOISE-EYE" || word == L"NOISE" || word == L"NOISE3") {
        P3 scale{1.0f, 1.0f, 1.0f};
        P3 offset{};
        if (count == 1)
            scale = {values[0], values[0], values[0]};
        else if (count == 2)
            scale = {values[0], values[1], 0.0f};
        else if (count == 3 || count == 6)
            scale = {values[0], values[1], values[2]};
        if (count == 6)
            offset = {values[3], values[4], values[5]};
        const bool eyeSpace = word == L"NOISE-EYE";
        const Matrix matrix = modelMatrix(traversal, true);
        positionsLoop(word == L"NOISE3" ? 3 : 2, [&](const P3& p, P3& out) {
            P3 q = p;
            if (eyeSpace)
                matrix.transformPoint(p, q);
            const float g = gradientNoise3({q.x * scale.x + offset.x, q.y * scale.y + offset.y, q.z * scale.z + offset.z});
            out = {g, g, 0.0f};
        });
        if (eyeSpace) {
            viewDependent();
            return 6;
        }
        return 4;
    }
    if (word == L"COLOR" || word == L"VERTEXCOLOR") {
        shell.setTexCoordArray(set, shell.getColors(), 3);
        return 4;
    }
    if (word == L"TANGENT" || (extendedModes() && word == L"TANGENTEXPANDED"))
        return generateTangents(shell, set, word == L"TANGENTEXPANDED");
    return kUnknownMode;
}

int32_t GvTexCoordGenNode::generateTangents(GShell& shell, int32_t set, bool expanded)
{
    const int32_t count = parameter.getCount();
    const float* values = parameter.getValues();
    const int32_t sourceSet = count >= 1 ? static_cast<int32_t>(values[0]) : 0;
    int32_t binormalSet = count == 2 ? static_cast<int32_t>(values[1]) : extendedModes() ? set + 1 : -1;
    const bool storeBinormals = extendedModes() ? binormalSet > set : binormalSet >= 0;
    // A set number outside the shell's sets, or a source set the shell lacks, generates nothing.
    if (sourceSet < 0 || sourceSet >= GShell::kMaxTexCoordSets ||
        (storeBinormals && binormalSet >= GShell::kMaxTexCoordSets))
        return 0;
    PointArray source = shell.getTexCoords(sourceSet, false);
    if (source.getCount() == 0)
        return 0;
    PointArray tangents;
    PointArray binormals;
    const int32_t computed = expanded ? shell.buildTangents(source, tangents, binormals)
                                      : shell.computeTangents(source, tangents, binormals);
    if (computed < 0)
        return 0;
    shell.setTexCoordArray(set, tangents, 3);
    if (storeBinormals)
        shell.setTexCoordArray(binormalSet, binormals, 3);
    if (extendedModes() && shell.texCoordFormats != nullptr) {
        shell.addAttributes(GShell::kAttributeTangents);
        shell.texCoordFormats[set].usage = TexCoordSetFormat::kUsageTangent;
        if (storeBinormals) {
            shell.addAttributes(GShell::kAttributeBinormals);
            shell.texCoordFormats[binormalSet].usage = TexCoordSetFormat::kUsageTangent + 1;
        }
    }
    return 4;
}
