#include <memory>
#include <vector>

#include "physics/CNxPhysicContext.h"
#include "physics/CNxPhysicEntity.h"
#include "physics/MemoryBuffers.h"

namespace {

constexpr uint32_t kMeshFlags = 4;
constexpr uint32_t kMeshPagingMode = 1;

NxBoxShapeDesc boxShape(float sx, float sy, float sz)
{
    NxBoxShapeDesc shape;
    shape.dimensions = {sx * 0.5f, sy * 0.5f, sz * 0.5f};
    return shape;
}

NxSphereShapeDesc sphereShape(float radius)
{
    NxSphereShapeDesc shape;
    shape.radius = radius;
    return shape;
}

std::vector<float> copyPoints(const Point3<float>* points, uint32_t count)
{
    std::vector<float> copy;
    copy.reserve(size_t{count} * 3);
    for (uint32_t i = 0; i < count; ++i) {
        copy.push_back(points[i].x);
        copy.push_back(points[i].y);
        copy.push_back(points[i].z);
    }
    return copy;
}

// Cooking is started for the time of one creating operation.
class CookingScope {
public:
    explicit CookingScope(NxCookingInterface* cooking) : cooking_(cooking)
    {
        if (cooking_ != nullptr)
            cooking_->NxInitCooking(nullptr, nullptr);
    }
    ~CookingScope()
    {
        if (cooking_ != nullptr)
            cooking_->NxCloseCooking();
    }
    CookingScope(const CookingScope&) = delete;
    CookingScope& operator=(const CookingScope&) = delete;

private:
    NxCookingInterface* cooking_;
};

}  // namespace

CPhysicEntity* CNxPhysicContext::addEntity(NxActor* actor, int32_t kind, bool isStatic)
{
    auto entity = std::make_unique<CNxPhysicEntity>(actor);
    entity->kind = kind;
    entity->isStatic = isStatic ? 1 : 0;
    return adopt(std::move(entity));
}

NxActor* CNxPhysicContext::createSingle(const NxShapeDesc& shape, const NxBodyDesc* body, const Matrix* pose)
{
    if (scene_ == nullptr)
        return nullptr;
    const NxShapeDesc* shapes[] = {&shape};
    NxActorDesc actor;
    actor.shapes = shapes;
    actor.shapeCount = 1;
    actor.body = body;
    if (pose != nullptr)
        actor.globalPose = nxPose(*pose);
    return scene_->createActor(actor);
}

CPhysicEntity* CNxPhysicContext::createPlane(float nx, float ny, float nz, float distance)
{
    NxPlaneShapeDesc plane;
    plane.normal = {nx, ny, nz};
    plane.d = distance;
    return addEntity(createSingle(plane, nullptr, nullptr), CPhysicEntity::kPlane, true);
}

CPhysicEntity* CNxPhysicContext::createStaticBox(float sx, float sy, float sz, const Matrix& pose)
{
    CPhysicEntity* entity = addEntity(createSingle(boxShape(sx, sy, sz), nullptr, nullptr), CPhysicEntity::kBox, true);
    entity->setPose(pose);
    return entity;
}

CPhysicEntity* CNxPhysicContext::createStaticSphere(float radius, const Matrix& pose)
{
    CPhysicEntity* entity =
        addEntity(createSingle(sphereShape(radius), nullptr, nullptr), CPhysicEntity::kSphere, true);
    entity->setPose(pose);
    return entity;
}

CPhysicEntity* CNxPhysicContext::createBox(float mass, float sx, float sy, float sz, const Matrix& pose)
{
    NxBodyDesc body;
    body.mass = mass;
    body.angularDamping = values.angularDamping;
    body.linearDamping = values.linearDamping;
    CPhysicEntity* entity = addEntity(createSingle(boxShape(sx, sy, sz), &body, nullptr), CPhysicEntity::kBox, false);
    entity->setPose(pose);
    return entity;
}

CPhysicEntity* CNxPhysicContext::createSphere(float mass, float radius, const Matrix& pose)
{
    NxBodyDesc body;
    body.mass = mass;
    body.angularDamping = values.angularDamping;
    body.linearDamping = values.linearDamping;
    CPhysicEntity* entity = addEntity(createSingle(sphereShape(radius), &body, nullptr), CPhysicEntity::kSphere, false);
    entity->setPose(pose);
    return entity;
}

NxConvexMesh* CNxPhysicContext::cookConvex(const Vec* points, uint32_t count, bool strict)
{
    if (cooking_ == nullptr || scene_ == nullptr || points == nullptr || count == 0)
        return nullptr;
    const std::vector<float> copy = copyPoints(points, count);
    MemoryWriteBuffer buffer(getAllocator_ != nullptr ? getAllocator_() : nullptr);
    NxConvexMeshDesc desc;
    desc.numVertices = count;
    desc.points = copy.data();
    desc.flags = NX_COMPUTE_CONVEX;
    const bool cooked = cooking_->NxCookConvexMesh(desc, buffer);
    if ((strict && !cooked) || buffer.failed)
        return nullptr;
    const MemoryReadBuffer read(buffer.data, buffer.currentSize);
    return scene_->getPhysicsSDK().createConvexMesh(read);
}

