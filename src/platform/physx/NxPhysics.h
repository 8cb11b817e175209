#pragma once

// The rigid-body engine's interface as the engine library exports it: plain abstract classes and records,
// shared by the library (platform/physx/*.cpp, built apart as its own shared library) and the browser's
// physics layer, which opens the library at run time and reaches it only through the three entry points
// below. Poses are 3x3 rotations for column vectors plus a translation.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kNxSdkVersion = 0x2070000;

struct NxVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct NxQuat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

// Element (r, c) of a rotation for column vectors: v' = M v.
struct NxMat33 {
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};

struct NxMat34 {
    NxMat33 M;
    NxVec3 t;
};

// The engine's memory, its messages and the byte streams cooked meshes travel in.
class NxUserAllocator {
public:
    virtual void* mallocDebug(size_t size, const char* fileName, int line, const char* className, int type) = 0;
    virtual void* mallocDebug(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size, int type) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void checkIntegrity() = 0;
    virtual ~NxUserAllocator() = default;
};

class NxUserOutputStream {
public:
    virtual void reportError(int code, const char* message, const char* file, int line) = 0;
    // 0: the engine goes on.
    virtual int reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
    virtual ~NxUserOutputStream() = default;
};

class NxStream {
public:
    virtual ~NxStream() = default;
    virtual uint8_t readByte() const = 0;
    virtual uint16_t readWord() const = 0;
    virtual uint32_t readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, uint32_t size) const = 0;
    virtual NxStream& storeByte(uint8_t value) = 0;
    virtual NxStream& storeWord(uint16_t value) = 0;
    virtual NxStream& storeDword(uint32_t value) = 0;
    virtual NxStream& storeFloat(float value) = 0;
    virtual NxStream& storeDouble(double value) = 0;
    virtual NxStream& storeBuffer(const void* buffer, uint32_t size) = 0;
};

struct NxPhysicsSDKDesc {
    uint32_t hwPageSize = 65536;
    uint32_t hwMaxPages = 256;
    uint32_t hwConvexMax = 2048;
    uint32_t flags = 0;
};

// Engine-wide parameters by number.
enum NxParameter : int {
    NX_SKIN_WIDTH = 1,
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,
    NX_BOUNCE_THRESHOLD = 4,
    NX_VISUALIZATION_SCALE = 9,
    NX_VISUALIZE_ACTOR_AXES = 37,
    NX_VISUALIZE_COLLISION_SHAPES = 39,
    NX_PARAMS_NUM_VALUES = 64,
};

enum NxShapeType : int { NX_SHAPE_PLANE = 0, NX_SHAPE_SPHERE = 1, NX_SHAPE_BOX = 2, NX_SHAPE_CONVEX = 3,
                         NX_SHAPE_MESH = 4 };

constexpr uint32_t NX_BF_KINEMATIC = 0x80;
constexpr uint32_t NX_COMPUTE_CONVEX = 4;
constexpr uint32_t NX_RIGID_BODY_FINISHED = 1;

class NxConvexMesh {
public:
    virtual uint32_t getNbVertices() const = 0;

protected:
    ~NxConvexMesh() = default;
};

class NxTriangleMesh {
public:
    virtual uint32_t getNbVertices() const = 0;
    virtual uint32_t getNbTriangles() const = 0;
    // Three vertex indices per triangle.
    virtual const uint32_t* getTriangles() const = 0;

protected:
    ~NxTriangleMesh() = default;
};

struct NxMaterialDesc {
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
};

class NxMaterial {
public:
    virtual void setRestitution(float value) = 0;
    virtual void setStaticFriction(float value) = 0;
    virtual void setDynamicFriction(float value) = 0;
    virtual float getRestitution() const = 0;
    virtual float getStaticFriction() const = 0;
    virtual float getDynamicFriction() const = 0;

protected:
    ~NxMaterial() = default;
};

