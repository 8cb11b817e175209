#include "nodes/grouping/GvGroupAntiAlias.h"

#include "base/GCodeTable.h"
#include "base/GString.h"
#include "media/image/GImageBuffer.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderMethodAntiAlias.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvGroupAntiAlias, GvGroup)
GV_DEFINE_FIELD_TABLE(GvGroupAntiAlias)

namespace {

GString resolutionText(const Point2d<float>& value)
{
    return GString::fromFormat(64, L"%g %g", static_cast<double>(value.x), static_cast<double>(value.y));
}

}  // namespace

GvGroupAntiAlias::GvGroupAntiAlias()
{
    enabled.setValue(true);
    enabled.setDefault(true);
    resolution.setValue(2.0f, 2.0f);
    resolution.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"resolution", resolution, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    addChildrenEvents(table);
    table.addField(L"children", children, kExposed);
}

GvGroupAntiAlias::~GvGroupAntiAlias() = default;

void GvGroupAntiAlias::createMethod(GRenderState& state)
{
    method_ = std::make_unique<GRenderMethodAntiAlias>();
    if (GvBrowserServices* browser = getBrowser())
        method_->reporter = browser->getReporter();
    if (GString value; parameter.findParameter(L"format", value))
        method_->setOption(L"format", value.text());
    if (GString value; parameter.findParameter(L"depthFormat", value))
        method_->targetDepthFormat = codeTableFind(pixelFormatNames, value.text());
    method_->setOption(L"resolution", resolutionText(resolution.getValue()).text());
    resolutionChanged_ = false;
    // No resolve effect on OpenGL: the sub-passes are added up by blending.
    method_->resize(&state);
}

int32_t GvGroupAntiAlias::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (!enabled.getValue() || render == nullptr || render->renderState == nullptr ||
        render->frustumCamera == nullptr)
        return GvGroup::doRender(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    groupFlags();
    GRenderState& state = *render->renderState;
    if (!method_)
        createMethod(state);
    if (resolutionChanged_) {
        method_->setOption(L"resolution", resolutionText(resolution.getValue()).text());
        resolutionChanged_ = false;
    }
    if (!method_->viewTargetsValid(method_->passCount()))
        method_->viewTargetsDirty = true;

    // The method moves the traversal's camera for each sub-pass; the scene's own comes back at the end.
    GCamera* sceneCamera = render->frustumCamera;
    const int32_t sceneKind = render->projectionKind;
    int32_t result = 0;
    method_->beginFrame(*render);
    for (int32_t pass = 0; pass < method_->passCount(); ++pass) {
        method_->beginPass(*render, pass);
        method_->setupCamera(*render, *sceneCamera);
        render->resetState();
        // A level of its own, so that the model matrix is loaded again under the sub-pass's camera.
        ++traversal.depth;
        render->pushMatrixCopy();
        const int32_t queueMark = render->transparentCount();
        result = renderChildren(traversal);
        render->drawTransparentQueue(queueMark);
        render->popRenderAttributes();
        method_->endPass(*render);
    }
    method_->endFrame(*render);
    state.setCamera(*sceneCamera, sceneKind);
    render->setViewFrustum(sceneCamera, sceneKind);
    render->resetState();
    return result;
}

int32_t GvGroupAntiAlias::fieldChanged(GvField* field)
{
    if (field == &resolution) {
        resolutionChanged_ = true;
        setRedraw();
        return setChanged();
    }
    if (field == &enabled) {
        if (enabled.getValue())
            setRedraw();
        return setChanged();
    }
    return GvGroup::fieldChanged(field);
}

void GvGroupAntiAlias::releaseResources(GRenderState* renderState)
{
    if (method_ && renderState != nullptr)
        method_->releaseDeviceObjects(renderState);
    method_.reset();
    GvGroup::releaseResources(renderState);
}
