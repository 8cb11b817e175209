#include "nodes/navigation/GvCamera.h"

#include <cmath>

#include "io/GReporter.h"
#include "traversal/GCamera.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNavigationServices.h"

RT_DEFINE_TYPE(GvCamera, GvBindableNode)
GV_DEFINE_FIELD_TABLE(GvCamera)

namespace {

constexpr float kFallbackRadius = 0.1f;

}  // namespace

GvCamera::GvCamera()
{
    orientation.setValue(0.0f, 0.0f, 1.0f, 0.0f);
    orientation.setDefault(true);
    bindTime.setValue(-1.0);
    bindTime.setDefault(true);
    markOutputOnly(bindTime);
    for (GvSFBool* flag : {&gravity, &groundDetect, &collide}) {
        flag->setValue(true);
        flag->setDefault(true);
    }
    duration.setValue(5.0);
    duration.setDefault(true);
    upVector.setValue(0.0f, 1.0f, 0.0f);
    upVector.setDefault(true);

    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addSetBind(table);
    table.addField(L"orientation", orientation, GvFieldEntry::kExposedField);
    table.addField(L"position", position, GvFieldEntry::kExposedField);
    table.addField(L"description", description, GvFieldEntry::kExposedField);
    table.addField(L"bindTime", bindTime, GvFieldEntry::kEventOut);
    table.addField(L"isBound", isBound, GvFieldEntry::kEventOut);
    table.addField(L"straighten", straighten, GvFieldEntry::kEventIn);
    table.addField(L"xyz", xyz, GvFieldEntry::kExposedField);
    table.addField(L"ypr", ypr, GvFieldEntry::kExposedField);
    table.addField(L"yp", yp, GvFieldEntry::kExposedField);
    table.addField(L"examineCenter", examineCenter, GvFieldEntry::kExposedField);
    table.addField(L"examineRadius", examineRadius, GvFieldEntry::kExposedField);
    table.addField(L"gravity", gravity, GvFieldEntry::kExposedField);
    table.addField(L"groundDetect", groundDetect, GvFieldEntry::kExposedField);
    table.addField(L"collide", collide, GvFieldEntry::kExposedField);
    table.addField(L"moveTo", moveTo, GvFieldEntry::kExposedField);
    table.addField(L"orientTo", orientTo, GvFieldEntry::kExposedField);
    table.addField(L"duration", duration, GvFieldEntry::kExposedField);
    table.addField(L"offset", offset, GvFieldEntry::kExposedField);
    table.addField(L"upVector", upVector, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

void GvCamera::onSetBind(GvField* value)
{
    requestBind(value);
}

int32_t GvCamera::doRender(GTraversal&)
{
    return -1;
}

GvNavigationServices* GvCamera::navigationServices() const
{
    GvBrowserServices* browser = getBrowser();
    return browser != nullptr ? browser->getNavigationServices() : nullptr;
}

void GvCamera::applyExamineCenter(GvNavigationServices& navigation)
{
    const Point3<float>& point = examineCenter.getValue();
    if (point.x == 0.0f && point.y == 0.0f && point.z == 0.0f)
        navigation.pickRotationCenter();
    else
        navigation.setRotationCenter(point);
    const GCamera* camera = navigation.getControllerCamera();
    if (camera == nullptr)
        return;
    const float radius = (camera->eye - navigation.getRotationCenter()).length();
    if (!std::isfinite(radius))
        return;
    settingRadius_ = true;
    examineRadius.setValue(radius);
    settingRadius_ = false;
}

int32_t GvCamera::applyExamineRadius(GvNavigationServices& navigation)
{
    const float radius = examineRadius.getValue();
    if (!(radius > 0.0f)) {
        settingRadius_ = true;
        examineRadius.setValue(kFallbackRadius);
        settingRadius_ = false;
        if (GvBrowserServices* browser = getBrowser())
            reportError(browser->getReporter(), L"Camera: examineRadius must be >0!");
        return 0;
    }
    GCamera* camera = navigation.getControllerCamera();
    if (camera == nullptr)
        return 1;
    const Point3<float> center = navigation.getRotationCenter();
    Point3<float> away = camera->eye - center;
    const float distance = away.length();
    if (!(distance > 0.0f) || !std::isfinite(distance) || !std::isfinite(radius))
        return 1;
    // Eye and target move together along the line from the centre to the eye.
    const Point3<float> shift = away * (radius / distance - 1.0f);
    camera->eye += shift;
    camera->target += shift;
    camera->invalidate();
    return 1;
}

int32_t GvCamera::applyChange(GvNavigationServices& navigation, GvField* field)
{
    if (field == &orientation) {
        navigation.setOrientation(orientation.getValue());
    } else if (field == &position) {
        GCamera* camera = navigation.getControllerCamera();
        if (camera == nullptr)
            return -1;
        const Point3<float> shift = position.getValue() - camera->eye;
        camera->eye += shift;
        camera->target += shift;
        camera->invalidate();
    } else if (field == &straighten) {
        if (straighten.getValue() == 0)
            return -1;
        navigation.straighten();
    } else if (field == &xyz) {
        const Point3<float>& v = xyz.getValue();
        navigation.setMoveInput(v.x, v.y, -v.z, inputSlot);
    } else if (field == &ypr) {
        const Point3<float>& v = ypr.getValue();
        navigation.setRotateInput(v.x, v.y, v.z, inputSlot);
    } else if (field == &yp) {
        const Point3<float>& v = yp.getValue();
        navigation.setOrbitInput(v.x, v.y, inputSlot);
    } else if (field == &examineCenter) {
        applyExamineCenter(navigation);
    } else if (field == &examineRadius) {
        if (settingRadius_)
            return -1;
        if (applyExamineRadius(navigation) == 0)
            return 0;
    } else if (field == &gravity) {
        navigation.setGravity(gravity.getValue() != 0);
    } else if (field == &groundDetect) {
        navigation.setGroundDetection(groundDetect.getValue() != 0);
    } else if (field == &collide) {
        navigation.setCollision(collide.getValue() != 0);
    } else if (field == &moveTo) {
        navigation.animateMoveTo(moveTo.getValue(), duration.getValue());
    } else if (field == &orientTo) {
        navigation.animateOrientTo(orientTo.getValue(), duration.getValue());
    } else if (field == &offset) {
        navigation.setThirdPersonView(offset.getValue());
    } else if (field == &upVector) {
        navigation.setGravityDirection(-upVector.getValue());
    } else {
        return -1;
    }
    return 1;
}

int32_t GvCamera::fieldChanged(GvField* field)
{
    GvNavigationServices* navigation = navigationServices();
    if (navigation == nullptr || isBound.getValue() == 0)
        return GvBindableNode::fieldChanged(field);
    const int32_t handled = applyChange(*navigation, field);
    if (handled == 0)
        return 0;
    if (handled > 0)
        setRedraw();
    return GvBindableNode::fieldChanged(field);
}

int32_t GvCamera::applyToNavigation()
{
    GvNavigationServices* navigation = navigationServices();
    if (navigation == nullptr)
        return 0;
    navigation->setCollision(collide.getValue() != 0);
    navigation->setGravity(gravity.getValue() != 0);
    navigation->setGroundDetection(groundDetect.getValue() != 0);
    inputSlot = 0;
    const Point3<float>& move = xyz.getValue();
    navigation->setMoveInput(move.x, move.y, -move.z, inputSlot);
    const Point3<float>& turn = ypr.getValue();
    navigation->setRotateInput(turn.x, turn.y, turn.z, inputSlot);
    const Point3<float>& orbit = yp.getValue();
    navigation->setOrbitInput(orbit.x, orbit.y, inputSlot);
    applyExamineCenter(*navigation);
    navigation->setThirdPersonView(offset.getValue());
    navigation->setGravityDirection(-upVector.getValue());
    return 1;
}
