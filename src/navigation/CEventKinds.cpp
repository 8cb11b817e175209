/*
 * Translates between event kind bits and names by linear search of a constant table, and edits a
 * sensor-enable mask from an option text using a second, separate table. Both are read-only, so
 * the functions share no changing state.
 */
#include "navigation/CEventKinds.h"

#include <cwchar>
#include <string>
#include <string_view>

#include "io/GReporter.h"

namespace {

struct KindRow {
    uint32_t value;
    const wchar_t* name;
};

// Single kinds in table order, then the groups, then the end row.
constexpr KindRow kKinds[] = {
    {kEventKindInvalid, L"<Invalid>"},
    {0x1, L"mousedown"},
    {0x2, L"mousemove"},
    {0x4, L"mouseout"},
    {0x8, L"mouseover"},
    {0x10, L"mouseup"},
    {0x20, L"keydown"},
    {0x40, L"keyup"},
    {0x80, L"keypress"},
    {0x20000, L"character"},
    {0x40000, L"hitstatus"},
    {0x80000, L"mouseleave"},
    {0x100, L"click"},
    {0x200, L"dblclick"},
    {0x400, L"joystick"},
    {0x800, L"mousewheel"},
    {0x1000, L"drop"},
    {0x2000, L"window"},
    {0x10000, L"sensors"},
    {0x100000, L"spacemouse"},
    {0x200000, L"focus"},
    {0x400000, L"touchstart"},
    {0x800000, L"touchmove"},
    {0x1000000, L"touchend"},
    {0x2000000, L"touchcancel"},
    {0x4000000, L"gesture"},
    {0x8000000, L"flick"},
    {0x10000000, L"hmdhave"},
    {0x20000000, L"hmdposori"},
    {0x8081F, L"mouse"},
    {0x2200E0, L"key"},
    {0x300, L"click"},
    {0x3C00000, L"touch"},
    {0x4000000, L"guesture"},
    {0, L"none"},
    {0xBFFFFFFF, L"all"},
    {0, nullptr},
};

constexpr KindRow kSensorKinds[] = {
    {0xBFFFFFFF, L"All"},   {0x2, L"Touch"},    {0x4, L"Plane"},   {0x8, L"Plane2D"},
    {0x10, L"Sphere"},      {0x20, L"SphereDragger"}, {0x40, L"Cylinder"}, {0x80, L"Flick"},
    {0x100, L"Key"},        {0x200, L"Anchor"}, {0x400, L"Drop"},  {0x800, L"SpaceMouse"},
    {0xFE, L"GEOMETRY"},
};

std::wstring_view trimmed(std::wstring_view text)
{
    // The result is a view into the argument, so it lives no longer than that text; blank text
    // gives an empty view.
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring_view::npos)
        return {};
    const size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool isTrueText(std::wstring_view text)
{
    // Only these four spellings count as true; "True", "yes" or nothing after the equals sign
    // clears the bits.
    return text == L"TRUE" || text == L"true" || text == L"1" || text == L"on";
}

}  // namespace

const wchar_t* eventKindName(uint32_t value)
{
    for (const KindRow& row : kKinds) {
        if (row.name == nullptr)
            break;
        // The first match wins, so 0x4000000 is always "gesture", and 0 gives "none" before the
        // end row is reached.
        if (row.value == value)
            return row.name;
    }
    return nullptr;
}

uint32_t eventKindValue(const wchar_t* name)
{
    if (name == nullptr)
        return kEventKindInvalid;
    for (const KindRow& row : kKinds) {
        if (row.name == nullptr)
            break;
        // "click" stands in the table twice; the single kind comes first, so the name gives 0x100
        // and not 0x300.
        if (std::wcscmp(row.name, name) == 0)
            return row.value;
    }
    return kEventKindInvalid;
}

uint32_t applySensorEnableOption(const wchar_t* text, uint32_t mask, GReporter* reporter)
{
    const std::wstring_view all(text != nullptr ? text : L"");
    size_t position = 0;
    while (position <= all.size()) {
        size_t comma = all.find(L',', position);
        // The last entry has no comma and runs to the end; position then becomes size + 1, which
        // ends the loop.
        if (comma == std::wstring_view::npos)
            comma = all.size();
        const std::wstring_view entry = all.substr(position, comma - position);
        position = comma + 1;
        const size_t equals = entry.find(L'=');
        const std::wstring_view name = trimmed(entry.substr(0, equals));
        if (name.empty())
            continue;
        const bool on = equals == std::wstring_view::npos || isTrueText(trimmed(entry.substr(equals + 1)));
        const KindRow* found = nullptr;
        for (const KindRow& row : kSensorKinds) {
            if (name == row.name)
                found = &row;
        }
        if (found == nullptr) {
            // The name is a view into the middle of the list without a terminator, so %s needs a
            // copy.
            const std::wstring shown(name);
            reportWarning(reporter, L"setOption sensorEnable: %s unknown.", shown.c_str());
            continue;
        }
        // Entries act from left to right: "All=false, Touch" first clears the mask 0xBFFFFFFF to
        // 0, then sets 0x2. Reversed, the result would be 0.
        mask = on ? (mask | found->value) : (mask & ~found->value);
    }
    return mask;
}
