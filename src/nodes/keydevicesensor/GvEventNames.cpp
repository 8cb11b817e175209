/*
 * Translates between event names and bits of the event mask, using one table for both directions.
 * parseMask splits a text into words and ORs their masks, while nameOf searches the same rows by
 * mask. Both take the first row that fits, so the row order is part of the behaviour.
 */
#include "nodes/keydevicesensor/GvEventNames.h"

#include <string_view>

namespace GvEventNames {

namespace {

struct Row {
    const wchar_t* name;
    // Signed 64 bits hold -1 beside a full 32-bit mask such as 0xbfffffff.
    int64_t mask;  // -1: a name that adds nothing
};

// First matching row wins; the second "click" row is never reached.
constexpr Row kRows[] = {
    {L"<Invalid>", -1},         {L"mousedown", 0x1},        {L"mousemove", 0x2},
    {L"mouseout", 0x4},         {L"mouseover", 0x8},        {L"mouseup", 0x10},
    {L"keydown", 0x20},         {L"keyup", 0x40},           {L"keypress", 0x80},
    {L"character", 0x20000},    {L"hitstatus", 0x40000},    {L"mouseleave", 0x80000},
    {L"click", 0x100},          {L"dblclick", 0x200},       {L"joystick", 0x400},
    {L"mousewheel", 0x800},     {L"drop", 0x1000},          {L"window", 0x2000},
    {L"sensors", 0x10000},      {L"spacemouse", 0x100000},  {L"focus", 0x200000},
    {L"touchstart", 0x400000},  {L"touchmove", 0x800000},   {L"touchend", 0x1000000},
    {L"touchcancel", 0x2000000}, {L"gesture", 0x4000000},   {L"flick", 0x8000000},
    {L"hmdhave", 0x10000000},   {L"hmdposori", 0x20000000}, {L"mouse", 0x8081f},
    {L"key", 0x2200e0},         {L"click", 0x300},          {L"touch", 0x3c00000},
    {L"guesture", 0x4000000},   {L"none", 0},               {L"all", 0xbfffffff},
};

bool isSeparator(wchar_t c)
{
    return c == L',' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

}  // namespace

uint32_t parseMask(const wchar_t* text)
{
    uint32_t mask = 0;
    if (text == nullptr)
        return mask;
    const std::wstring_view all(text);
    size_t at = 0;
    while (at < all.size()) {
        while (at < all.size() && isSeparator(all[at]))
            ++at;
        size_t end = at;
        while (end < all.size() && !isSeparator(all[end]))
            ++end;
        const std::wstring_view word = all.substr(at, end - at);
        at = end;
        // Separators at the end of the text leave an empty word, after which the outer loop ends.
        if (word.empty())
            continue;
        for (const Row& row : kRows) {
            // "mousedown, keyup" gives 0x1 | 0x40 = 0x41.
            if (word == row.name) {
                if (row.mask >= 0)
                    mask |= static_cast<uint32_t>(row.mask);
                break;
            }
        }
    }
    return mask;
}

const wchar_t* nameOf(uint32_t bits)
{
    for (const Row& row : kRows) {
        // The widening keeps bits positive, so 0xffffffff never matches the -1 row. 0x4000000
        // gives "gesture", which stands before "guesture", and 0 gives "none".
        if (row.mask == static_cast<int64_t>(bits))
            return row.name;
    }
    return L"";
}

}  // namespace GvEventNames
