#pragma once

// The plain records of the engine-neutral physics layer: a material, the description of a scene and the
// shapes of a compound body, with their defaults.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "base/Matrix.h"

class CPhysicMaterial {
public:
    virtual ~CPhysicMaterial() = default;
    float dynamicFriction = 0.5f;
    float staticFriction = 0.5f;
    float restitution = 0.3f;
};

class CPhysicContextDesc {
public:
    virtual ~CPhysicContextDesc() = default;
    Point3<float> gravity{0.0f, -9.81f, 0.0f};
    bool collision = true;
    int32_t iterations = 8;
    float timeStep = 1.0f / 60.0f;
    int32_t updateMode = 0;
    float angularDamping = 0.05f;
    float linearDamping = 0.0f;
    float cfm = 0.00005f;
    float erp = 0.85f;
    CPhysicMaterial material;
};

// One shape of a compound body: its kind, its pose relative to the body and a mass used when above 0.
class CShapeDesc {
public:
    static constexpr int32_t kBox = 0, kSphere = 1, kConvex = 2;

    virtual ~CShapeDesc() = default;
    int32_t kind;
    Matrix localMatrix;
    float mass = 0.0f;

protected:
    explicit CShapeDesc(int32_t shapeKind) : kind(shapeKind) {}
};

class CBoxShapeDesc : public CShapeDesc {
public:
    CBoxShapeDesc() : CShapeDesc(kBox) {}
    Point3<float> size{1.0f, 1.0f, 1.0f};  // full edge lengths
};

class CSphereShapeDesc : public CShapeDesc {
public:
    CSphereShapeDesc() : CShapeDesc(kSphere) {}
    float radius = 1.0f;
};

class CConvexShapeDesc : public CShapeDesc {
public:
    CConvexShapeDesc() : CShapeDesc(kConvex) {}
    uint32_t pointCount() const { return static_cast<uint32_t>(points.size()); }
    std::vector<Point3<float>> points;
};
