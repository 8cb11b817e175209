#include "traversal/GRenderMethod.h"

#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GRenderMethod, GNode)

int32_t GRenderMethod::passCount()
{
    return 1;
}

int32_t GRenderMethod::beginFrame(GglRenderTraversal&)
{
    return 0;
}

int32_t GRenderMethod::endFrame(GglRenderTraversal&)
{
    return 0;
}

int32_t GRenderMethod::currentPass()
{
    return 0;
}

int32_t GRenderMethod::beginPass(GglRenderTraversal&, int32_t)
{
    return 0;
}

int32_t GRenderMethod::endPass(GglRenderTraversal&)
{
    return 0;
}

int32_t GRenderMethod::viewChanged(int32_t, const GCamera*)
{
    return 0;
}

int32_t GRenderMethod::optionChanged(const wchar_t*, const wchar_t*)
{
    return 0;
}

int32_t GRenderMethod::setViewContext(GglRenderTraversal& traversal, GCamera* camera)
{
    traversal.setViewContext(camera);
    return 0;
}

int32_t GRenderMethod::setupCamera(GglRenderTraversal& traversal, GCamera& camera)
{
    traversal.setViewFrustum(&camera, 0);
    if (traversal.renderState != nullptr)
        traversal.renderState->setCamera(camera, 0);
    return 0;
}

int32_t GRenderMethod::render(GglRenderTraversal& traversal, GvNode& scene)
{
    return scene.traverse(traversal);
}

int32_t GRenderMethod::renderFrame(GglRenderTraversal& traversal, GvNode& scene)
{
    beginFrame(traversal);
    int32_t result = 0;
    for (int32_t pass = 0; pass < passCount(); ++pass) {
        beginPass(traversal, pass);
        result = render(traversal, scene);
        endPass(traversal);
    }
    endFrame(traversal);
    return result;
}

bool GRenderMethod::isEnabled(GRenderState*)
{
    return true;
}

int32_t GRenderMethod::resize(GRenderState*)
{
    return 1;
}

int32_t GRenderMethod::releaseDeviceObjects(GRenderState*)
{
    return 0;
}

int32_t GRenderMethod::onDeviceLost(GRenderState*)
{
    return 0;
}

int32_t GRenderMethod::onDeviceRestored(GRenderState*)
{
    return 0;
}

bool GRenderMethod::setOption(const wchar_t*, const wchar_t*)
{
    return false;
}

bool GRenderMethod::getOption(const wchar_t*, GString&)
{
    return false;
}
