#include <cmath>

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "platform/physx/BulletEngine.h"

namespace bulletengine {

namespace {

constexpr int kImpulse = 1;
constexpr int kVelocityChange = 2;
constexpr int kAcceleration = 5;

// A triangle shape over a cooked mesh, which the SDK keeps for as long as the shape.
class MeshShape final : public btBvhTriangleMeshShape {
public:
    explicit MeshShape(Owned<btTriangleIndexVertexArray> array)
        : btBvhTriangleMeshShape(array.get(), true), array_(std::move(array))
    {
    }

private:
    Owned<btTriangleIndexVertexArray> array_;
};

Owned<btTriangleIndexVertexArray> meshArray(Memory memory, const TriangleMesh& mesh)
{
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(mesh.getNbTriangles());
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh.indices.data());
    part.m_triangleIndexStride = 12;
    part.m_numVertices = static_cast<int>(mesh.getNbVertices());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh.points.data());
    part.m_vertexStride = 12;
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    auto array = make<btTriangleIndexVertexArray>(memory);
    array->addIndexedMesh(part, PHY_INTEGER);
    return array;
}

bool finite(float value)
{
    return std::isfinite(value);
}

// The collision shape of a description and its dimensions; null for one that cannot be made.
Owned<btCollisionShape> makeShape(Memory memory, const NxShapeDesc& desc, NxVec3& dimensions)
{
    switch (desc.type) {
    case NX_SHAPE_BOX: {
        const NxVec3& half = static_cast<const NxBoxShapeDesc&>(desc).dimensions;
        if (!finite(half.x) || !finite(half.y) || !finite(half.z))
            return nullptr;
        dimensions = {std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)};
        return make<btBoxShape>(memory, toBullet(dimensions));
    }
    case NX_SHAPE_SPHERE: {
        const float radius = static_cast<const NxSphereShapeDesc&>(desc).radius;
        if (!finite(radius))
            return nullptr;
        dimensions = {std::fabs(radius), 0.0f, 0.0f};
        return make<btSphereShape>(memory, std::fabs(radius));
    }
    case NX_SHAPE_PLANE: {
        const auto& plane = static_cast<const NxPlaneShapeDesc&>(desc);
        return make<btStaticPlaneShape>(memory, toBullet(plane.normal), plane.d);
    }
    case NX_SHAPE_CONVEX: {
        const auto* mesh = static_cast<const ConvexMesh*>(static_cast<const NxConvexShapeDesc&>(desc).meshData);
        if (mesh == nullptr)
            return nullptr;
        return make<btConvexHullShape>(memory, mesh->points.data(), static_cast<int>(mesh->getNbVertices()), 12);
    }
    case NX_SHAPE_MESH: {
        const auto* mesh = static_cast<const TriangleMesh*>(static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData);
        if (mesh == nullptr)
            return nullptr;
        return make<MeshShape>(memory, meshArray(memory, *mesh));
    }
    }
    return nullptr;
}

}  // namespace

Shape::Shape(Actor& owner, const NxShapeDesc& desc, Owned<btCollisionShape> shape,
             const NxVec3& dimensions, const NxTriangleMesh* mesh)
    : owner_(owner), type_(desc.type), localPose_(desc.localPose), mass_(desc.mass > 0.0f ? desc.mass : 0.0f),
      dimensions_(dimensions), mesh_(mesh), shape_(std::move(shape))
{
}

void Shape::setMaterial(uint16_t index)
{
    material_ = index;
    owner_.materialChanged(index);
}

void Shape::setPlane(const NxVec3& normal, float d)
{
    if (type_ != NX_SHAPE_PLANE)
        return;
    shape_ = make<btStaticPlaneShape>(shape_.get_deleter().memory, toBullet(normal), d);
    owner_.replaceShape(*shape_);
}

void Shape::getPlane(NxVec3& normal, float& d) const
{
    if (type_ != NX_SHAPE_PLANE)
        return;
    const auto& plane = static_cast<const btStaticPlaneShape&>(*shape_);
    normal = fromBullet(plane.getPlaneNormal());
    d = plane.getPlaneConstant();
}

Actor::Actor(Scene& scene)
    : scene_(scene), shapes_(Allocator<Owned<Shape>>(scene.memory())), shapeList_(Allocator<NxShape*>(scene.memory()))
{
}

