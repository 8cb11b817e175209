#pragma once

// One body of the physics scene. Poses are 4x4 matrices in the row-vector convention of Matrix (rows 0 to
// 2 the body's axes, row 3 its position). Every operation does nothing without an engine handle; getters
// then give zero, the identity pose, or leave their output alone. The three-float forms of the vector
// operations behave as the vector forms.

#include <cstdint>

#include "base/GPoint.h"
#include "base/Matrix.h"

class GPhysicsBodyOwner;

class CPhysicEntity {
public:
    static constexpr int32_t kBox = 1, kSphere = 2, kConvex = 4, kPlane = 5, kCompound = 6, kTriangleMesh = 7;

    using Vec = Point3<float>;

    virtual ~CPhysicEntity() = default;

    virtual void setPosition(const Vec& position) = 0;
    void setPosition(float x, float y, float z) { setPosition(Vec{x, y, z}); }
    virtual void setOrientation(const Matrix& orientation) = 0;
    virtual void setOrientationQuat(float x, float y, float z, float w) = 0;
    virtual void setPose(const Matrix& pose) = 0;
    virtual void setPlane(const Vec& normal, float distance) = 0;
    virtual Vec getPosition() const = 0;
    void getPosition(float& x, float& y, float& z) const { split(getPosition(), x, y, z); }
    // Writes x, y, z, w; leaves them as they were without an engine handle.
    virtual void getOrientationQuat(float quaternion[4]) const = 0;
    virtual Matrix getPose() const = 0;
    virtual void setLinearVelocity(const Vec& velocity) = 0;
    void setLinearVelocity(float x, float y, float z) { setLinearVelocity(Vec{x, y, z}); }
    virtual void setAngularVelocity(const Vec& velocity) = 0;
    void setAngularVelocity(float x, float y, float z) { setAngularVelocity(Vec{x, y, z}); }
    virtual Vec getLinearVelocity() const = 0;
    void getLinearVelocity(float& x, float& y, float& z) const { split(getLinearVelocity(), x, y, z); }
    virtual Vec getAngularVelocity() const = 0;
    void getAngularVelocity(float& x, float& y, float& z) const { split(getAngularVelocity(), x, y, z); }
    // Forces in world or body coordinates, at the centre of mass or at a point in either; mode 0 acts over
    // the next step.
    virtual void addForce(const Vec& force, int32_t mode) = 0;
    void addForce(float x, float y, float z, int32_t mode) { addForce(Vec{x, y, z}, mode); }
    virtual void addTorque(const Vec& torque, int32_t mode) = 0;
    void addTorque(float x, float y, float z, int32_t mode) { addTorque(Vec{x, y, z}, mode); }
    virtual void addLocalForce(const Vec& force, int32_t mode) = 0;
    void addLocalForce(float x, float y, float z, int32_t mode) { addLocalForce(Vec{x, y, z}, mode); }
    virtual void addLocalTorque(const Vec& torque, int32_t mode) = 0;
    void addLocalTorque(float x, float y, float z, int32_t mode) { addLocalTorque(Vec{x, y, z}, mode); }
    virtual void addForceAtPos(const Vec& force, const Vec& point, int32_t mode) = 0;
    void addForceAtPos(float fx, float fy, float fz, float px, float py, float pz, int32_t mode)
    {
        addForceAtPos(Vec{fx, fy, fz}, Vec{px, py, pz}, mode);
    }
    virtual void addForceAtLocalPos(const Vec& force, const Vec& point, int32_t mode) = 0;
    void addForceAtLocalPos(float fx, float fy, float fz, float px, float py, float pz, int32_t mode)
    {
        addForceAtLocalPos(Vec{fx, fy, fz}, Vec{px, py, pz}, mode);
    }
    virtual void addLocalForceAtPos(const Vec& force, const Vec& point, int32_t mode) = 0;
    void addLocalForceAtPos(float fx, float fy, float fz, float px, float py, float pz, int32_t mode)
    {
        addLocalForceAtPos(Vec{fx, fy, fz}, Vec{px, py, pz}, mode);
    }
    virtual void addLocalForceAtLocalPos(const Vec& force, const Vec& point, int32_t mode) = 0;
    void addLocalForceAtLocalPos(float fx, float fy, float fz, float px, float py, float pz, int32_t mode)
    {
        addLocalForceAtLocalPos(Vec{fx, fy, fz}, Vec{px, py, pz}, mode);
    }
    virtual void moveToPosition(const Vec& position) = 0;
    virtual void setLinearDamping(float value) = 0;
    virtual float getLinearDamping() const = 0;
    virtual void setAngularDamping(float value) = 0;
    virtual float getAngularDamping() const = 0;
    virtual void setMass(float value) = 0;
    virtual float getMass() const = 0;
    virtual void setMassOffset(const Vec& offset) = 0;
    virtual void updateMassFromShapes(float density, float totalMass) = 0;
    virtual void wakeUp() = 0;
    virtual void putToSleep() = 0;

    int32_t kind = 0;
    uint8_t isStatic = 0;
    uint8_t awake = 1;
    // The node whose body this is (not owned).
    GPhysicsBodyOwner* node = nullptr;
    // The engine's actor; null when the engine refused it.
    void* engineHandle = nullptr;

private:
    static void split(const Vec& v, float& x, float& y, float& z)
    {
        x = v.x;
        y = v.y;
        z = v.z;
    }
};
