#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/physx/BulletEngine.h"

namespace bulletengine {

btTransform toBullet(const NxMat34& pose)
{
    const auto& m = pose.M.m;
    const btMatrix3x3 basis(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
    return btTransform(basis, toBullet(pose.t));
}

NxMat34 fromBullet(const btTransform& transform)
{
    NxMat34 pose;
    const btMatrix3x3& basis = transform.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.M.m[r][c] = basis[r][c];
    pose.t = fromBullet(transform.getOrigin());
    return pose;
}

Scene::Scene(NxPhysicsSDK& sdk, Memory memory, const NxSceneDesc& desc)
    : sdk_(sdk), memory_(memory), gravity_(desc.gravity), maxTimestep_(desc.maxTimestep), maxIter_(desc.maxIter),
      configuration_(make<btDefaultCollisionConfiguration>(memory)),
      dispatcher_(make<btCollisionDispatcher>(memory, configuration_.get())),
      broadphase_(make<btDbvtBroadphase>(memory)), solver_(make<btSequentialImpulseConstraintSolver>(memory)),
      world_(make<btDiscreteDynamicsWorld>(memory, dispatcher_.get(), broadphase_.get(), solver_.get(),
                                           configuration_.get())),
      materials_(Allocator<Owned<Material>>(memory)), actors_(Allocator<Owned<Actor>>(memory)),
      leaving_(Allocator<Owned<Actor>>(memory))
{
    world_->setGravity(toBullet(gravity_));
    // Index 0 is the scene's default material.
    materials_.push_back(make<Material>(memory_, NxMaterialDesc{0.5f, 0.5f, 0.0f}));
}

Scene::~Scene()
{
    // The world goes first, while its bodies still live, and without pairs, which it would walk once a body;
    // the actors then leave no world.
    dropAllPairs();
    for (const auto* actors : {&actors_, &leaving_}) {
        for (const auto& actor : *actors)
            actor->leaveWorld();
    }
    world_.reset();
    actors_.clear();
    leaving_.clear();
}

void Scene::dropAllPairs()
{
    btOverlappingPairCache& pairs = *broadphase_->getOverlappingPairCache();
    // The last pair's removal moves no other pair.
    while (pairs.getNumOverlappingPairs() > 0) {
        const btBroadphasePair& last = pairs.getOverlappingPairArray()[pairs.getNumOverlappingPairs() - 1];
        pairs.removeOverlappingPair(last.m_pProxy0, last.m_pProxy1, dispatcher_.get());
    }
}

void Scene::removeLeaving()
{
    // Below this many, each body's removal walks the pairs; from it on, the pairs go and come back at once.
    constexpr size_t kTogether = 16;
    if (leaving_.size() < kTogether) {
        leaving_.clear();
        return;
    }
    dropAllPairs();
    for (const auto& actor : leaving_) {
        if (btRigidBody* body = actor->rigidBody(); body != nullptr && actor->isInWorld())
            world_->removeRigidBody(body);
        actor->leaveWorld();
    }
    leaving_.clear();
    // The staying bodies join again, each finding the pairs it overlaps, with the filter it had.
    for (const auto& actor : actors_) {
        btRigidBody* body = actor->rigidBody();
        if (body == nullptr || !actor->isInWorld() || body->getBroadphaseHandle() == nullptr)
            continue;
        const int group = body->getBroadphaseHandle()->m_collisionFilterGroup;
        const int mask = body->getBroadphaseHandle()->m_collisionFilterMask;
        world_->removeRigidBody(body);
        world_->addRigidBody(body, group, mask);
    }
}

NxMaterial* Scene::getMaterialFromIndex(uint16_t index)
{
    return index < materials_.size() ? materials_[index].get() : materials_[0].get();
}

NxMaterial* Scene::createMaterial(const NxMaterialDesc& desc)
{
    // Indices are 16-bit: past the last one the newest material is changed instead.
    if (materials_.size() > 0xFFFF) {
        Material& last = *materials_.back();
        last.setDynamicFriction(desc.dynamicFriction);
        last.setStaticFriction(desc.staticFriction);
        last.setRestitution(desc.restitution);
        return &last;
    }
    materials_.push_back(make<Material>(memory_, desc));
    return materials_.back().get();
}

void Scene::setGravity(const NxVec3& gravity)
{
    gravity_ = gravity;
    world_->setGravity(toBullet(gravity));
}

void Scene::setTiming(float maxTimestep, uint32_t maxIter, int method)
{
    maxTimestep_ = maxTimestep;
    maxIter_ = maxIter;
    method_ = method;
}

void Scene::getTiming(float& maxTimestep, uint32_t& maxIter, int& method) const
{
    maxTimestep = maxTimestep_;
    maxIter = maxIter_;
    method = method_;
}

void Scene::simulate(float elapsedTime)
{
    removeLeaving();
    if (!(elapsedTime > 0.0f) || !std::isfinite(elapsedTime))
        return;
    const float step = maxTimestep_ > 0.0f && std::isfinite(maxTimestep_) ? maxTimestep_ : 1.0f / 60.0f;
    // Fixed steps of the scene's step, at most its iteration count (never unbounded) per call; time short of
    // a step waits for the next call, and forces with it.
    const uint32_t most = std::clamp<uint32_t>(maxIter_, 1, 1024);
    pending_ += elapsedTime;
    uint32_t taken = 0;
    while (pending_ >= step && taken < most) {
        world_->stepSimulation(step, 0);
        pending_ -= step;
        ++taken;
    }
    if (taken == most)
        pending_ = 0.0f;
}

bool Scene::fetchResults(uint32_t, bool, uint32_t* errorState)
{
    if (errorState != nullptr)
        *errorState = 0;
    return true;
}

NxActor* Scene::createActor(const NxActorDesc& desc)
{
    Owned<Actor> actor = Actor::create(*this, desc);
    if (!actor)
        return nullptr;
    actors_.push_back(std::move(actor));
    return actors_.back().get();
}

void Scene::releaseActor(NxActor& actor)
{
    const auto found = std::find_if(actors_.begin(), actors_.end(),
                                    [&actor](const Owned<Actor>& held) { return held.get() == &actor; });
    if (found == actors_.end())
        return;
    // Its body leaves the world with the others released before the next step.
    leaving_.push_back(std::move(*found));
    actors_.erase(found);
}

PhysicsSDK* PhysicsSDK::create(NxUserAllocator& allocator)
{
    Memory memory(allocator);
    void* block = memory.allocate(sizeof(PhysicsSDK), kEngineAlignment);
    try {
        return ::new (block) PhysicsSDK(memory);
    } catch (...) {
        memory.release(block);
        throw;
    }
}

PhysicsSDK::PhysicsSDK(Memory memory)
    : memory_(memory), scenes_(Allocator<Owned<Scene>>(memory)),
      convexMeshes_(Allocator<Owned<ConvexMesh>>(memory)), triangleMeshes_(Allocator<Owned<TriangleMesh>>(memory))
{
    parameters_[NX_SKIN_WIDTH] = 0.025f;
    parameters_[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
    parameters_[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
    parameters_[NX_BOUNCE_THRESHOLD] = -2.0f;
    parameters_[NX_VISUALIZATION_SCALE] = 1.0f;
}

void PhysicsSDK::release()
{
    Memory memory = memory_;
    this->~PhysicsSDK();
    memory.release(this);
}

void PhysicsSDK::setParameter(int parameter, float value)
{
    if (parameter > 0 && parameter < NX_PARAMS_NUM_VALUES)
        parameters_[parameter] = value;
}

float PhysicsSDK::getParameter(int parameter) const
{
    return parameter > 0 && parameter < NX_PARAMS_NUM_VALUES ? parameters_[parameter] : 0.0f;
}

NxScene* PhysicsSDK::createScene(const NxSceneDesc& desc)
{
    scenes_.push_back(make<Scene>(memory_, *this, memory_, desc));
    return scenes_.back().get();
}

void PhysicsSDK::releaseScene(NxScene& scene)
{
    const auto found = std::find_if(scenes_.begin(), scenes_.end(),
                                    [&scene](const Owned<Scene>& held) { return held.get() == &scene; });
    if (found != scenes_.end())
        scenes_.erase(found);
}

namespace {

// Reads count points; false when one is not finite.
bool readPoints(const NxStream& stream, uint32_t count, Vector<float>& points)
{
    points.resize(size_t{count} * 3);
    stream.readBuffer(points.data(), count * 12);
    return std::all_of(points.begin(), points.end(), [](float value) { return std::isfinite(value); });
}

}  // namespace

NxConvexMesh* PhysicsSDK::createConvexMesh(const NxStream& stream)
{
    if (stream.readDword() != kConvexTag)
        return nullptr;
    const uint32_t count = stream.readDword();
    if (count == 0 || count > kMaxCookedCount)
        return nullptr;
    auto mesh = make<ConvexMesh>(memory_, memory_);
    if (!readPoints(stream, count, mesh->points) || stream.readDword() != ~kConvexTag)
        return nullptr;
    convexMeshes_.push_back(std::move(mesh));
    return convexMeshes_.back().get();
}

NxTriangleMesh* PhysicsSDK::createTriangleMesh(const NxStream& stream)
{
    if (stream.readDword() != kTriangleTag)
        return nullptr;
    const uint32_t pointCount = stream.readDword();
    const uint32_t triangleCount = stream.readDword();
    if (pointCount == 0 || pointCount > kMaxCookedCount || triangleCount == 0 || triangleCount > kMaxCookedCount)
        return nullptr;
    auto mesh = make<TriangleMesh>(memory_, memory_);
    if (!readPoints(stream, pointCount, mesh->points))
        return nullptr;
    mesh->indices.resize(size_t{triangleCount} * 3);
    stream.readBuffer(mesh->indices.data(), triangleCount * 12);
    if (stream.readDword() != ~kTriangleTag)
        return nullptr;
    if (std::any_of(mesh->indices.begin(), mesh->indices.end(), [pointCount](uint32_t i) { return i >= pointCount; }))
        return nullptr;
    triangleMeshes_.push_back(std::move(mesh));
    return triangleMeshes_.back().get();
}

namespace {

// Cooking writes the points (and the triangles that name them) as they are; the hull and the tree are made
// when a shape takes the mesh.
class Cooking final : public NxCookingInterface {
public:
    bool NxInitCooking(NxUserAllocator*, NxUserOutputStream*) override { return true; }
    void NxCloseCooking() override {}

    bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) override
    {
        if (desc.points == nullptr || desc.numVertices == 0 || desc.numVertices > kMaxCookedCount ||
            desc.pointStrideBytes < 12)
            return false;
        stream.storeDword(kConvexTag).storeDword(desc.numVertices);
        storePoints(stream, desc.points, desc.numVertices, desc.pointStrideBytes);
        stream.storeDword(~kConvexTag);
        return true;
    }

    bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) override
    {
        if (desc.points == nullptr || desc.triangles == nullptr || desc.numVertices == 0 ||
            desc.numVertices > kMaxCookedCount || desc.numTriangles > kMaxCookedCount || desc.pointStrideBytes < 12 ||
            desc.triangleStrideBytes < 12)
            return false;
        // Triangles naming a point outside the mesh are left out.
        const auto* bytes = static_cast<const uint8_t*>(desc.triangles);
        auto triangle = [&](uint32_t i) {
            return reinterpret_cast<const uint32_t*>(bytes + size_t{i} * desc.triangleStrideBytes);
        };
        auto valid = [&](uint32_t i) {
            const uint32_t* t = triangle(i);
            return t[0] < desc.numVertices && t[1] < desc.numVertices && t[2] < desc.numVertices;
        };
        uint32_t kept = 0;
        for (uint32_t i = 0; i < desc.numTriangles; ++i)
            kept += valid(i) ? 1 : 0;
        if (kept == 0)
            return false;
        stream.storeDword(kTriangleTag).storeDword(desc.numVertices).storeDword(kept);
        storePoints(stream, desc.points, desc.numVertices, desc.pointStrideBytes);
        for (uint32_t i = 0; i < desc.numTriangles; ++i) {
            if (valid(i))
                stream.storeBuffer(triangle(i), 12);
        }
        stream.storeDword(~kTriangleTag);
        return true;
    }

private:
    static void storePoints(NxStream& stream, const void* points, uint32_t count, uint32_t stride)
    {
        const auto* bytes = static_cast<const uint8_t*>(points);
        if (stride == 12) {
            stream.storeBuffer(bytes, count * 12);
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
            stream.storeBuffer(bytes + size_t{i} * stride, 12);
    }
};

// The engine's own allocator, for the streams the browser fills with cooked data.
class HeapAllocator final : public NxUserAllocator {
public:
    void* mallocDebug(size_t size, const char*, int, const char*, int) override { return malloc(size); }
    void* mallocDebug(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size, int) override { return malloc(size); }
    void* malloc(size_t size) override { return size == 0 ? nullptr : std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
    void checkIntegrity() override {}
};

HeapAllocator& heapAllocator()
{
    static HeapAllocator allocator;
    return allocator;
}

}  // namespace

}  // namespace bulletengine

extern "C" {

__attribute__((visibility("default"))) NxPhysicsSDK* NxCreatePhysicsSDK(uint32_t version, NxUserAllocator* allocator,
                                                                         NxUserOutputStream*, const NxPhysicsSDKDesc&,
                                                                         int* errorCode)
{
    if (version != kNxSdkVersion) {
        if (errorCode != nullptr)
            *errorCode = 1;
        return nullptr;
    }
    try {
        NxPhysicsSDK* sdk =
            bulletengine::PhysicsSDK::create(allocator != nullptr ? *allocator : bulletengine::heapAllocator());
        if (errorCode != nullptr)
            *errorCode = 0;
        return sdk;
    } catch (const std::bad_alloc&) {
        if (errorCode != nullptr)
            *errorCode = 2;
        return nullptr;
    }
}

__attribute__((visibility("default"))) NxUserAllocator* NxGetPhysicsSDKAllocator()
{
    return &bulletengine::heapAllocator();
}

__attribute__((visibility("default"))) NxCookingInterface* NxGetCookingLib(uint32_t version)
{
    static bulletengine::Cooking cooking;
    return version == kNxSdkVersion ? &cooking : nullptr;
}

}
