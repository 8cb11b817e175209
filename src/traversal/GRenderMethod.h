#pragma once

// How a frame is rendered: how many passes it takes and what changes between them. The base draws one
// plain pass; the other methods derive from it and share its frame loop.

#include <cstdint>

#include "base/GString.h"
#include "vrml/GvNode.h"

class GCamera;
class GglRenderTraversal;
class GRenderState;

class GRenderMethod : public GNode {
    RT_DECLARE_TYPE(GRenderMethod);

    GRenderMethod() = default;
    ~GRenderMethod() override = default;
    GRenderMethod(const GRenderMethod&) = delete;
    GRenderMethod& operator=(const GRenderMethod&) = delete;

    virtual int32_t passCount();
    virtual int32_t beginFrame(GglRenderTraversal& traversal);
    virtual int32_t endFrame(GglRenderTraversal& traversal);
    virtual int32_t currentPass();
    virtual int32_t beginPass(GglRenderTraversal& traversal, int32_t pass);
    virtual int32_t endPass(GglRenderTraversal& traversal);
    // The view or an option changed; the stereo method rebuilds its views.
    virtual int32_t viewChanged(int32_t kind, const GCamera* camera);
    virtual int32_t optionChanged(const wchar_t* name, const wchar_t* value);
    // The traversal's view context; 0.
    virtual int32_t setViewContext(GglRenderTraversal& traversal, GCamera* camera);
    // The traversal's frustum and the render state's camera, both in mode 0; 0.
    virtual int32_t setupCamera(GglRenderTraversal& traversal, GCamera& camera);
    // The traversal visits the scene; its result.
    virtual int32_t render(GglRenderTraversal& traversal, GvNode& scene);
    // beginFrame; each pass (the count asked again after every pass) begun, rendered and ended; endFrame.
    // The last render's result, 0 without a pass.
    virtual int32_t renderFrame(GglRenderTraversal& traversal, GvNode& scene);
    virtual bool isEnabled(GRenderState* renderState);
    virtual int32_t resize(GRenderState* renderState);
    virtual int32_t releaseDeviceObjects(GRenderState* renderState);
    virtual int32_t onDeviceLost(GRenderState* renderState);
    virtual int32_t onDeviceRestored(GRenderState* renderState);
    virtual bool setOption(const wchar_t* name, const wchar_t* value);
    virtual bool getOption(const wchar_t* name, GString& value);
};
