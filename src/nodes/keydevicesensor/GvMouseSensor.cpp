#include "nodes/keydevicesensor/GvMouseSensor.h"

RT_DEFINE_TYPE(GvMouseSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvMouseSensor)

GvMouseSensor::GvMouseSensor()
{
    clearFlag(kGrouping);
    for (GvField* output : {static_cast<GvField*>(&lButton), static_cast<GvField*>(&mButton),
                            static_cast<GvField*>(&rButton), static_cast<GvField*>(&mouseWheel),
                            static_cast<GvField*>(&position), static_cast<GvField*>(&client),
                            static_cast<GvField*>(&positionDelta), static_cast<GvField*>(&leftWindow),
                            static_cast<GvField*>(&focus)})
        markOutput(*output);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"eventsProcessed", eventsProcessed, kExposed);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"centerMousePos", centerMousePos, kExposed);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"lButton", lButton, kOut);
    table.addField(L"mButton", mButton, kOut);
    table.addField(L"rButton", rButton, kOut);
    table.addField(L"mouseWheel", mouseWheel, kOut);
    table.addField(L"position", position, kOut);
    table.addField(L"client", client, kOut);
    table.addField(L"positionDelta", positionDelta, kOut);
    table.addField(L"leftWindow", leftWindow, kOut);
    table.addField(L"focus", focus, kOut);
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kClassFlag8;
}

namespace {

void clearQuietly(GvSFBool& field)
{
    const bool propagates = field.hasFlag(GvField::kPropagate);
    field.clearFlag(GvField::kPropagate);
    field.setValue(false);
    if (propagates)
        field.setFlag(GvField::kPropagate);
    field.clearChanged();
}

// Sends a button output: an event on every press and release.
void sendButton(GvSFBool& field, bool down)
{
    if ((field.getValue() != 0) == down) {
        field.setDefault(false);
        field.touch();
    } else {
        field.setValue(down);
    }
}

}  // namespace

bool GvMouseSensor::onButtons(int32_t buttons, bool down, const Point2d<float>& at, const Point2d<float>& window)
{
    if (enabled.getValue() == 0)
        return false;
    clearQuietly(eventsProcessed);
    if ((buttons & kLeftButton) != 0)
        sendButton(lButton, down);
    if ((buttons & kRightButton) != 0)
        sendButton(rButton, down);
    if ((buttons & kMiddleButton) != 0)
        sendButton(mButton, down);
    // A release may come without a position (x 0): the last one stands.
    if (down || at.x != 0.0f) {
        position.setValue(at);
        client.setValue(window);
    }
    setChanged();
    return eventsProcessed.getValue() != 0;
}

bool GvMouseSensor::onButtonDown(int32_t buttons, const Point2d<float>& at, const Point2d<float>& window)
{
    return onButtons(buttons, true, at, window);
}

bool GvMouseSensor::onButtonUp(int32_t buttons, const Point2d<float>& at, const Point2d<float>& window)
{
    return onButtons(buttons, false, at, window);
}

bool GvMouseSensor::onMove(const Point2d<float>& at, const Point2d<float>& window)
{
    if (enabled.getValue() == 0)
        return false;
    if (ignoreNextMove_) {
        ignoreNextMove_ = false;
        return false;
    }
    clearQuietly(eventsProcessed);
    if (centerMousePos.getValue() != 0) {
        positionDelta.setValue(at);
    } else {
        const Point2d<float>& last = position.getValue();
        positionDelta.setValue(Point2d<float>{at.x - last.x, at.y - last.y});
    }
    position.setValue(at);
    client.setValue(window);
    setChanged();
    return eventsProcessed.getValue() != 0;
}

bool GvMouseSensor::onWheel(float delta)
{
    if (enabled.getValue() == 0)
        return false;
    clearQuietly(eventsProcessed);
    mouseWheel.setValue(delta);
    setChanged();
    return eventsProcessed.getValue() != 0;
}

int32_t GvMouseSensor::fieldChanged(GvField*)
{
    return 0;
}
