#pragma once

// The physics scene over the engine library: it creates the engine's scene, keeps the cooking interface
// for meshes (from its own load of the library), steps the scene and applies gravity, timing and
// materials. Its bodies are made in CNxPhysicContextBodies.cpp.

#include "physics/CPhysicContext.h"
#include "platform/physx/NxPhysics.h"
#include "platform/loader/DynamicLibrary.h"

class CNxPhysicEntity;

class CNxPhysicContext final : public CPhysicContext {
public:
    // status is E_FAIL when the library, its cooking or the scene is missing.
    CNxPhysicContext(const CPhysicContextDesc& desc, NxPhysicsSDK* sdk, const char* libraryName);
    ~CNxPhysicContext() override;

    void releaseScene() override;
    // Steps the scene and returns once the step is complete.
    void simulate(float step) override;
    // The actor leaves the scene, then the entity its list.
    void removeEntity(CPhysicEntity* entity) override;
    CPhysicEntity* createPlane(float nx, float ny, float nz, float distance) override;
    CPhysicEntity* createStaticBox(float sx, float sy, float sz, const Matrix& pose) override;
    CPhysicEntity* createStaticSphere(float radius, const Matrix& pose) override;
    CPhysicEntity* createStaticCompound(const ShapeList& shapes, const Matrix& pose) override;
    CPhysicEntity* createStaticConvex(const Vec* points, uint32_t count, const Matrix& pose) override;
    CPhysicEntity* createStaticTriangleMesh(const Vec* points, uint32_t count, const uint32_t* triangles,
                                            uint32_t triangleCount, const Matrix& pose) override;
    CPhysicEntity* createBox(float mass, float sx, float sy, float sz, const Matrix& pose) override;
    CPhysicEntity* createSphere(float mass, float radius, const Matrix& pose) override;
    CPhysicEntity* createCompound(const ShapeList& shapes, float mass, const Matrix& pose) override;
    CPhysicEntity* createConvex(const Vec* points, uint32_t count, float mass, const Matrix& pose) override;
    void setGravity(float x, float y, float z) override;
    void setTiming(float step, int32_t iterations) override;
    // The entity's first shape gets a new scene material with the three values.
    void applyMaterial(CPhysicEntity* entity, float dynamicFriction, float staticFriction,
                       float restitution) override;

    NxScene* scene() const { return scene_; }
    float lastStep() const { return lastStep_; }

private:
    // A new entity for actor (possibly null) of the kind, appended to its list.
    CPhysicEntity* addEntity(NxActor* actor, int32_t kind, bool isStatic);
    // The actor of one shape, static without a body.
    NxActor* createSingle(const NxShapeDesc& shape, const NxBodyDesc* body, const Matrix* pose);
    // Cooks the points into a convex mesh of the engine; null when cooking fails (and strict) or the engine
    // refuses the mesh.
    NxConvexMesh* cookConvex(const Vec* points, uint32_t count, bool strict);
    CPhysicEntity* createConvexBody(const Vec* points, uint32_t count, const NxBodyDesc* body, const Matrix& pose);
    CPhysicEntity* createCompoundBody(const ShapeList& shapes, const NxBodyDesc* body, const Matrix& pose);

    NxScene* scene_ = nullptr;
    float lastStep_ = 0.0f;
    DynamicLibrary library_;
    NxGetPhysicsSDKAllocatorFunction getAllocator_ = nullptr;
    NxGetCookingLibFunction getCooking_ = nullptr;
    NxCookingInterface* cooking_ = nullptr;
    NxPhysicsSDK* sdk_;
};
