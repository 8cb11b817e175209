#pragma once

// Options that change how the browser draws: render-state switches, lines and points, lighting, the render
// mode and method, textures and their limits, geometry detail, culling and the viewport.

#include "core/GOptionFamily.h"

class GPlayer;

class GRenderOptions final : public GOptionFamily {
public:
    // Bounds no world, script or page may push the device past.
    static constexpr int32_t kTessellationMinimum = 3;
    static constexpr int32_t kTessellationMaximum = 128;
    static constexpr int32_t kVertexCountMinimum = 9;
    static constexpr int32_t kVertexCountMaximum = 1048576;
    static constexpr float kNurbsScaleMaximum = 50.0f;

    explicit GRenderOptions(GPlayer& player) : player_(player) {}

    std::span<const GOptionRow> rows() const override;
    GOptionAnswer set(int32_t id, const wchar_t* name, const GOptionValue& value) override;
    GOptionAnswer get(int32_t id, const wchar_t* name, GString& reply) override;

private:
    GOptionAnswer setRenderMethod(const wchar_t* name, const GOptionValue& value);
    GOptionAnswer setViewport(const GOptionValue& value, bool relative);
    GOptionAnswer setLodScale(const GOptionValue& value);

    GPlayer& player_;
};
