#pragma once

// The base of every sensor node: "enabled", "isActive" and the one way a sensor changes its activity.
// Sensors file themselves with the scene information or the browser when a traversal first reaches them.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"

class GTraversal;
class PointerHashMap;

class GvSensor : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvSensor);
    GV_DECLARE_FIELD_TABLE();

    GvSensor();

    // Sends "isActive" when the value differs from the current one; nothing otherwise.
    void setActive(bool active);

    // Scene-info hook: files the sensor into the scene information's list of its kind. 0.
    int32_t doSceneInfo(GTraversal& traversal) override;
    // Default hook: hands an unregistered sensor to the browser. 1.
    int32_t doGeneric(GTraversal& traversal) override;
    // Every sensor counts as dynamic.
    bool checkDynamic(PointerHashMap& visited) override;
    bool framesFollowFields() const override { return false; }

    int32_t addToSceneInfo(GTraversal& traversal);
    int32_t registerWithBrowser(GTraversal& traversal);

    GvSFBool enabled;
    GvSFBool isActive;

protected:
    // The field flags every sensor gives its outputs: 0x10 set, 0x08 (streamed) cleared.
    static void markOutput(GvField& field);
    // Whether the traversal asks nodes to register and has a browser, and this node is not yet registered.
    bool mayRegister(const GTraversal& traversal) const;
};
