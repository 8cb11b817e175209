#pragma once

// The Navigator object (the methods of a Navigator node value), through which a script reads the view
// and projection matrices and feeds motion values into the navigation controller as a device would; and
// the collaboration node's method createUniqueId.

#include <cstdint>

#include "base/GAtom.h"
#include "base/GString.h"

class GvNavigator;
class VsExprList;
class VsValue;
struct VsContext;

namespace Poco {
class UUID;
}

// Runs the Navigator method of that name; any other name is reported and gives undefined.
void callNavigatorMethod(VsValue& out, GvNavigator& navigator, GAtom name, const VsExprList& arguments,
                         VsContext& context);

// createUniqueId gives a new globally unique id as an SFString; every other name gives undefined.
void callCollaborationMethod(VsValue& out, GAtom name, VsContext& context);

// The id of the GUID: its first 8 bytes (the time fields, little-endian) and its last 8 bytes each as 11
// base-62 digits, least significant first.
GString vsUniqueIdText(const Poco::UUID& uuid);
