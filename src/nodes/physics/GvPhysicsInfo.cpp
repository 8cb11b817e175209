/*
 * Passes a node's simulation settings to the browser's physics manager. The constructor sets
 * defaults and registers the fields; the first generic traversal copies all thirteen settings at
 * once, while a field change copies just its own value. Both routes go through copyField, which
 * only stores a value in the manager or its scene description, so its callers follow it with the
 * calls that hand the value on. With no browser or no physics manager, nothing is copied.
 */
#include "nodes/physics/GvPhysicsInfo.h"

#include "physics/GPlayerPhysics.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvPhysicsInfo, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvPhysicsInfo)

GvPhysicsInfo::GvPhysicsInfo()
{
    skinWidth.setValue(0.1f);
    bounceThreshold.setValue(-2.0f);
    sleepLinVel.setValue(0.1f);
    sleepAngVel.setValue(0.1f);
    gravity.setValue(0.0f, -9.81f, 0.0f);
    collision.setValue(true);
    iterations.setValue(8);
    timeStep.setValue(1.0f / 60.0f);
    angularDamping.setValue(0.05f);
    cfm.setValue(0.00005f);
    erp.setValue(0.85f);
    // Thirteen settings carry field codes 0 to 12, but collision and updateMode are plain fields
    // without event codes, so the two event columns run only from 0 to 10. The numbers drift apart
    // after each of those two: iterations is field 6 but event 5, angularDamping field 9 but event
    // 7. Adding or removing a setting means changing these counts and the codes that follow it.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 13, 11, 11, 0);
    constexpr int32_t E = GvFieldEntry::kExposedField;
    constexpr int32_t F = GvFieldEntry::kField;
    const int32_t none = -1;
    table.addFieldWithCodes(L"skinWidth", skinWidth, E, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"bounceThreshold", bounceThreshold, E, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"sleepLinVel", sleepLinVel, E, 0, 2, 2, 2, none);
    table.addFieldWithCodes(L"sleepAngVel", sleepAngVel, E, 0, 3, 3, 3, none);
    table.addFieldWithCodes(L"gravity", gravity, E, 0, 4, 4, 4, none);
    table.addFieldWithCodes(L"collision", collision, F, 0, 5, none, none, none);
    table.addFieldWithCodes(L"iterations", iterations, E, 0, 6, 5, 5, none);
    table.addFieldWithCodes(L"timeStep", timeStep, E, 0, 7, 6, 6, none);
    table.addFieldWithCodes(L"updateMode", updateMode, F, 0, 8, none, none, none);
    table.addFieldWithCodes(L"angularDamping", angularDamping, E, 0, 9, 7, 7, none);
    table.addFieldWithCodes(L"linearDamping", linearDamping, E, 0, 10, 8, 8, none);
    table.addFieldWithCodes(L"cfm", cfm, E, 0, 11, 9, 9, none);
    table.addFieldWithCodes(L"erp", erp, E, 0, 12, 10, 10, none);
    table.addFieldWithCodes(L"metadata", metadata, E, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
}

int32_t GvPhysicsInfo::doGeneric(GTraversal& traversal)
{
    if (!applied_)
        applyAll();
    return GvChildNode::doGeneric(traversal);
}

// Finds the setting by the field's address, not its name, so the pointer must be to this node's
// own member. Any other field, such as metadata, leaves the manager untouched and gives false.
bool GvPhysicsInfo::copyField(GPlayerPhysics& physics, const GvField* field) const
{
    CPhysicContextDesc& desc = physics.sceneDesc;
    if (field == &bounceThreshold)
        physics.bounceThreshold = bounceThreshold.getValue();
    else if (field == &skinWidth)
        physics.skinWidth = skinWidth.getValue();
    else if (field == &sleepLinVel)
        physics.sleepLinearVelocity = sleepLinVel.getValue();
    else if (field == &sleepAngVel)
        physics.sleepAngularVelocity = sleepAngVel.getValue();
    else if (field == &erp)
        desc.erp = erp.getValue();
    else if (field == &cfm)
        desc.cfm = cfm.getValue();
    else if (field == &collision)
        desc.collision = collision.getValue() != 0;
    else if (field == &angularDamping)
        desc.angularDamping = angularDamping.getValue();
    else if (field == &linearDamping)
        desc.linearDamping = linearDamping.getValue();
    else if (field == &timeStep)
        desc.timeStep = timeStep.getValue();
    else if (field == &iterations)
        desc.iterations = iterations.getValue();
    else if (field == &updateMode)
        desc.updateMode = updateMode.getValue();
    else if (field == &gravity)
        desc.gravity = gravity.getValue();
    else
        return false;
    return true;
}

void GvPhysicsInfo::applyAll()
{
    applied_ = true;
    GvBrowserServices* browser = getBrowser();
    GPlayerPhysics* physics = browser != nullptr ? browser->getPhysicManager() : nullptr;
    if (physics == nullptr)
        return;
    // The casts give the list one element type; the fields' own classes differ, so the loop could
    // not deduce one without them.
    for (const GvField* field : {static_cast<const GvField*>(&bounceThreshold), static_cast<const GvField*>(&skinWidth),
                                 static_cast<const GvField*>(&sleepLinVel), static_cast<const GvField*>(&sleepAngVel),
                                 static_cast<const GvField*>(&erp), static_cast<const GvField*>(&cfm),
                                 static_cast<const GvField*>(&collision), static_cast<const GvField*>(&angularDamping),
                                 static_cast<const GvField*>(&linearDamping), static_cast<const GvField*>(&timeStep),
                                 static_cast<const GvField*>(&iterations), static_cast<const GvField*>(&updateMode),
                                 static_cast<const GvField*>(&gravity)})
        copyField(*physics, field);
    physics->applySettings();
    // Without a context, timing and gravity stay only in the scene description filled by the loop
    // above.
    if (physics->context() != nullptr) {
        physics->context()->setTiming(timeStep.getValue(), iterations.getValue());
        const Point3<float>& g = gravity.getValue();
        physics->context()->setGravity(g.x, g.y, g.z);
    }
}

int32_t GvPhysicsInfo::fieldChanged(GvField* field)
{
    GvBrowserServices* browser = getBrowser();
    GPlayerPhysics* physics = browser != nullptr ? browser->getPhysicManager() : nullptr;
    if (physics == nullptr)
        return 0;
    copyField(*physics, field);
    // Seven settings are handed on at once, by three different calls. The other six (collision,
    // updateMode, erp, cfm and the two dampings) go no further here than the scene description.
    if (field == &skinWidth || field == &bounceThreshold || field == &sleepLinVel || field == &sleepAngVel)
        physics->applySettings();
    else if (field == &iterations || field == &timeStep)
        physics->applyTiming();
    else if (field == &gravity)
        physics->applyGravity();
    return 1;
}
