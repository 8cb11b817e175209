#include "nodes/texturing/GvTextureTransform.h"

#include <cmath>

#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"

RT_DEFINE_TYPE(GvTextureTransform, GvTextureTransformNode)
GV_DEFINE_FIELD_TABLE(GvTextureTransform)

namespace {

// Tag of a texture matrix a transform node set; never taken for the identity.
constexpr int32_t kOwnTag = 1;
constexpr int32_t kCombinedTag = -1;

GRenderState* renderStateOf(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    return render != nullptr ? render->queryRenderState() : nullptr;
}

}  // namespace

GvTextureTransform::GvTextureTransform()
{
    scale.setValue(1.0f, 1.0f);
    matrix_.kind = Matrix::kGeneral;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"center", center, GvFieldEntry::kExposedField);
    table.addField(L"rotation", rotation, GvFieldEntry::kExposedField);
    table.addField(L"scale", scale, GvFieldEntry::kExposedField);
    table.addField(L"translation", translation, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

void GvTextureTransform::computeMatrix()
{
    const Point2d<float>& c = center.getValue();
    const Point2d<float>& t = translation.getValue();
    matrix_.setIdentity();
    if (c.x != 0.0f || c.y != 0.0f)
        matrix_.initTranslation(Point3<float>{-c.x, -c.y, -0.0f});
    // The skips follow the fields' default flags: a scale set to 1 1 explicitly still scales.
    if (!scale.isDefault()) {
        Matrix s;
        s.m[0][0] = scale.getValue().x;
        s.m[1][1] = scale.getValue().y;
        s.kind = Matrix::kGeneral;
        matrix_.preMultiply(s);
    }
    if (const float angle = rotation.getValue(); angle != 0.0f) {
        Matrix r;
        r.m[0][0] = std::cos(angle);
        r.m[0][1] = std::sin(angle);
        r.m[1][0] = -std::sin(angle);
        r.m[1][1] = std::cos(angle);
        r.kind = Matrix::kGeneral;
        matrix_.preMultiply(r);
    }
    if (!center.isDefault() || !translation.isDefault()) {
        Matrix move;
        move.initTranslation(Point3<float>{c.x + t.x, c.y + t.y, 0.0f});
        matrix_.preMultiply(move);
    }
    valid_ = true;
}

const Matrix* GvTextureTransform::getTextureMatrix()
{
    if (!valid_)
        computeMatrix();
    return &matrix_;
}

int32_t GvTextureTransform::applyCombined(GTraversal& traversal, const Matrix& textureMatrix)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    Matrix combined;
    multiplyMatrices(combined, *getTextureMatrix(), textureMatrix);
    state->setTextureMatrix(combined, kCombinedTag);
    return 1;
}

int32_t GvTextureTransform::apply(GTraversal& traversal)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    state->setTextureMatrix(*getTextureMatrix(), kOwnTag);
    return 1;
}

int32_t GvTextureTransform::fieldChanged(GvField*)
{
    valid_ = false;
    setRedraw();
    return setChanged();
}

bool GvTextureTransform::markDefaultFields()
{
    bool allDefault = true;
    auto mark = [&allDefault](GvField& field, bool equal) {
        if (equal)
            field.setDefault(true);
        allDefault = allDefault && equal;
    };
    const auto is = [](const Point2d<float>& p, float x, float y) { return p.x == x && p.y == y; };
    mark(center, is(center.getValue(), 0.0f, 0.0f));
    mark(rotation, rotation.getValue() == 0.0f);
    mark(scale, is(scale.getValue(), 1.0f, 1.0f));
    mark(translation, is(translation.getValue(), 0.0f, 0.0f));
    // The matrix skips steps by default flags.
    valid_ = false;
    return allDefault;
}