Owned<Actor> Actor::create(Scene& scene, const NxActorDesc& desc)
{
    const Memory memory = scene.memory();
    Owned<Actor> actor = make<Actor>(memory, scene);
    actor->dynamic_ = desc.body != nullptr;
    for (uint32_t i = 0; i < desc.shapeCount; ++i) {
        if (desc.shapes[i] == nullptr)
            continue;
        NxVec3 dimensions;
        Owned<btCollisionShape> shape = makeShape(memory, *desc.shapes[i], dimensions);
        // A plane or a triangle mesh has no dynamics.
        const NxShapeType type = desc.shapes[i]->type;
        if (!shape || (actor->dynamic_ && (type == NX_SHAPE_PLANE || type == NX_SHAPE_MESH)))
            return nullptr;
        const NxTriangleMesh* mesh = desc.shapes[i]->type == NX_SHAPE_MESH
                                         ? static_cast<const NxTriangleMeshShapeDesc*>(desc.shapes[i])->meshData
                                         : nullptr;
        actor->shapes_.push_back(make<Shape>(memory, *actor, *desc.shapes[i], std::move(shape), dimensions, mesh));
        actor->shapeList_.push_back(actor->shapes_.back().get());
    }
    // A single plane collides as itself; anything else as a compound of its shapes in their poses.
    btCollisionShape* collision = nullptr;
    if (actor->shapes_.size() == 1 && actor->shapes_[0]->getType() == NX_SHAPE_PLANE) {
        collision = &actor->shapes_[0]->collisionShape();
    } else {
        actor->compound_ = make<btCompoundShape>(memory);
        for (const auto& shape : actor->shapes_)
            actor->compound_->addChildShape(toBullet(shape->getLocalPose()), &shape->collisionShape());
        collision = actor->compound_.get();
    }
    actor->motion_ = make<btDefaultMotionState>(memory, toBullet(desc.globalPose));
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, actor->motion_.get(), collision);
    actor->body_ = make<btRigidBody>(memory, info);
    const NxMaterial* material = scene.getMaterialFromIndex(0);
    actor->body_->setFriction(material->getDynamicFriction());
    actor->body_->setRestitution(material->getRestitution());
    if (actor->dynamic_) {
        actor->body_->setDamping(desc.body->linearDamping, desc.body->angularDamping);
        actor->body_->setSleepingThresholds(std::sqrt(std::fabs(scene.parameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED))),
                                            std::sqrt(std::fabs(scene.parameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED))));
        if (desc.body->mass > 0.0f)
            actor->mass_ = desc.body->mass;
        else
            actor->updateMassFromShapes(0.0f, 0.0f);
        actor->applyMass();
    }
    // An actor without shapes takes no part in collisions.
    if (!actor->shapes_.empty()) {
        scene.world().addRigidBody(actor->body_.get());
        actor->inWorld_ = true;
    }
    return actor;
}

Actor::~Actor()
{
    if (inWorld_)
        scene_.world().removeRigidBody(body_.get());
}

void Actor::applyMass()
{
    if (!dynamic_)
        return;
    if (!(mass_ > 0.0f) || !std::isfinite(mass_))
        mass_ = 1.0f;
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    if (compound_ && compound_->getNumChildShapes() > 0)
        compound_->calculateLocalInertia(mass_, inertia);
    body_->setMassProps(mass_, inertia);
    body_->updateInertiaTensor();
}

void Actor::materialChanged(uint16_t index)
{
    if (!shapes_.empty() && shapes_[0]->getMaterial() == index) {
        const NxMaterial* material = scene_.getMaterialFromIndex(index);
        body_->setFriction(material->getDynamicFriction());
        body_->setRestitution(material->getRestitution());
    }
}

void Actor::replaceShape(btCollisionShape& shape)
{
    if (compound_)
        return;
    if (inWorld_)
        scene_.world().removeRigidBody(body_.get());
    body_->setCollisionShape(&shape);
    if (inWorld_)
        scene_.world().addRigidBody(body_.get());
}

void Actor::setGlobalPosition(const NxVec3& position)
{
    if (!compound_)
        return;
    btTransform transform = body_->getWorldTransform();
    transform.setOrigin(toBullet(position));
    body_->setWorldTransform(transform);
    motion_->setWorldTransform(transform);
}

void Actor::setGlobalOrientation(const NxMat33& orientation)
{
    NxMat34 pose = getGlobalPose();
    pose.M = orientation;
    setGlobalPose(pose);
}

void Actor::setGlobalOrientationQuat(const NxQuat& orientation)
{
    if (!compound_)
        return;
    btTransform transform = body_->getWorldTransform();
    transform.setRotation(btQuaternion(orientation.x, orientation.y, orientation.z, orientation.w));
    body_->setWorldTransform(transform);
    motion_->setWorldTransform(transform);
}

void Actor::setGlobalPose(const NxMat34& pose)
{
    if (!compound_)
        return;
    const btTransform transform = toBullet(pose);
    body_->setWorldTransform(transform);
    motion_->setWorldTransform(transform);
}

NxVec3 Actor::getGlobalPosition() const
{
    return fromBullet(body_->getWorldTransform().getOrigin());
}

NxQuat Actor::getGlobalOrientationQuat() const
{
    const btQuaternion q = body_->getWorldTransform().getRotation();
    return {q.x(), q.y(), q.z(), q.w()};
}

NxMat34 Actor::getGlobalPose() const
{
    return fromBullet(body_->getWorldTransform());
}

void Actor::setLinearVelocity(const NxVec3& velocity)
{
    if (dynamic_)
        body_->setLinearVelocity(toBullet(velocity));
}

void Actor::setAngularVelocity(const NxVec3& velocity)
{
    if (dynamic_)
        body_->setAngularVelocity(toBullet(velocity));
}

NxVec3 Actor::getLinearVelocity() const
{
    return fromBullet(body_->getLinearVelocity());
}

