/*
 * Registers the handler type and empties the pick path on destruction.
 */
#include "navigation/GPathHandler.h"

RT_DEFINE_TYPE(GPathHandler, GEventHandler)

GPathHandler::~GPathHandler()
{
    path.clear();
}
