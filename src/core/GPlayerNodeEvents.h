#pragma once

// Reading events of the loaded world's named nodes by name, as the page's node command does. Runs under the
// browser's lock, which the caller holds. Writing goes through GPlayer::sendEventByName.

#include "base/GString.h"

class GPlayer;

// The text form of the field or event "field" of the node DEF'd as "node" at the world's top level; false
// without a world, such a node or such a field.
bool getNodeEventOutText(GPlayer& player, const wchar_t* node, const wchar_t* field, GString& text);

