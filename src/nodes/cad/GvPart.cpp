#include "nodes/cad/GvPart.h"

#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvPart, GvAnchor)
GV_DEFINE_FIELD_TABLE(GvPart)

namespace {

// Puts back what a Part's transparency and appearance changed, whatever its children did meanwhile.
class PartDrawScope {
public:
    PartDrawScope(GRenderTraversal* render, GRenderState* state)
        : render_(render), state_(state)
    {
        if (render_ != nullptr)
            savedApplyAppearances_ = render_->applyAppearances;
        if (state_ != nullptr) {
            savedAlpha_ = state_->globalAlpha();
            savedDepthWrite_ = state_->depthWrite;
            savedBlending_ = state_->blending;
        }
    }
    ~PartDrawScope()
    {
        if (state_ != nullptr) {
            state_->setGlobalAlpha(savedAlpha_);
            state_->setBlending(savedBlending_);
            state_->setDepthWrite(savedDepthWrite_);
        }
        if (render_ != nullptr)
            render_->applyAppearances = savedApplyAppearances_;
    }
    PartDrawScope(const PartDrawScope&) = delete;
    PartDrawScope& operator=(const PartDrawScope&) = delete;

private:
    GRenderTraversal* render_;
    GRenderState* state_;
    float savedAlpha_ = 1.0f;
    bool savedDepthWrite_ = true;
    bool savedBlending_ = false;
    bool savedApplyAppearances_ = true;
};

}  // namespace

GvPart::GvPart()
{
    visible.setValue(true);
    transparency.setValue(-1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addPartFields(table, false);
}

void GvPart::addPartFields(GvFieldTableBuilder& table, bool appearanceFirst)
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    addBoxFields(table);
    table.addField(L"visible", visible, kExposed);
    table.addField(L"name", name, kExposed);
    table.addField(L"description", description, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    table.addField(L"url", url, kExposed);
    if (appearanceFirst)
        table.addField(L"appearance", appearance, kExposed);
    table.addField(L"transparency", transparency, kExposed);
    if (!appearanceFirst)
        table.addField(L"appearance", appearance, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

bool GvPart::hiddenFrom(const GTraversal& traversal) const
{
    return !visible.getValue() && !traversal.searchAll;
}

int32_t GvPart::doRender(GTraversal& traversal)
{
    if (!visible.getValue())
        return kCulled;
    // The appearance may hold this Part through USE: the level limit ends the loop.
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    auto* render = rtCast<GRenderTraversal>(&traversal);
    GRenderState* state = render != nullptr ? render->queryRenderState() : nullptr;
    PartDrawScope restore(render, state);
    const float alpha = transparency.getValue();
    if (state != nullptr && alpha >= 0.0f) {
        state->setGlobalAlpha(alpha);
        if (alpha < 1.0f) {
            state->setBlending(true);
            state->setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
            state->setDepthWrite(false);
        } else {
            state->setDepthWrite(true);
        }
    }
    if (GvNode* look = appearance.getValue()) {
        ++traversal.depth;
        look->traverse(traversal);
        traversal.popAttributes();
        if (render != nullptr)
            render->applyAppearances = false;
    }
    return GvAnchor::doRender(traversal);
}

int32_t GvPart::doPath(GTraversal& traversal)
{
    return hiddenFrom(traversal) ? kCulled : GvAnchor::doPath(traversal);
}

int32_t GvPart::doGeneric(GTraversal& traversal)
{
    return hiddenFrom(traversal) ? kCulled : GvAnchor::doGeneric(traversal);
}
