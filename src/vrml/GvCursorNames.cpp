#include "vrml/GvCursorNames.h"

#include <cwchar>

namespace {

struct CursorName {
    const wchar_t* name;
    int32_t id;
};

constexpr CursorName kCursorNames[] = {
    {L"NAV_COLLISION", 1},       {L"NAV_WALK", 4},           {L"NAV_SLIDE", 5},
    {L"NAV_ROTATE", 6},          {L"NAV_EXAMINE", 7},        {L"NAV_FLY", 8},
    {L"NAV_PAN", 9},             {L"NAV_WALK_ROT", 10},      {L"NAV_WALK_SLIDE", 11},
    {L"NAV_ZOOM", 12},           {L"NAV_ROT_SLIDE", 13},     {L"NAV_SLIDE_ROT", 14},
    {L"NAV_EXA_SLIDE", 15},      {L"NAV_MOVE", 16},          {L"NAV_GAME", 17},
    {L"NAV_JUMP_TO", 18},        {L"NAV_FOLLOW", 19},        {L"NAV_UNKNOWN", 20},
    {L"NAV_ANCHOR", 21},         {L"NAV_NONE_SENSOR", 22},   {L"NAV_WALK_SENSOR", 23},
    {L"NAV_SLIDE_SENSOR", 24},   {L"NAV_ROTATE_SENSOR", 25}, {L"NAV_EXAMINE_SENSOR", 26},
    {L"NAV_FLY_SENSOR", 27},     {L"NAV_ANCHOR_SENSOR", 28},
};

}  // namespace

int32_t cursorKindId(const wchar_t* name)
{
    if (name == nullptr)
        return -1;
    for (const CursorName& entry : kCursorNames) {
        if (std::wcscmp(entry.name, name) == 0)
            return entry.id;
    }
    return -1;
}

const wchar_t* cursorKindName(int32_t id)
{
    for (const CursorName& entry : kCursorNames) {
        if (entry.id == id)
            return entry.name;
    }
    return nullptr;
}
