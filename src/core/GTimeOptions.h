#pragma once

// Options of world time, loading, pointing-device sensors and input, stereo output and sound.

#include "core/GOptionFamily.h"

class GPlayer;

class GTimeOptions final : public GOptionFamily {
public:
    explicit GTimeOptions(GPlayer& player) : player_(player) {}

    std::span<const GOptionRow> rows() const override;
    GOptionAnswer set(int32_t id, const wchar_t* name, const GOptionValue& value) override;
    GOptionAnswer get(int32_t id, const wchar_t* name, GString& reply) override;

private:
    GOptionAnswer setStereo(int32_t id, const GOptionValue& value);
    GOptionAnswer getStereo(int32_t id, GString& reply);
    GOptionAnswer setSound(int32_t id, const GOptionValue& value);

    GPlayer& player_;
};