// Shape descriptions: the kind, the pose relative to the actor and a mass used when above 0.
struct NxShapeDesc {
    NxShapeType type;
    NxMat34 localPose;
    float mass = 0.0f;

protected:
    explicit NxShapeDesc(NxShapeType kind) : type(kind) {}
};

struct NxBoxShapeDesc : NxShapeDesc {
    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
    NxVec3 dimensions;  // half extents
};

struct NxSphereShapeDesc : NxShapeDesc {
    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
    float radius = 1.0f;
};

struct NxPlaneShapeDesc : NxShapeDesc {
    NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE) {}
    NxVec3 normal{0.0f, 1.0f, 0.0f};
    float d = 0.0f;
};

struct NxConvexShapeDesc : NxShapeDesc {
    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
    NxConvexMesh* meshData = nullptr;
};

struct NxTriangleMeshShapeDesc : NxShapeDesc {
    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
    NxTriangleMesh* meshData = nullptr;
    uint32_t meshFlags = 0;
    uint32_t meshPagingMode = 0;
};

struct NxBodyDesc {
    float mass = 0.0f;
    float angularDamping = 0.05f;
    float linearDamping = 0.0f;
};

// The shapes of an actor; a body makes it dynamic.
struct NxActorDesc {
    const NxShapeDesc* const* shapes = nullptr;
    uint32_t shapeCount = 0;
    const NxBodyDesc* body = nullptr;
    NxMat34 globalPose;
};

class NxPlaneShape;

class NxShape {
public:
    virtual NxShapeType getType() const = 0;
    virtual NxMat34 getLocalPose() const = 0;
    virtual float getMass() const = 0;
    virtual void setMaterial(uint16_t index) = 0;
    virtual uint16_t getMaterial() const = 0;
    // Half extents of a box, the radius of a sphere (in x); zero for other kinds.
    virtual NxVec3 getDimensions() const = 0;
    virtual NxPlaneShape* isPlane() = 0;
    // The mesh of a triangle-mesh shape; null for other kinds.
    virtual const NxTriangleMesh* getTriangleMesh() const = 0;

protected:
    ~NxShape() = default;
};

class NxPlaneShape : public NxShape {
public:
    virtual void setPlane(const NxVec3& normal, float d) = 0;
    virtual void getPlane(NxVec3& normal, float& d) const = 0;

protected:
    ~NxPlaneShape() = default;
};

class NxActor {
public:
    virtual NxShape* const* getShapes() const = 0;
    virtual uint32_t getNbShapes() const = 0;
    virtual bool isDynamic() const = 0;
    virtual void setGlobalPosition(const NxVec3& position) = 0;
    virtual void setGlobalOrientation(const NxMat33& orientation) = 0;
    virtual void setGlobalOrientationQuat(const NxQuat& orientation) = 0;
    virtual void setGlobalPose(const NxMat34& pose) = 0;
    virtual NxVec3 getGlobalPosition() const = 0;
    virtual NxQuat getGlobalOrientationQuat() const = 0;
    virtual NxMat34 getGlobalPose() const = 0;
    virtual void setLinearVelocity(const NxVec3& velocity) = 0;
    virtual void setAngularVelocity(const NxVec3& velocity) = 0;
    virtual NxVec3 getLinearVelocity() const = 0;
    virtual NxVec3 getAngularVelocity() const = 0;
    virtual void addForce(const NxVec3& force, int mode, bool wakeUp) = 0;
    virtual void addTorque(const NxVec3& torque, int mode, bool wakeUp) = 0;
    virtual void addLocalForce(const NxVec3& force, int mode, bool wakeUp) = 0;
    virtual void addLocalTorque(const NxVec3& torque, int mode, bool wakeUp) = 0;
    virtual void addForceAtPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) = 0;
    virtual void addForceAtLocalPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) = 0;
    virtual void addLocalForceAtPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) = 0;
    virtual void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& position, int mode, bool wakeUp) = 0;
    virtual void raiseBodyFlag(uint32_t flag) = 0;
    virtual void moveGlobalPosition(const NxVec3& position) = 0;
    virtual void setLinearDamping(float value) = 0;
    virtual float getLinearDamping() const = 0;
    virtual void setAngularDamping(float value) = 0;
    virtual float getAngularDamping() const = 0;
    virtual void setMass(float value) = 0;
    virtual float getMass() const = 0;
    virtual void setCMassOffsetLocalPosition(const NxVec3& offset) = 0;
    virtual bool updateMassFromShapes(float density, float totalMass) = 0;
    virtual void wakeUp(float wakeCounter) = 0;
    virtual void putToSleep() = 0;
    virtual bool isSleeping() const = 0;

