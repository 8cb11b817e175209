#include "vrml/GvConnection.h"

RT_DEFINE_TYPE(GvConnectionBase, RTRoot)

int32_t GvConnectionBase::match(void*)
{
    return 0;
}

int32_t GvConnectionBase::fire(GvField*)
{
    return 0;
}
