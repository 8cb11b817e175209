#include "nodes/shape/GvMaterial2D.h"

#include "traversal/GRefCnt.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvMaterial2D, GvMaterial)
GV_DEFINE_FIELD_TABLE(GvMaterial2D)

namespace {

constexpr float kAlmostOpaque = 0.001f;

}  // namespace

GvMaterial2D::GvMaterial2D()
{
    setFlag(kGrouping);
    diffuseColor.setValue(0.0f, 0.0f, 0.0f);
    emissiveColor.setValue(0.8f, 0.8f, 0.8f);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    const int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 4, 4, 4, 2);
    table.addFieldWithCodes(L"emissiveColor", emissiveColor, kExposed, 0, 0, 0, 0, 0, 4, 4, -1, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"filled", filled, kExposed, 0, 1, 1, 1, none, none, none);
    table.addFieldWithCodes(L"lineProps", lineProps, kExposed, 0, 2, 2, 2, none, none, none);
    table.addFieldWithCodes(L"transparency", transparency, kExposed, 0, 3, 3, 3, 1, 4, 7, -1, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none, none,
                            none);
    table.completeCoding();
}

GvMaterial2D::~GvMaterial2D()
{
    refReleaseObject(material_.object);
    material_.object = nullptr;
}

int32_t GvMaterial2D::apply(GRenderState& renderState, int32_t marks)
{
    float alpha = 1.0f;
    if (transparency.getValue() > 0.0f) {
        alpha = 1.0f - transparency.getValue();
        marks |= kTransparent;
        if (alpha <= kAlmostOpaque)
            return marks | kTransparent | kInvisible;
    }
    const Point3<float>& colour = emissiveColor.getValue();
    renderState.setColor(colour.x, colour.y, colour.z, alpha);
    return marks;
}

int32_t GvMaterial2D::apply(GglRenderTraversal& traversal, int32_t marks, int32_t hints)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return marks;
    float alpha = 1.0f;
    if (transparency.getValue() > 0.0f) {
        alpha = 1.0f - transparency.getValue();
        marks |= kTransparent;
        if (alpha <= kAlmostOpaque)
            return marks | kTransparent | kInvisible;
        state->setMaterialAlpha(alpha);
    }
    const Point3<float>& colour = emissiveColor.getValue();
    if (changed_ == 0 && state->applyMaterial(material_, (marks & kWhiteDiffuseMark) != 0))
        state->setColor(colour.x, colour.y, colour.z, alpha);
    else
        state->setMaterialColor(&material_, Point4<float>{colour.x, colour.y, colour.z, alpha});
    if ((marks & kTransparent) == 0) {
        if ((hints & kBlendHint) != 0)
            state->setBlending(true);
        else
            state->resetMaterialAlpha();
    }
    state->setLightingAllowed((marks & kLitMark) == 0);
    traversal.lastMaterial = this;
    GvNode* chosen = getLineProperties();
    if (chosen == nullptr)
        chosen = traversal.defaultLineProperties;
    if (chosen != traversal.currentLineProperties) {
        traversal.currentLineProperties = chosen;
        traversal.linePropertiesApplied = false;
        marks |= kNewLineProperties;
    }
    changed_ = 0;
    return marks;
}

int32_t GvMaterial2D::fieldChanged(GvField*)
{
    changeMask_ = kAllParts;
    changed_ = 1;
    return setChanged();
}

int32_t GvMaterial2D::childChanged(GvNode*)
{
    setRedraw();
    changed_ = 1;
    return 0;
}

GvNode* GvMaterial2D::getLineProperties() const
{
    GvNode* held = lineProps.getValue();
    return held != nullptr ? held->getEffectiveNode(false) : nullptr;
}