protected:
    ~NxActor() = default;
};

struct NxSceneDesc {
    NxVec3 gravity;
    float maxTimestep = 1.0f / 60.0f;
    uint32_t maxIter = 8;
    int simType = 0;
};

class NxPhysicsSDK;

class NxScene {
public:
    virtual NxPhysicsSDK& getPhysicsSDK() = 0;
    virtual NxMaterial* getMaterialFromIndex(uint16_t index) = 0;
    virtual NxMaterial* createMaterial(const NxMaterialDesc& desc) = 0;
    virtual uint16_t getHighestMaterialIndex() const = 0;
    virtual void setGravity(const NxVec3& gravity) = 0;
    virtual NxVec3 getGravity() const = 0;
    virtual void setTiming(float maxTimestep, uint32_t maxIter, int method) = 0;
    virtual void getTiming(float& maxTimestep, uint32_t& maxIter, int& method) const = 0;
    virtual void simulate(float elapsedTime) = 0;
    virtual void flushStream() = 0;
    virtual bool fetchResults(uint32_t status, bool block, uint32_t* errorState) = 0;
    virtual NxActor* createActor(const NxActorDesc& desc) = 0;
    virtual void releaseActor(NxActor& actor) = 0;
    virtual uint32_t getNbActors() const = 0;

protected:
    ~NxScene() = default;
};

class NxPhysicsSDK {
public:
    virtual void setParameter(int parameter, float value) = 0;
    virtual float getParameter(int parameter) const = 0;
    // Non-zero with hardware acceleration; this engine has none.
    virtual int getHWVersion() const = 0;
    virtual NxScene* createScene(const NxSceneDesc& desc) = 0;
    virtual void releaseScene(NxScene& scene) = 0;
    virtual NxConvexMesh* createConvexMesh(const NxStream& stream) = 0;
    virtual NxTriangleMesh* createTriangleMesh(const NxStream& stream) = 0;
    virtual void release() = 0;

protected:
    ~NxPhysicsSDK() = default;
};

struct NxConvexMeshDesc {
    uint32_t numVertices = 0;
    uint32_t pointStrideBytes = 12;
    const void* points = nullptr;
    uint32_t flags = 0;
};

struct NxTriangleMeshDesc {
    uint32_t numVertices = 0;
    uint32_t numTriangles = 0;
    uint32_t pointStrideBytes = 12;
    uint32_t triangleStrideBytes = 12;
    const void* points = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;
    uint32_t heightFieldVerticalAxis = 0xff;
    float convexEdgeThreshold = 0.001f;
};

class NxCookingInterface {
public:
    virtual bool NxInitCooking(NxUserAllocator* allocator, NxUserOutputStream* outputStream) = 0;
    virtual void NxCloseCooking() = 0;
    virtual bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) = 0;
    virtual bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) = 0;

protected:
    ~NxCookingInterface() = default;
};

// The library's entry points, looked up by name.
using NxCreatePhysicsSDKFunction = NxPhysicsSDK* (*)(uint32_t version, NxUserAllocator* allocator,
                                                     NxUserOutputStream* outputStream,
                                                     const NxPhysicsSDKDesc& desc, int* errorCode);
using NxGetPhysicsSDKAllocatorFunction = NxUserAllocator* (*)();
using NxGetCookingLibFunction = NxCookingInterface* (*)(uint32_t version);
