#include "physics/CNxPhysicEntity.h"

NxMat34 nxPose(const Matrix& pose)
{
    NxMat34 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.M.m[r][c] = pose.m[c][r];
    out.t = {pose.m[3][0], pose.m[3][1], pose.m[3][2]};
    return out;
}

Matrix systemPose(const NxMat34& pose)
{
    Matrix out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = pose.M.m[c][r];
        out.m[r][3] = 0.0f;
    }
    out.m[3][0] = pose.t.x;
    out.m[3][1] = pose.t.y;
    out.m[3][2] = pose.t.z;
    out.m[3][3] = 1.0f;
    out.kind = 63;
    return out;
}

void CNxPhysicEntity::setPosition(const Vec& position)
{
    if (NxActor* a = actor())
        a->setGlobalPosition(nxVec(position));
}

void CNxPhysicEntity::setOrientation(const Matrix& orientation)
{
    if (NxActor* a = actor())
        a->setGlobalOrientation(nxPose(orientation).M);
}

void CNxPhysicEntity::setOrientationQuat(float x, float y, float z, float w)
{
    if (NxActor* a = actor())
        a->setGlobalOrientationQuat(NxQuat{x, y, z, w});
}

void CNxPhysicEntity::setPose(const Matrix& pose)
{
    if (NxActor* a = actor())
        a->setGlobalPose(nxPose(pose));
}

void CNxPhysicEntity::setPlane(const Vec& normal, float distance)
{
    NxActor* a = actor();
    if (a == nullptr || a->getNbShapes() == 0)
        return;
    if (NxPlaneShape* plane = a->getShapes()[0]->isPlane())
        plane->setPlane(nxVec(normal), distance);
}

CPhysicEntity::Vec CNxPhysicEntity::getPosition() const
{
    NxActor* a = actor();
    return a != nullptr ? systemVec(a->getGlobalPosition()) : Vec{0.0f, 0.0f, 0.0f};
}

void CNxPhysicEntity::getOrientationQuat(float quaternion[4]) const
{
    NxActor* a = actor();
    if (a == nullptr)
        return;
    const NxQuat q = a->getGlobalOrientationQuat();
    quaternion[0] = q.x;
    quaternion[1] = q.y;
    quaternion[2] = q.z;
    quaternion[3] = q.w;
}

Matrix CNxPhysicEntity::getPose() const
{
    NxActor* a = actor();
    return a != nullptr ? systemPose(a->getGlobalPose()) : Matrix();
}

void CNxPhysicEntity::setLinearVelocity(const Vec& velocity)
{
    if (NxActor* a = actor())
        a->setLinearVelocity(nxVec(velocity));
}

void CNxPhysicEntity::setAngularVelocity(const Vec& velocity)
{
    if (NxActor* a = actor())
        a->setAngularVelocity(nxVec(velocity));
}

CPhysicEntity::Vec CNxPhysicEntity::getLinearVelocity() const
{
    NxActor* a = actor();
    return a != nullptr ? systemVec(a->getLinearVelocity()) : Vec{0.0f, 0.0f, 0.0f};
}

CPhysicEntity::Vec CNxPhysicEntity::getAngularVelocity() const
{
    NxActor* a = actor();
    return a != nullptr ? systemVec(a->getAngularVelocity()) : Vec{0.0f, 0.0f, 0.0f};
}

void CNxPhysicEntity::addForce(const Vec& force, int32_t mode)
{
    if (NxActor* a = actor())
        a->addForce(nxVec(force), mode, true);
}

void CNxPhysicEntity::addTorque(const Vec& torque, int32_t mode)
{
    if (NxActor* a = actor())
        a->addTorque(nxVec(torque), mode, true);
}

void CNxPhysicEntity::addLocalForce(const Vec& force, int32_t mode)
{
    if (NxActor* a = actor())
        a->addLocalForce(nxVec(force), mode, true);
}

void CNxPhysicEntity::addLocalTorque(const Vec& torque, int32_t mode)
{
    if (NxActor* a = actor())
        a->addLocalTorque(nxVec(torque), mode, true);
}

void CNxPhysicEntity::addForceAtPos(const Vec& force, const Vec& point, int32_t mode)
{
    if (NxActor* a = actor())
        a->addForceAtPos(nxVec(force), nxVec(point), mode, true);
}

void CNxPhysicEntity::addForceAtLocalPos(const Vec& force, const Vec& point, int32_t mode)
{
    if (NxActor* a = actor())
        a->addForceAtLocalPos(nxVec(force), nxVec(point), mode, true);
}

void CNxPhysicEntity::addLocalForceAtPos(const Vec& force, const Vec& point, int32_t mode)
{
    if (NxActor* a = actor())
        a->addLocalForceAtPos(nxVec(force), nxVec(point), mode, true);
}

void CNxPhysicEntity::addLocalForceAtLocalPos(const Vec& force, const Vec& point, int32_t mode)
{
    if (NxActor* a = actor())
        a->addLocalForceAtLocalPos(nxVec(force), nxVec(point), mode, true);
}

void CNxPhysicEntity::moveToPosition(const Vec& position)
{
    if (NxActor* a = actor()) {
        a->raiseBodyFlag(NX_BF_KINEMATIC);
        a->moveGlobalPosition(nxVec(position));
    }
}

void CNxPhysicEntity::setLinearDamping(float value)
{
    if (NxActor* a = actor())
        a->setLinearDamping(value);
}

float CNxPhysicEntity::getLinearDamping() const
{
    NxActor* a = actor();
    return a != nullptr ? a->getLinearDamping() : 0.0f;
}

void CNxPhysicEntity::setAngularDamping(float value)
{
    if (NxActor* a = actor())
        a->setAngularDamping(value);
}

float CNxPhysicEntity::getAngularDamping() const
{
    NxActor* a = actor();
    return a != nullptr ? a->getAngularDamping() : 0.0f;
}

void CNxPhysicEntity::setMass(float value)
{
    if (NxActor* a = actor())
        a->setMass(value);
}

float CNxPhysicEntity::getMass() const
{
    NxActor* a = actor();
    return a != nullptr ? a->getMass() : 0.0f;
}

void CNxPhysicEntity::setMassOffset(const Vec& offset)
{
    if (NxActor* a = actor())
        a->setCMassOffsetLocalPosition(nxVec(offset));
}

void CNxPhysicEntity::updateMassFromShapes(float density, float totalMass)
{
    if (NxActor* a = actor())
        a->updateMassFromShapes(density, totalMass);
}

void CNxPhysicEntity::wakeUp()
{
    awake = 1;
    if (NxActor* a = actor())
        a->wakeUp(0.4f);
}

void CNxPhysicEntity::putToSleep()
{
    awake = 0;
    if (NxActor* a = actor())
        a->putToSleep();
}
