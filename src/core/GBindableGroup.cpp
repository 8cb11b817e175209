#include "core/GBindableGroup.h"

void GBindableGroup::useFields(GvSFNode* bound, GvMFNode* stack)
{
    bound_ = bound != nullptr ? bound : &ownBound_;
    stack_ = stack != nullptr ? stack : &ownStack_;
}
