#pragma once

// One family of browser options: its rows (the names the index knows, each with how it is compared and
// whether setOption, getOption or both know it) and how it carries out and answers them.

#include <cstdint>
#include <span>

#include "base/GString.h"

class GOptionValue;

// What an option row answers: true, false without a warning, or refused (false with the verbose warning).
enum class GOptionAnswer : uint8_t { kTrue, kFalse, kRefused };

inline GOptionAnswer optionAnswer(bool value) { return value ? GOptionAnswer::kTrue : GOptionAnswer::kFalse; }

struct GOptionRow {
    // How the name is compared: exactly; as an exact prefix (the rest goes to the family); "S" then any
    // case; "s" then any case.
    enum Match : uint8_t { kExact, kPrefix, kCapitalSPrefix, kSmallSName };
    static constexpr uint8_t kSet = 1, kGet = 2, kBoth = 3;

    const wchar_t* name;
    int32_t id;
    uint8_t access = kBoth;
    Match match = kExact;
};

class GOptionFamily {
public:
    virtual ~GOptionFamily() = default;
    virtual std::span<const GOptionRow> rows() const = 0;
    // name is the whole name asked for.
    virtual GOptionAnswer set(int32_t id, const wchar_t* name, const GOptionValue& value) = 0;
    virtual GOptionAnswer get(int32_t id, const wchar_t* name, GString& reply) = 0;
};
