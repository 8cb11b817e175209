/*
 * Turns button, move and wheel input into field events. The input methods clear eventsProcessed,
 * send their outputs and then read it back, so whatever reacts to the outputs can mark the input
 * consumed by setting it. Moves work in two modes chosen by centerMousePos: free movement reports
 * the difference from the last position, while centring takes the reported position itself as the
 * movement and puts the pointer back. onMove and fieldChanged share ignoreNextMove_, which keeps
 * the sensor from reporting its own placing of the pointer.
 */
#include "nodes/keydevicesensor/GvMouseSensor.h"

#include "vrml/GvBrowserServices.h"
#include "vrml/GvPointerServices.h"

RT_DEFINE_TYPE(GvMouseSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvMouseSensor)

GvMouseSensor::GvMouseSensor()
{
    clearFlag(kGrouping);
    // The casts give the list one element type, which a braced list of different field classes
    // would lack.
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
    // The flag belongs to the table shared by all instances, so it is set only on the pass that
    // registers the fields.
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kClassFlag8;
}

namespace {

// Sets the field to false without sending an event: propagation is off during the store and comes
// back only if it was on before. Clearing the changed mark last removes the trace that setValue
// may leave.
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
    // A value that already matches goes out through touch(): a second press with no release
    // between finds true and true, and still sends an event.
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
    // The flags are tested one by one, so a value of 0x3 sends lButton and then rButton.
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

// Null when the node has no browser, so callers test the result before use.
GvPointerServices* GvMouseSensor::pointerServices() const
{
    GvBrowserServices* browser = getBrowser();
    return browser != nullptr ? browser->getPointerServices() : nullptr;
}

// Whole-number division rounds down: a view 801 by 600 has its centre at 400, 300. When the size
// is unknown, x and y are left as they were.
bool GvMouseSensor::viewCentre(GvPointerServices& pointer, int32_t& x, int32_t& y)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!pointer.viewSize(width, height))
        return false;
    x = width / 2;
    y = height / 2;
    return true;
}

bool GvMouseSensor::onMove(const Point2d<float>& at, const Point2d<float>& window)
{
    if (enabled.getValue() == 0)
        return false;
    // Drops exactly one move, the one caused by placing the pointer. No output changes, and the
    // next move counts again.
    if (ignoreNextMove_) {
        ignoreNextMove_ = false;
        return false;
    }
    clearQuietly(eventsProcessed);
    GvPointerServices* pointer = pointerServices();
    const bool centring = centerMousePos.getValue() != 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    const bool hasCentre = centring && pointer != nullptr && viewCentre(*pointer, centreX, centreY);
    Point2d<float> delta = at;
    if (centring) {
        // The pointer back at the centre is no move of the user's.
        if (hasCentre && window.x == static_cast<float>(centreX) && window.y == static_cast<float>(centreY))
            return true;
    } else {
        // The delta has to be taken before position is overwritten below: from 2, 1 to 5, 1 it is
        // 3, 0.
        const Point2d<float>& last = position.getValue();
        delta = {at.x - last.x, at.y - last.y};
    }
    positionDelta.setValue(delta);
    position.setValue(at);
    client.setValue(window);
    if (!centring) {
        // The cursor shows again unless something else forces it.
        if (pointer != nullptr)
            pointer->setForcedCursor(pointer->isCursorForced());
    } else if ((delta.x != 0.0f || delta.y != 0.0f) && hasCentre && pointer->setPointerPosition(centreX, centreY)) {
        ignoreNextMove_ = pointer->placingReportsMove();
    }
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

int32_t GvMouseSensor::fieldChanged(GvField* field)
{
    if (field != &centerMousePos)
        return 0;
    GvPointerServices* pointer = pointerServices();
    if (pointer == nullptr)
        return 0;
    // Switching centring off only releases the cursor; the position outputs keep their last
    // values.
    if (centerMousePos.getValue() == 0) {
        pointer->setForcedCursor(false);
        return 0;
    }
    pointer->setForcedCursor(true);
    int32_t x = 0;
    int32_t y = 0;
    if (!viewCentre(*pointer, x, y) || !pointer->setPointerPosition(x, y))
        return 0;
    // While centring, position counts from the view's centre, so a pointer placed there has
    // position and delta zero, while client holds the centre in window pixels.
    client.setValue(Point2d<float>{static_cast<float>(x), static_cast<float>(y)});
    positionDelta.setValue(Point2d<float>{0.0f, 0.0f});
    position.setValue(Point2d<float>{0.0f, 0.0f});
    ignoreNextMove_ = pointer->placingReportsMove();
    return 0;
}