CPhysicEntity* CNxPhysicContext::createConvexBody(const Vec* points, uint32_t count, const NxBodyDesc* body,
                                                  const Matrix& pose)
{
    const CookingScope cooking(cooking_);
    NxConvexMesh* mesh = cookConvex(points, count, body != nullptr);
    if (mesh == nullptr)
        return nullptr;
    NxConvexShapeDesc shape;
    shape.meshData = mesh;
    CPhysicEntity* entity = addEntity(createSingle(shape, body, nullptr), CPhysicEntity::kConvex, body == nullptr);
    entity->setPose(pose);
    return entity;
}

CPhysicEntity* CNxPhysicContext::createStaticConvex(const Vec* points, uint32_t count, const Matrix& pose)
{
    return createConvexBody(points, count, nullptr, pose);
}

CPhysicEntity* CNxPhysicContext::createConvex(const Vec* points, uint32_t count, float mass, const Matrix& pose)
{
    // Convex bodies keep the engine's default damping.
    NxBodyDesc body;
    body.mass = mass;
    return createConvexBody(points, count, &body, pose);
}

CPhysicEntity* CNxPhysicContext::createStaticTriangleMesh(const Vec* points, uint32_t count, const uint32_t* triangles,
                                                          uint32_t triangleCount, const Matrix& pose)
{
    if (cooking_ == nullptr || scene_ == nullptr || points == nullptr || count == 0 || triangles == nullptr)
        return nullptr;
    const CookingScope cooking(cooking_);
    const std::vector<float> copy = copyPoints(points, count);
    MemoryWriteBuffer buffer(getAllocator_ != nullptr ? getAllocator_() : nullptr);
    NxTriangleMeshDesc desc;
    desc.numVertices = count;
    desc.numTriangles = triangleCount;
    desc.points = copy.data();
    desc.triangles = triangles;
    cooking_->NxCookTriangleMesh(desc, buffer);
    if (buffer.failed)
        return nullptr;
    const MemoryReadBuffer read(buffer.data, buffer.currentSize);
    NxTriangleMesh* mesh = scene_->getPhysicsSDK().createTriangleMesh(read);
    if (mesh == nullptr)
        return nullptr;
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    shape.meshFlags = kMeshFlags;
    shape.meshPagingMode = kMeshPagingMode;
    CPhysicEntity* entity = addEntity(createSingle(shape, nullptr, nullptr), CPhysicEntity::kTriangleMesh, true);
    entity->setPose(pose);
    return entity;
}

CPhysicEntity* CNxPhysicContext::createCompoundBody(const ShapeList& shapes, const NxBodyDesc* body,
                                                    const Matrix& pose)
{
    const bool dynamic = body != nullptr;
    std::vector<std::unique_ptr<NxShapeDesc>> made;
    made.reserve(shapes.size());
    for (const auto& desc : shapes) {
        if (!desc)
            continue;
        std::unique_ptr<NxShapeDesc> shape;
        if (desc->kind == CShapeDesc::kBox) {
            const Vec& size = static_cast<const CBoxShapeDesc&>(*desc).size;
            shape = std::make_unique<NxBoxShapeDesc>(boxShape(size.x, size.y, size.z));
        } else if (desc->kind == CShapeDesc::kSphere) {
            const float radius = static_cast<const CSphereShapeDesc&>(*desc).radius;
            shape = std::make_unique<NxSphereShapeDesc>(sphereShape(radius));
        } else if (desc->kind == CShapeDesc::kConvex && dynamic) {
            const auto& convex = static_cast<const CConvexShapeDesc&>(*desc);
            const CookingScope cooking(cooking_);
            NxConvexMesh* mesh = cookConvex(convex.points.data(), convex.pointCount(), true);
            // One shape that cannot be cooked ends the body.
            if (mesh == nullptr)
                return nullptr;
            auto convexShape = std::make_unique<NxConvexShapeDesc>();
            convexShape->meshData = mesh;
            shape = std::move(convexShape);
        } else {
            continue;
        }
        shape->localPose = nxPose(desc->localMatrix);
        if (desc->mass > 0.0f)
            shape->mass = desc->mass;
        made.push_back(std::move(shape));
    }
    std::vector<const NxShapeDesc*> list;
    list.reserve(made.size());
    for (const auto& shape : made)
        list.push_back(shape.get());
    NxActorDesc actor;
    actor.shapes = list.data();
    actor.shapeCount = static_cast<uint32_t>(list.size());
    actor.body = body;
    actor.globalPose = nxPose(pose);
    NxActor* created = scene_ != nullptr ? scene_->createActor(actor) : nullptr;
    return addEntity(created, CPhysicEntity::kCompound, !dynamic);
}

CPhysicEntity* CNxPhysicContext::createStaticCompound(const ShapeList& shapes, const Matrix& pose)
{
    return createCompoundBody(shapes, nullptr, pose);
}

CPhysicEntity* CNxPhysicContext::createCompound(const ShapeList& shapes, float mass, const Matrix& pose)
{
    NxBodyDesc body;
    if (mass > 0.0f)
        body.mass = mass;
    body.angularDamping = values.angularDamping;
    body.linearDamping = values.linearDamping;
    CPhysicEntity* entity = createCompoundBody(shapes, &body, pose);
    if (entity != nullptr && mass == 0.0f && entity->engineHandle != nullptr)
        entity->updateMassFromShapes(0.0f, 0.0f);
    return entity;
}
