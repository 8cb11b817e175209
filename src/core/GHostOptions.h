#pragma once

// Options of the window and the user-interface overlay, options for the host (which this service has no
// site for: each row answers as it does without one), and the product and language queries.

#include "core/GOptionFamily.h"

class GPlayer;

class GHostOptions final : public GOptionFamily {
public:
    explicit GHostOptions(GPlayer& player) : player_(player) {}

    std::span<const GOptionRow> rows() const override;
    GOptionAnswer set(int32_t id, const wchar_t* name, const GOptionValue& value) override;
    GOptionAnswer get(int32_t id, const wchar_t* name, GString& reply) override;

private:
    GPlayer& player_;
};
