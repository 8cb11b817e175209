// The browser's field hook, named event input and the texts of option replies.

#include <memory>

#include "core/GPlayer.h"
#include "core/GReplyText.h"
#include "io/GReporter.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvFiniteValues.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"

namespace {

// Room of the reply texts, terminator included.
constexpr int32_t kReplyUnits = 60;
constexpr int32_t kDoubleReplyUnits = 90;

}  // namespace

int32_t GPlayer::fieldChanged(GvField* field)
{
    // Fields the browser sets itself while it runs frames: a new value there needs no new frame. The two
    // render outputs are among them, else every rendered frame would ask for the next.
    const GvField* const kept[] = {&browserName,
                                   &browserVersion,
                                   &worldUrl,
                                   &viewpointPosition,
                                   &viewpointOrientation,
                                   &viewpointFieldOfView,
                                   &viewMatrix,
                                   &projectionMatrix,
                                   &viewProjectionMatrix,
                                   &lastViewMatrix,
                                   &lastProjectionMatrix,
                                   &lastViewProjectionMatrix,
                                   &lastFrameElapsed,
                                   &viewpointPositionThirdPerson,
                                   &viewpointOrientationThirdPerson,
                                   &geoViewpointPositionGDC,
                                   &geoViewpointPositionGCC,
                                   &speedFactor,
                                   &isAnimatingCamera,
                                   &isMoving,
                                   &isColliding,
                                   &isFlying,
                                   &groundContact,
                                   &timeChanged,
                                   &currentMemoryUsage,
                                   &beginFrame,
                                   &beginPath,
                                   &endFrame,
                                   &onLoad,
                                   &onUnload,
                                   &onResourcesLoaded,
                                   &boundViewpoint,
                                   &boundNavigationInfo,
                                   &boundFog,
                                   &boundBackground,
                                   &navigationMode,
                                   &renderSize,
                                   &windowAspect,
                                   &windowSize,
                                   &isRendering,
                                   &renderCounter};
    for (const GvField* own : kept) {
        if (field == own)
            return 0;
    }
    setRedraw();
    return GvNode::fieldChanged(field);
}

void GPlayer::drawnFieldChanged()
{
    if (!frameRenderer().isDrawing())
        setRedraw();
}

bool GPlayer::sendEventByName(const wchar_t* node, const wchar_t* field, const wchar_t* value)
{
    GvScene* world = getScene();
    if (world == nullptr || node == nullptr || field == nullptr || value == nullptr ||
        world->getNameSpace() == nullptr)
        return false;
    // Looked up without interning: names from outside must not grow the session's name table.
    GvNode* target = world->getNameSpace()->findNodeByText(node);
    const GvFieldTable* table = target != nullptr ? target->getFieldTable() : nullptr;
    if (table == nullptr)
        return false;
    const int32_t index = table->findEventIn(field, false);
    const GvFieldEntry* entry = table->getEntry(index);
    if (entry == nullptr)
        return false;
    // The text is parsed into a value of the input's type first, so a text that is no such value leaves the
    // node untouched; the value then arrives as a routed event would.
    const std::unique_ptr<GvField> event(GvFieldTable::newField(*entry));
    if (event == nullptr || !event->fromText(value))
        return false;
    if (!gvFieldIsFinite(*event)) {
        reportError(getReporter(), L"setNodeEventIn: %s.%s refuses a value that is not a finite number", node, field);
        return false;
    }
    const GvNodeHandle keep(target);
    return ::sendEventIn(event.get(), target, index);
}

bool boolText(GString& out, bool value)
{
    out = value ? L"TRUE" : L"FALSE";
    return value;
}

bool floatText(GString& out, float value)
{
    out.formatMax(kReplyUnits - 1, L"%g", static_cast<double>(value));
    return true;
}

bool intText(GString& out, int32_t value)
{
    out.formatMax(kReplyUnits - 1, L"%d", value);
    return true;
}

bool doubleText(GString& out, double value)
{
    out.formatMax(kDoubleReplyUnits - 1, L"%.16lg", value);
    return true;
}
