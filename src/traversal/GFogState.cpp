#include "traversal/GFogState.h"

void GFogState::init()
{
    on = false;
    rangeBased = false;
    useClearColor = false;
    mode = 1;
    start = 0.0f;
    end = 1.0f;
    density = 1.0f;
    color = {0.0f, 0.0f, 0.0f, 1.0f};
}
