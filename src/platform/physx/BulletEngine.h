#pragma once

// The engine library's own classes over Bullet: the SDK object, its scenes, materials, actors, shapes and
// cooked meshes. Only the library includes this header; the browser sees the classes of NxPhysics.h.

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "platform/physx/EngineMemory.h"
#include "platform/physx/NxPhysics.h"

namespace bulletengine {

btTransform toBullet(const NxMat34& pose);
NxMat34 fromBullet(const btTransform& transform);
inline btVector3 toBullet(const NxVec3& v) { return {v.x, v.y, v.z}; }
inline NxVec3 fromBullet(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// Cooked data opens with a tag and closes with its complement, so a stream read back short is refused.
constexpr uint32_t kConvexTag = 0x31585643;    // "CVX1"
constexpr uint32_t kTriangleTag = 0x31495254;  // "TRI1"
// The most points or triangles one cooked mesh may hold.
constexpr uint32_t kMaxCookedCount = uint32_t{1} << 26;

class ConvexMesh final : public NxConvexMesh {
public:
    explicit ConvexMesh(Memory memory) : points(Allocator<float>(memory)) {}
    uint32_t getNbVertices() const override { return static_cast<uint32_t>(points.size() / 3); }
    Vector<float> points;
};

class TriangleMesh final : public NxTriangleMesh {
public:
    explicit TriangleMesh(Memory memory) : points(Allocator<float>(memory)), indices(Allocator<uint32_t>(memory)) {}
    uint32_t getNbVertices() const override { return static_cast<uint32_t>(points.size() / 3); }
    uint32_t getNbTriangles() const override { return static_cast<uint32_t>(indices.size() / 3); }
    const uint32_t* getTriangles() const override { return indices.data(); }
    Vector<float> points;
    Vector<uint32_t> indices;
};

class Material final : public NxMaterial {
public:
    explicit Material(const NxMaterialDesc& desc) : desc_(desc) {}
    void setRestitution(float value) override { desc_.restitution = value; }
    void setStaticFriction(float value) override { desc_.staticFriction = value; }
    void setDynamicFriction(float value) override { desc_.dynamicFriction = value; }
    float getRestitution() const override { return desc_.restitution; }
    float getStaticFriction() const override { return desc_.staticFriction; }
    float getDynamicFriction() const override { return desc_.dynamicFriction; }

private:
    NxMaterialDesc desc_;
};

class Scene;
class Actor;

class Shape final : public NxPlaneShape {
public:
    Shape(Actor& owner, const NxShapeDesc& desc, Owned<btCollisionShape> shape, const NxVec3& dimensions,
          const NxTriangleMesh* mesh);

    NxShapeType getType() const override { return type_; }
    NxMat34 getLocalPose() const override { return localPose_; }
    float getMass() const override { return mass_; }
    void setMaterial(uint16_t index) override;
    uint16_t getMaterial() const override { return material_; }
    NxVec3 getDimensions() const override { return dimensions_; }
    NxPlaneShape* isPlane() override { return type_ == NX_SHAPE_PLANE ? this : nullptr; }
    const NxTriangleMesh* getTriangleMesh() const override { return mesh_; }
    void setPlane(const NxVec3& normal, float d) override;
    void getPlane(NxVec3& normal, float& d) const override;

    btCollisionShape& collisionShape() { return *shape_; }

private:
    Actor& owner_;
    NxShapeType type_;
    NxMat34 localPose_;
    float mass_;
    uint16_t material_ = 0;
    NxVec3 dimensions_;
    const NxTriangleMesh* mesh_;
    Owned<btCollisionShape> shape_;
};

// A lone plane is given in world coordinates and keeps its place: poses move every other actor.
class Actor final : public NxActor {
public:
    // Null when a shape description cannot be made into a shape.
    static Owned<Actor> create(Scene& scene, const NxActorDesc& desc);
    explicit Actor(Scene& scene);
    ~Actor();

    NxShape* const* getShapes() const override { return shapeList_.data(); }
    uint32_t getNbShapes() const override { return static_cast<uint32_t>(shapeList_.size()); }
    bool isDynamic() const override { return dynamic_; }
    void setGlobalPosition(const NxVec3& position) override;
    void setGlobalOrientation(const NxMat33& orientation) override;
    void setGlobalOrientationQuat(const NxQuat& orientation) override;
    void setGlobalPose(const NxMat34& pose) override;
    NxVec3 getGlobalPosition() const override;
    NxQuat getGlobalOrientationQuat() const override;
    NxMat34 getGlobalPose() const override;
    void setLinearVelocity(const NxVec3& velocity) override;
    void setAngularVelocity(const NxVec3& velocity) override;
    NxVec3 getLinearVelocity() const override;
    NxVec3 getAngularVelocity() const override;
    void addForce(const NxVec3& force, int mode, bool wakeUp) override;
    void addTorque(const NxVec3& torque, int mode, bool wakeUp) override;
    void addLocalForce(const NxVec3& force, int mode, bool wakeUp) override;
    void addLocalTorque(const NxVec3& torque, int mode, bool wakeUp) override;
    void addForceAtPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) override;
    void addForceAtLocalPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) override;
    void addLocalForceAtPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) override;
    void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) override;
    void raiseBodyFlag(uint32_t flag) override;
    void moveGlobalPosition(const NxVec3& position) override;
    void setLinearDamping(float value) override;
    float getLinearDamping() const override;
    void setAngularDamping(float value) override;
    float getAngularDamping() const override;
    void setMass(float value) override;
    float getMass() const override { return mass_; }
    void setCMassOffsetLocalPosition(const NxVec3& offset) override;
    bool updateMassFromShapes(float density, float totalMass) override;
    void wakeUp(float wakeCounter) override;
    void putToSleep() override;
    bool isSleeping() const override;

    // The first shape's material became index.
    void materialChanged(uint16_t index);
    // A plane shape's plane changed: the body takes the new collision shape.
    void replaceShape(btCollisionShape& shape);
    // The body has left the world, or the world is going with it: it is not taken out again.
    void leaveWorld() { inWorld_ = false; }
    bool isInWorld() const { return inWorld_; }
    btRigidBody* rigidBody() const { return body_.get(); }

