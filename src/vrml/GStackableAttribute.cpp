#include "vrml/GStackableAttribute.h"

#include "base/GCriticalSection.h"

RT_DEFINE_ABSTRACT_TYPE(GStackableAttribute, RTRoot)

namespace {

// Two engines may register a kind for the first time at once; the kind must still get one index.
GCriticalSection g_stackIndexLock;
int32_t g_lastStackIndex = 0;

}  // namespace

void GStackableAttribute::apply(GTraversal&) {}

void GStackableAttribute::release(GStackableAttribute*& freeList)
{
    next = freeList;
    previous = nullptr;
    freeList = this;
}

int32_t assignStackIndex(GStackableAttribute& element)
{
    GCriticalSectionLock hold(g_stackIndexLock);
    int32_t index = element.getStackIndex();
    if (index == 0) {
        index = ++g_lastStackIndex;
        element.setStackIndex(index);
    }
    return index;
}
