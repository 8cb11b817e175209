#pragma once

// Reading and writing events of the loaded world's named nodes by name, as the page's node commands do.
// Both run under the browser's lock, which the caller holds.

#include "base/GString.h"

class GPlayer;

// The text form of the field or event "field" of the node DEF'd as "node" at the world's top level; false
// without a world, such a node or such a field.
bool getNodeEventOutText(GPlayer& player, const wchar_t* node, const wchar_t* field, GString& text);

// Sets the eventIn (or exposed field) "event" of the node DEF'd as "node" from its text form, so that its
// routes fire; false without a world, such a node or event, or when the text is not a value of its type.
bool sendEventByName(GPlayer& player, const wchar_t* node, const wchar_t* event, const wchar_t* value);
