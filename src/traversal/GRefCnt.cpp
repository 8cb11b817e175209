#include "traversal/GRefCnt.h"

bool refIsValidObject(const GRefCnt* object)
{
    return object != nullptr && object->isValid();
}

void refReleaseObject(GRefCnt* object)
{
    if (object == nullptr || object->refCount <= 0)
        return;
    if (--object->refCount == 0)
        object->onLastRelease();
}
