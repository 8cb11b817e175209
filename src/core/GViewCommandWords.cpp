#include "core/GViewCommandWords.h"

#include <cwchar>
#include <iterator>

namespace {

struct Word {
    const wchar_t* text;
    int32_t code;
};

template <size_t N>
int32_t find(const Word (&table)[N], const wchar_t* text, int32_t missing)
{
    if (text == nullptr)
        return missing;
    for (const Word& word : table) {
        if (std::wcscmp(word.text, text) == 0)
            return word.code;
    }
    return missing;
}

constexpr Word kCommands[] = {
    {L"dolly", 1},
    {L"orbit", 2},
    {L"orbit_center", 3},
    {L"pan", 4},
    {L"roll", 5},
    {L"zoom", 6},
    {L"setPosition", 7},
    {L"setTarget", 8},
    {L"setUp", 11},
    {L"setDirection", 12},
    {L"setFovY", 13},
    {L"setField", 14},
    {L"setStereoEyeDistance", 15},
    {L"setStereoEyeVertDistance", 16},
    {L"setFocalDistance", 17},
    {L"setZNearFactor", 18},
    {L"setZRange", 19},
    {L"unbindViewpoint", 20},
    {L"stopViewpointAnimation", 21},
    {L"reset", 22},
    {L"setNextViewpoint", 23},
    {L"setPreviousViewpoint", 24},
    {L"setFirstViewpoint", 25},
    {L"setLastViewpoint", 26},
    {L"setViewpointIndex", 27},
    {L"animate", 28},
    {L"animate_linear", 29},
    {L"animate_center", 30},
    {L"animate_center_default", 31},
    {L"setCenterOfRotation", 32},
    {L"unsetCenterOfRotation", 33},
    {L"view", 34},
    {L"setPerspective", 35},
    {L"setOrthographic", 36},
    {L"viewFromSide", 37},
    {L"rotateToNextSide", 38},
    {L"rotateAroundAxis", 39},
    {L"viewFromClosestSideWithYUp", 40},
    {L"straighten", 41},
};
static_assert(std::size(kCommands) == 39);

constexpr Word kViewTypes[] = {{L"FRONT", 1}, {L"BACK", 2},  {L"LEFT", 3},    {L"RIGHT", 4},
                               {L"TOP", 5},   {L"BOTTOM", 6}, {L"CURRENT", 7}, {L"FIT", 7},
                               {L"FRONT_TOP_RIGHT", 8},       {L"ISO", 8}};

constexpr Word kSides[] = {{L"closest", 7}, {L"front", 1}, {L"back", 2}, {L"left", 3},
                           {L"right", 4},   {L"top", 5},   {L"bottom", 6}};

constexpr Word kUpAxes[] = {{L"+x", 1}, {L"+X", 1}, {L"-x", 4}, {L"-X", 4}, {L"+y", 2}, {L"+Y", 2},
                            {L"-y", 5}, {L"-Y", 5}, {L"+z", 3}, {L"+Z", 3}, {L"-z", 6}, {L"-Z", 6}};

// "closesd" is an accepted spelling of "closest".
constexpr Word kDirections[] = {{L"up", 3},         {L"down", 4},           {L"left", 1},
                                {L"right", 2},      {L"clockwise", 9},      {L"counterclockwise", 10},
                                {L"ccw", 10},       {L"closest", 11},       {L"closesd", 11}};

constexpr Word kClosestSideModes[] = {{L"no-zoom", 1}, {L"no-center", 2}};

}  // namespace

namespace GViewCommandWords {

int32_t command(const wchar_t* word)
{
    if (word == nullptr)
        return -1;
    // The short spelling resets the centre mode as the full word does.
    if (std::wcscmp(word, L"animate-center-defaul") == 0)
        return 31;
    if (std::wcsncmp(word, L"view ", 5) == 0)
        return 34;
    return find(kCommands, word, -1);
}

int32_t viewType(const wchar_t* name)
{
    return find(kViewTypes, name, 1);
}

int32_t side(const wchar_t* name)
{
    return find(kSides, name, 0);
}

int32_t upAxis(const wchar_t* name)
{
    return find(kUpAxes, name, 0);
}

int32_t direction(const wchar_t* name)
{
    return find(kDirections, name, 0);
}

int32_t closestSideMode(const wchar_t* name)
{
    return find(kClosestSideModes, name, 0);
}

}  // namespace GViewCommandWords
