#pragma once

// A body of the engine: each operation calls the actor's, and does nothing without an actor.

#include "physics/CPhysicEntity.h"
#include "platform/physx/NxPhysics.h"

// A pose of the system (row vectors) as the engine's (column vectors) and back.
NxMat34 nxPose(const Matrix& pose);
Matrix systemPose(const NxMat34& pose);
inline NxVec3 nxVec(const Point3<float>& v) { return {v.x, v.y, v.z}; }
inline Point3<float> systemVec(const NxVec3& v) { return {v.x, v.y, v.z}; }

class CNxPhysicEntity final : public CPhysicEntity {
public:
    explicit CNxPhysicEntity(NxActor* actor) { engineHandle = actor; }

    NxActor* actor() const { return static_cast<NxActor*>(engineHandle); }

    // The three-float forms of the base.
    using CPhysicEntity::addForce, CPhysicEntity::addForceAtLocalPos, CPhysicEntity::addForceAtPos,
        CPhysicEntity::addLocalForce, CPhysicEntity::addLocalForceAtLocalPos, CPhysicEntity::addLocalForceAtPos,
        CPhysicEntity::addLocalTorque, CPhysicEntity::addTorque, CPhysicEntity::getAngularVelocity,
        CPhysicEntity::getLinearVelocity, CPhysicEntity::getPosition, CPhysicEntity::setAngularVelocity,
        CPhysicEntity::setLinearVelocity, CPhysicEntity::setPosition;

    void setPosition(const Vec& position) override;
    void setOrientation(const Matrix& orientation) override;
    void setOrientationQuat(float x, float y, float z, float w) override;
    void setPose(const Matrix& pose) override;
    void setPlane(const Vec& normal, float distance) override;
    Vec getPosition() const override;
    void getOrientationQuat(float quaternion[4]) const override;
    Matrix getPose() const override;
    void setLinearVelocity(const Vec& velocity) override;
    void setAngularVelocity(const Vec& velocity) override;
    Vec getLinearVelocity() const override;
    Vec getAngularVelocity() const override;
    void addForce(const Vec& force, int32_t mode) override;
    void addTorque(const Vec& torque, int32_t mode) override;
    void addLocalForce(const Vec& force, int32_t mode) override;
    void addLocalTorque(const Vec& torque, int32_t mode) override;
    void addForceAtPos(const Vec& force, const Vec& point, int32_t mode) override;
    void addForceAtLocalPos(const Vec& force, const Vec& point, int32_t mode) override;
    void addLocalForceAtPos(const Vec& force, const Vec& point, int32_t mode) override;
    void addLocalForceAtLocalPos(const Vec& force, const Vec& point, int32_t mode) override;
    void moveToPosition(const Vec& position) override;
    void setLinearDamping(float value) override;
    float getLinearDamping() const override;
    void setAngularDamping(float value) override;
    float getAngularDamping() const override;
    void setMass(float value) override;
    float getMass() const override;
    void setMassOffset(const Vec& offset) override;
    void updateMassFromShapes(float density, float totalMass) override;
    void wakeUp() override;
    void putToSleep() override;
};
