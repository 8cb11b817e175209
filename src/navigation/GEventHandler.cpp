/*
 * Gives up one holder's reference to a handler, deleting it with the last.
 */
#include "navigation/GEventHandler.h"

RT_DEFINE_TYPE(GEventHandler, RTRoot)

void GEventHandler::release(GEventHandler*& handler)
{
    if (handler == nullptr)
        return;
    if (--handler->refCount < 1)
        delete handler;
    handler = nullptr;
}
