#pragma once

// The FloorShadow node: a soft shadow of its emitters on a floor quad below them. Its first render builds
// the shadow-map arrangement of a ShadowGroup in mode "shadowMap" with blur: a composite texture with a
// top-down viewpoint as the map, a downward DirectionalLight, the appearance that draws the emitters white
// into the map, the appearance that lays the map on the floor in the shadow colour, and the floor quad.

#include <cstdint>

#include "nodes/lighting/GvShadowGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GvFloorShadow : public GvShadowGroup {
    RT_DECLARE_TYPE(GvFloorShadow);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kEmptyEmitters = -1;

    GvFloorShadow();
    ~GvFloorShadow() override;

    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFBool enabled;
    GvSFColor shadowColor;
    GvSFFloat shadowTransparency;
    GvSFFloat shadowOffset;

private:
    // The map, light, appearances and floor quad around the emitters' box; false for an empty box.
    bool buildArrangement();
};
