#pragma once

// Options of the navigation (gravity, collision, rotation limits, the third-person camera), view fitting
// and viewpoint animation with its fade.

#include "core/GOptionFamily.h"

class GPlayer;

class GNavigationOptions final : public GOptionFamily {
public:
    explicit GNavigationOptions(GPlayer& player) : player_(player) {}

    std::span<const GOptionRow> rows() const override;
    GOptionAnswer set(int32_t id, const wchar_t* name, const GOptionValue& value) override;
    GOptionAnswer get(int32_t id, const wchar_t* name, GString& reply) override;

private:
    GOptionAnswer setAnimation(int32_t id, const GOptionValue& value);

    GPlayer& player_;
};
