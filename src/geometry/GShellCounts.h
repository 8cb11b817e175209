#pragma once

// Count checks the shell files share: face counts are stored negative for holes.

#include <cstdint>

namespace gshell {

inline int32_t magnitude(int32_t count)
{
    return count < 0 ? -count : count;
}

inline bool inside(int32_t index, int32_t count)
{
    return index >= 0 && index < count;
}

}  // namespace gshell
