#pragma once

// The base of the key sensors: the device handler offers each key release, key press and typed character
// to every key sensor of the world in turn, and the first that answers true consumes it.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "traversal/GvSceneInfoNode.h"

class GvKeyDeviceSensorNode : public GvSensor, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvKeyDeviceSensorNode);
    GV_DECLARE_FIELD_TABLE();

    // Key codes of the modifiers, Backspace and Enter.
    static constexpr int32_t kBackspace = 8;
    static constexpr int32_t kEnter = 13;
    static constexpr int32_t kShift = 16;
    static constexpr int32_t kControl = 17;
    static constexpr int32_t kAlt = 18;

    // The code the key-released operation receives; the code unchanged here.
    virtual int32_t mapKeyCode(int32_t code);
    // Each answers true when the event was consumed; here nothing happens and false.
    virtual bool keyReleased(int32_t code);
    virtual bool keyPressed(int32_t code);
    virtual bool characterTyped(int32_t character);

    Kind sceneInfoKind() const override { return Kind::kKeySensor; }

protected:
    GvKeyDeviceSensorNode();

    // Sends field with its current value (an event even when nothing changed).
    static void send(GvField& field);
    static void sendBool(GvSFBool& field, bool value);
    // Sets a value without any event.
    template <class Set>
    static void storeQuietly(GvField& field, Set set)
    {
        const bool propagates = field.hasFlag(GvField::kPropagate);
        field.clearFlag(GvField::kPropagate);
        set();
        if (propagates)
            field.setFlag(GvField::kPropagate);
        field.clearChanged();
    }
};
