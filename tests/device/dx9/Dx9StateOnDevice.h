#pragma once
// A recording Direct3D 9 device of a description with its render state made and initialised, as the
// browser makes them; the log holds every device call.

#include "device/dx9/GDX9Device.h"
#include "device/dx9/GDX9RenderState.h"
#include "platform/d3d9/D3D9Recording.h"
#include "traversal/GSetStateParameter.h"

#include <memory>
#include <string>
#include <vector>

// A parameter source that sets nothing, for effects used without a traversal.
struct NoStateParameters final : GSetStateParameter {
    void setStateParameter(int32_t, int32_t, GShaderParameters&) override {}
};

struct Dx9StateOnDevice {
    explicit Dx9StateOnDevice(const D3D9Description& description = {}, int32_t width = 0, int32_t height = 0)
        : scope(description)
    {
        if (!device.create(nullptr))
            return;
        if (width > 0 && height > 0)
            device.resize(width, height);
        std::unique_ptr<GRenderState> made = device.createRenderState();
        state.reset(static_cast<GDX9RenderState*>(made.release()));
        initialized = state->initCapabilities();
        if (width > 0 && height > 0) {
            state->backBufferWidth = width;
            state->backBufferHeight = height;
        }
    }

    // The arguments of the calls of that name since the log was last cleared.
    std::vector<std::string> calls(const std::string& name) const
    {
        std::vector<std::string> texts;
        for (const D3D9LoggedCall& call : scope.sharedLog()->callsNamed(name))
            texts.push_back(call.arguments);
        return texts;
    }
    void clearLog() { scope.log().clear(); }

    D3D9RecordingScope scope;
    GDX9Device device;
    std::unique_ptr<GDX9RenderState> state;
    bool initialized = false;
};
