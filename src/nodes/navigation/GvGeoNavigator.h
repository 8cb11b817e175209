#pragma once

// The GeoNavigator node: an empty node of its own class that the browser makes on request; scripts tell it
// apart from the Navigator by its class.

#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"

class GvGeoNavigator : public GvNode {
    RT_DECLARE_TYPE(GvGeoNavigator);
    GV_DECLARE_FIELD_TABLE();

    GvGeoNavigator();
};