private:
    void applyForceAt(const btVector3& force, const btVector3& worldPoint, int mode);
    void applyTorque(const btVector3& torque, int mode);
    // Mass and inertia of the body from mass_; a dynamic body never has mass 0.
    void applyMass();

    Scene& scene_;
    bool dynamic_ = false;
    bool inWorld_ = false;
    float mass_ = 0.0f;
    Vector<Owned<Shape>> shapes_;
    Vector<NxShape*> shapeList_;
    Owned<btCompoundShape> compound_;
    Owned<btDefaultMotionState> motion_;
    Owned<btRigidBody> body_;
};

class Scene final : public NxScene {
public:
    Scene(NxPhysicsSDK& sdk, Memory memory, const NxSceneDesc& desc);
    ~Scene();

    NxPhysicsSDK& getPhysicsSDK() override { return sdk_; }
    NxMaterial* getMaterialFromIndex(uint16_t index) override;
    NxMaterial* createMaterial(const NxMaterialDesc& desc) override;
    uint16_t getHighestMaterialIndex() const override { return static_cast<uint16_t>(materials_.size() - 1); }
    void setGravity(const NxVec3& gravity) override;
    NxVec3 getGravity() const override { return gravity_; }
    void setTiming(float maxTimestep, uint32_t maxIter, int method) override;
    void getTiming(float& maxTimestep, uint32_t& maxIter, int& method) const override;
    void simulate(float elapsedTime) override;
    void flushStream() override {}
    bool fetchResults(uint32_t, bool, uint32_t* errorState) override;
    NxActor* createActor(const NxActorDesc& desc) override;
    void releaseActor(NxActor& actor) override;
    uint32_t getNbActors() const override { return static_cast<uint32_t>(actors_.size()); }

    btDiscreteDynamicsWorld& world() { return *world_; }
    float parameter(int number) const { return sdk_.getParameter(number); }
    Memory memory() const { return memory_; }

private:
    // Takes the released actors' bodies out of the world. One body's removal walks every pair of the world,
    // so many leave together: every pair is dropped and the staying bodies find theirs again.
    void removeLeaving();
    // Drops every overlapping pair with its contacts, each in constant time.
    void dropAllPairs();

    NxPhysicsSDK& sdk_;
    Memory memory_;
    NxVec3 gravity_;
    float maxTimestep_;
    uint32_t maxIter_;
    int method_ = 0;
    // Time handed to simulate and not yet stepped.
    float pending_ = 0.0f;
    Owned<btDefaultCollisionConfiguration> configuration_;
    Owned<btCollisionDispatcher> dispatcher_;
    Owned<btDbvtBroadphase> broadphase_;
    Owned<btSequentialImpulseConstraintSolver> solver_;
    Owned<btDiscreteDynamicsWorld> world_;
    Vector<Owned<Material>> materials_;
    Vector<Owned<Actor>> actors_;
    // Released since the last step; their bodies are still in the world.
    Vector<Owned<Actor>> leaving_;
};

class PhysicsSDK final : public NxPhysicsSDK {
public:
    // Everything the SDK makes, itself included, lives in the allocator's blocks.
    static PhysicsSDK* create(NxUserAllocator& allocator);
    explicit PhysicsSDK(Memory memory);
    void setParameter(int parameter, float value) override;
    float getParameter(int parameter) const override;
    int getHWVersion() const override { return 0; }
    NxScene* createScene(const NxSceneDesc& desc) override;
    void releaseScene(NxScene& scene) override;
    NxConvexMesh* createConvexMesh(const NxStream& stream) override;
    NxTriangleMesh* createTriangleMesh(const NxStream& stream) override;
    void release() override;
    Memory memory() const { return memory_; }

private:
    ~PhysicsSDK() = default;

    Memory memory_;
    float parameters_[NX_PARAMS_NUM_VALUES] = {};
    Vector<Owned<Scene>> scenes_;
    Vector<Owned<ConvexMesh>> convexMeshes_;
    Vector<Owned<TriangleMesh>> triangleMeshes_;
};

}  // namespace bulletengine
