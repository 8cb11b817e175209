#pragma once

// The Navigator node: a handle on one motion input slot of the browser's navigation controller, into which
// a script feeds motion as a device would. While "enabled" it holds a slot; disabling it gives the slot
// back. Only a Navigator read from a file reaches the controller: one the browser makes is never read and
// so never holds a slot. The slot also goes back when the node is destroyed or its world is released.

#include <cstdint>

#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvBoolEnumFields.h"

class GvNavigationServices;

class GvNavigator : public GvNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvNavigator);
    GV_DECLARE_FIELD_TABLE();

    GvNavigator();
    ~GvNavigator() override;

    // Reading done: with a browser the node takes its navigation controller and applies "enabled".
    void afterRead() override;
    // Only "enabled" is handled (1): a slot is taken or given back; other fields answer 0.
    int32_t fieldChanged(GvField* field) override;

    Kind sceneInfoKind() const override { return Kind::kReleasedWithWorld; }
    // Gives the slot back and lets go of the controller, which goes with the world's browser.
    void worldReleased() override;

    // The slot held, -1 for none; the controller, null until the node was read with a browser.
    int32_t motionSlot() const { return slot_; }
    GvNavigationServices* controller() const { return controller_; }

    GvSFBool enabled;

private:
    void applyEnabled();
    void releaseSlot();

    int32_t slot_ = -1;
    GvNavigationServices* controller_ = nullptr;  // the browser's, not owned
};