NxVec3 Actor::getAngularVelocity() const
{
    return fromBullet(body_->getAngularVelocity());
}

void Actor::applyForceAt(const btVector3& force, const btVector3& worldPoint, int mode)
{
    if (!dynamic_)
        return;
    const btVector3 arm = worldPoint - body_->getCenterOfMassPosition();
    switch (mode) {
    case kImpulse:
        body_->applyImpulse(force, arm);
        break;
    case kVelocityChange:
        body_->applyImpulse(force * mass_, arm);
        break;
    case kAcceleration:
        body_->applyForce(force * mass_, arm);
        break;
    default:  // a force over the next step
        body_->applyForce(force, arm);
        break;
    }
    body_->activate(true);
}

void Actor::applyTorque(const btVector3& torque, int mode)
{
    if (!dynamic_)
        return;
    if (mode == kImpulse)
        body_->applyTorqueImpulse(torque);
    else
        body_->applyTorque(torque);
    body_->activate(true);
}

void Actor::addForce(const NxVec3& force, int mode, bool)
{
    applyForceAt(toBullet(force), body_->getCenterOfMassPosition(), mode);
}

void Actor::addTorque(const NxVec3& torque, int mode, bool)
{
    applyTorque(toBullet(torque), mode);
}

void Actor::addLocalForce(const NxVec3& force, int mode, bool)
{
    applyForceAt(body_->getWorldTransform().getBasis() * toBullet(force), body_->getCenterOfMassPosition(), mode);
}

void Actor::addLocalTorque(const NxVec3& torque, int mode, bool)
{
    applyTorque(body_->getWorldTransform().getBasis() * toBullet(torque), mode);
}

void Actor::addForceAtPos(const NxVec3& force, const NxVec3& position, int mode, bool)
{
    applyForceAt(toBullet(force), toBullet(position), mode);
}

void Actor::addForceAtLocalPos(const NxVec3& force, const NxVec3& position, int mode, bool)
{
    applyForceAt(toBullet(force), body_->getWorldTransform() * toBullet(position), mode);
}

void Actor::addLocalForceAtPos(const NxVec3& force, const NxVec3& position, int mode, bool)
{
    applyForceAt(body_->getWorldTransform().getBasis() * toBullet(force), toBullet(position), mode);
}

void Actor::addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& position, int mode, bool)
{
    const btTransform& transform = body_->getWorldTransform();
    applyForceAt(transform.getBasis() * toBullet(force), transform * toBullet(position), mode);
}

void Actor::raiseBodyFlag(uint32_t flag)
{
    if (dynamic_ && (flag & NX_BF_KINEMATIC) != 0) {
        body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body_->setActivationState(DISABLE_DEACTIVATION);
    }
}

void Actor::moveGlobalPosition(const NxVec3& position)
{
    setGlobalPosition(position);
}

void Actor::setLinearDamping(float value)
{
    if (dynamic_)
        body_->setDamping(value, body_->getAngularDamping());
}

float Actor::getLinearDamping() const
{
    return body_->getLinearDamping();
}

void Actor::setAngularDamping(float value)
{
    if (dynamic_)
        body_->setDamping(body_->getLinearDamping(), value);
}

float Actor::getAngularDamping() const
{
    return body_->getAngularDamping();
}

void Actor::setMass(float value)
{
    if (!dynamic_)
        return;
    mass_ = value;
    applyMass();
}

void Actor::setCMassOffsetLocalPosition(const NxVec3& offset)
{
    if (!dynamic_ || !compound_)
        return;
    // The shapes move against the body so that the centre of mass lies at offset.
    btTransform shift;
    shift.setIdentity();
    shift.setOrigin(-toBullet(offset));
    for (int i = 0; i < compound_->getNumChildShapes(); ++i)
        compound_->updateChildTransform(i, shift * toBullet(shapes_[static_cast<size_t>(i)]->getLocalPose()), false);
    compound_->recalculateLocalAabb();
    applyMass();
}

bool Actor::updateMassFromShapes(float density, float totalMass)
{
    if (!dynamic_)
        return false;
    if (totalMass > 0.0f) {
        mass_ = totalMass;
    } else {
        float sum = 0.0f;
        for (const auto& shape : shapes_)
            sum += shape->getMass();
        if (sum > 0.0f) {
            mass_ = sum;
        } else {
            // Density (1 when not given) times the volume of the shapes' boxes.
            btVector3 low;
            btVector3 high;
            btTransform identity;
            identity.setIdentity();
            if (compound_ && compound_->getNumChildShapes() > 0) {
                compound_->getAabb(identity, low, high);
                const btVector3 size = high - low;
                mass_ = (density > 0.0f ? density : 1.0f) * size.x() * size.y() * size.z();
            }
        }
    }
    if (body_)
        applyMass();
    return true;
}

void Actor::wakeUp(float)
{
    body_->activate(true);
}

void Actor::putToSleep()
{
    body_->setActivationState(ISLAND_SLEEPING);
}

bool Actor::isSleeping() const
{
    return body_->getActivationState() == ISLAND_SLEEPING;
}

}  // namespace bulletengine
