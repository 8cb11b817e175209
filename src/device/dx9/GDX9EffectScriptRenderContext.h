#pragma once
// The script context of an effect object: a default target size and two counted device objects kept for
// the effect nodes while they run scripts.

#include "device/dx9/GDX9EffectScriptContext.h"

class GDX9EffectScriptRenderContext final : public GDX9EffectScriptContext {
public:
    GDX9EffectScriptRenderContext() = default;
    ~GDX9EffectScriptRenderContext() override { releaseObjects(); }

    void releaseObjects()
    {
        for (IUnknown*& object : objects) {
            if (object != nullptr)
                object->Release();
            object = nullptr;
        }
    }

    float targetWidth = 512.0f;
    float targetHeight = 512.0f;
    // Held with one reference each; released with the context.
    IUnknown* objects[2] = {};
};
