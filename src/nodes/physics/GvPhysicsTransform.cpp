#include "nodes/physics/GvPhysicsTransform.h"

#include <vector>

#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/geometry3d/GvCone.h"
#include "nodes/geometry3d/GvCylinder.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry3d/GvSphere.h"
#include "nodes/physics/GvPhysicsShape.h"
#include "nodes/shape/GvShape.h"
#include "physics/GPlayerPhysics.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvPhysicsTransform, GvTransform)
GV_DEFINE_FIELD_TABLE(GvPhysicsTransform)

namespace {

// Nesting and node visits one gathering of compound shapes takes at most: a deep or much-shared subtree
// builds from its first part.
constexpr int32_t kMaxCollectDepth = 64;
constexpr int32_t kMaxCollectVisits = 65536;
// What one cooked point and one cooked triangle take in the engine, with its search tree.
constexpr int64_t kCookedPointBytes = 24;
constexpr int64_t kCookedTriangleBytes = 48;
constexpr const wchar_t* kMeshWhat = L"its cooked physics mesh";

using Vec = Point3<float>;

Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix out;
    out.setProduct(a, b);
    return out;
}

// The points of a face set's coord node; false without one.
bool coordPoints(const GvIndexedFaceSet& faceSet, std::vector<Vec>& points)
{
    const auto* coordinate = rtCast<GvCoordinate>(faceSet.coord.getValue());
    if (coordinate == nullptr)
        return false;
    const int32_t count = coordinate->point.getCount();
    points.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        points[static_cast<size_t>(i)] = coordinate->point[i];
    return true;
}

// The number of a face set's coord points; 0 without a coord node.
int64_t pointCount(const GvIndexedFaceSet& faceSet)
{
    const auto* coordinate = rtCast<GvCoordinate>(faceSet.coord.getValue());
    return coordinate != nullptr ? coordinate->point.getCount() : 0;
}

// A shape's collision geometry: a PhysicsShape's collision_geometry when set, else the Shape's geometry.
GvNode* collisionGeometry(GvShape& shape)
{
    if (auto* physics = rtCast<GvPhysicsShape>(&shape); physics != nullptr && physics->collision_geometry.getValue())
        return physics->collision_geometry.getValue();
    return shape.geometry.getValue();
}

std::unique_ptr<CShapeDesc> primitiveDesc(GvNode* geometry)
{
    if (auto* box = rtCast<GvBox>(geometry)) {
        auto desc = std::make_unique<CBoxShapeDesc>();
        desc->size = box->size.getValue();
        return desc;
    }
    if (auto* sphere = rtCast<GvSphere>(geometry)) {
        auto desc = std::make_unique<CSphereShapeDesc>();
        desc->radius = sphere->radius.getValue();
        return desc;
    }
    return nullptr;
}

}  // namespace

GvPhysicsTransform::GvPhysicsTransform()
{
    mass.setValue(1.0f);
    mode.setValue(GString(L"auto"));
    forceAtLocal.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    constexpr int32_t E = GvFieldEntry::kExposedField;
    table.addField(L"center", center, E);
    table.addField(L"rotation", rotation, E);
    table.addField(L"scale", scale, E);
    table.addField(L"scaleOrientation", scaleOrientation, E);
    table.addField(L"translation", translation, E);
    table.addField(L"fixed", fixed, E);
    table.addField(L"mass", mass, E);
    table.addField(L"mode", mode, E);
    table.addField(L"forceDir", forceDir, E);
    table.addField(L"forceAt", forceAt, E);
    table.addField(L"forceDirLocal", forceDirLocal, E);
    table.addField(L"forceAtLocal", forceAtLocal, E);
    table.addField(L"torque", torque, E);
    table.addField(L"children", children, E);
    addChildrenEvents(table);
    table.addField(L"bboxSize", bboxSize, E);
    table.addField(L"bboxCenter", bboxCenter, E);
    table.addField(L"moveToPos", moveToPos, GvFieldEntry::kEventIn);
    table.addField(L"metadata", metadata, E);
}

GvPhysicsTransform::~GvPhysicsTransform()
{
    if (getBrowser() != nullptr) {
        if (GPlayerPhysics* physics = record())
            physics->removeBody(*this);
    }
    body_ = nullptr;
}

GPlayerPhysics* GvPhysicsTransform::record() const
{
    GvBrowserServices* browser = getBrowser();
    return browser != nullptr ? browser->getPhysicManager() : nullptr;
}

int32_t GvPhysicsTransform::setChanged()
{
    invalidateMatrix();
    return 0;
}

int32_t GvPhysicsTransform::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render != nullptr)
        render->physicsTransform = this;
    const Matrix& local = getMatrix();
    // The children push and pop their own levels: the world matrix after them is the one they were drawn in.
    Matrix world = local;
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal)) {
        if (const Matrix* current = geometry->getMatrix())
            world = product(local, *current);
    }
    const int32_t result = renderWithMatrix(traversal, local);
    worldMatrix_ = world;
    if (!built_) {
        built_ = true;
        buildBody();
    }
    if (body_ != nullptr)
        body_->setPose(worldMatrix_);
    if (render != nullptr)
        render->physicsTransform = nullptr;
    return result;
}

void GvPhysicsTransform::buildBody()
{
    if (children.getCount() == 0)
        return;
    GPlayerPhysics* physics = record();
    if (physics == nullptr)
        return;
    const GString& how = mode.getValue();
    static const struct {
        const wchar_t* name;
        GPlayerPhysics::Axis axis;
        bool negate;
    } kPlanes[] = {
        {L"plane_X", GPlayerPhysics::Axis::X, false},  {L"plane_Y", GPlayerPhysics::Axis::Y, false},
        {L"plane_Z", GPlayerPhysics::Axis::Z, false},  {L"plane_nX", GPlayerPhysics::Axis::X, true},
        {L"plane_nY", GPlayerPhysics::Axis::Y, true},  {L"plane_nZ", GPlayerPhysics::Axis::Z, true},
    };
    for (const auto& plane : kPlanes) {
        if (how == GString(plane.name)) {
            body_ = physics->createAxisPlane(*this, plane.axis, plane.negate);
            return;
        }
    }
    GvShape* shapeChild = nullptr;
    int64_t cookedBytes = 0;
    visits_ = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        GvNode* child = children.get1Value(i);
        if (auto* transform = rtCast<GvTransform>(child))
            collect(*transform, Matrix(), 0, cookedBytes);
        else if (auto* shape = rtCast<GvShape>(child))
            shapeChild = shape;
    }
    if (!shapeDescs_.empty()) {
        if (chargeMesh(cookedBytes)) {
            body_ = fixed.getValue() ? physics->createStaticCompound(*this, shapeDescs_)
                                     : physics->createCompound(*this, shapeDescs_, mass.getValue());
        }
        clearShapeDescs();
    }
    if (shapeChild != nullptr && (how == GString(L"auto") || how == GString(L"trimesh")))
        buildBodyFromGeometry(collisionGeometry(*shapeChild));
    // The current force, once, on the new body.
    fieldChanged(&forceDir);
}

void GvPhysicsTransform::collectShapeDescs(GvTransform& transform, const Matrix& accumulated)
{
    int64_t cookedBytes = 0;
    visits_ = 0;
    collect(transform, accumulated, 0, cookedBytes);
}

void GvPhysicsTransform::collect(GvTransform& transform, const Matrix& accumulated, int32_t depth,
                                 int64_t& cookedBytes)
{
    if (depth >= kMaxCollectDepth)
        return;
    const Matrix frame = product(transform.getMatrix(), accumulated);
    for (int32_t i = 0; i < transform.children.getCount(); ++i) {
        if (++visits_ > kMaxCollectVisits)
            return;
        GvNode* child = transform.children.get1Value(i);
        if (auto* physicsShape = rtCast<GvPhysicsShape>(child)) {
            GvNode* geometry = physicsShape->collision_geometry.getValue() ? physicsShape->collision_geometry.getValue()
                                                                           : physicsShape->geometry.getValue();
            if (std::unique_ptr<CShapeDesc> desc = primitiveDesc(geometry)) {
                desc->mass = physicsShape->mass.getValue();
                desc->localMatrix = frame;
                shapeDescs_.push_back(std::move(desc));
            }
        }
        if (auto* shape = rtCast<GvShape>(child)) {
            GvNode* geometry = shape->geometry.getValue();
            std::unique_ptr<CShapeDesc> desc = primitiveDesc(geometry);
            if (!desc) {
                // A hull's points are copied only while the copies fit the world's budget.
                auto* faceSet = rtCast<GvIndexedFaceSet>(geometry);
                const bool hasCoord = faceSet != nullptr && rtCast<GvCoordinate>(faceSet->coord.getValue()) != nullptr;
                const int64_t bytes = hasCoord ? pointCount(*faceSet) * kCookedPointBytes : 0;
                if (hasCoord && GvBudgetCharge::fits(*this, -1, cookedBytes + bytes, GvMemoryBudget::Refusal::kPhysics,
                                                     kMeshWhat)) {
                    auto convex = std::make_unique<CConvexShapeDesc>();
                    coordPoints(*faceSet, convex->points);
                    cookedBytes += bytes;
                    desc = std::move(convex);
                }
            }
            if (desc) {
                desc->localMatrix = frame;
                shapeDescs_.push_back(std::move(desc));
            }
        } else if (auto* inner = rtCast<GvTransform>(child)) {
            collect(*inner, frame, depth + 1, cookedBytes);
        }
    }
}

bool GvPhysicsTransform::chargeMesh(int64_t bytes)
{
    if (bytes <= 0)
        return true;
    return meshCharge_.take(*this, -1, bytes + meshCharge_.bytes(), GvMemoryBudget::Refusal::kPhysics, kMeshWhat);
}

void GvPhysicsTransform::buildBodyFromGeometry(GvNode* geometry)
{
    GPlayerPhysics* physics = record();
    if (physics == nullptr || geometry == nullptr)
        return;
    const bool isFixed = fixed.getValue();
    const float bodyMass = mass.getValue();
    auto boxBody = [&](float sx, float sy, float sz) {
        return isFixed ? physics->createStaticBox(*this, sx, sy, sz) : physics->createBox(*this, bodyMass, sx, sy, sz);
    };
    auto sphereBody = [&](float radius) {
        return isFixed ? physics->createStaticSphere(*this, radius) : physics->createSphere(*this, bodyMass, radius);
    };
    if (auto* box = rtCast<GvBox>(geometry)) {
        const Vec& size = box->size.getValue();
        body_ = boxBody(size.x, size.y, size.z);
    } else if (auto* sphere = rtCast<GvSphere>(geometry)) {
        body_ = sphereBody(sphere->radius.getValue());
    } else if (auto* cylinder = rtCast<GvCylinder>(geometry)) {
        const float r = cylinder->radius.getValue();
        body_ = boxBody(r, cylinder->height.getValue(), r);
    } else if (auto* cone = rtCast<GvCone>(geometry)) {
        const float r = cone->bottomRadius.getValue();
        body_ = boxBody(r, cone->height.getValue(), r);
    } else if (auto* faceSet = rtCast<GvIndexedFaceSet>(geometry)) {
        const GString& how = mode.getValue();
        if (how == GString(L"trimesh")) {
            if (isFixed)
                buildTriangleMesh(*physics, *faceSet);
            return;
        }
        if (!(how == GString(L"auto")))
            return;
        std::vector<Vec> points;
        const int64_t count = pointCount(*faceSet);
        if (count == 0 || !chargeMesh(count * kCookedPointBytes) || !coordPoints(*faceSet, points))
            return;
        const auto made = static_cast<uint32_t>(points.size());
        body_ = isFixed ? physics->createStaticConvex(*this, points.data(), made)
                        : physics->createConvex(*this, points.data(), made, bodyMass);
    } else {
        body_ = sphereBody(1.0f);
    }
}

void GvPhysicsTransform::buildTriangleMesh(GPlayerPhysics& physics, GvNode& node)
{
    auto& faceSet = static_cast<GvIndexedFaceSet&>(node);
    const auto* coordinate = rtCast<GvCoordinate>(faceSet.coord.getValue());
    if (coordinate == nullptr)
        return;
    const int32_t coordCount = coordinate->point.getCount();
    const GvMFInt32& index = faceSet.coordIndex;
    // Each face is fanned from its first index; a triangle naming a point outside the coord points is left
    // out. Counted first, so that the world's budget is asked before anything is copied.
    auto forEachTriangle = [&](auto&& take) {
        int32_t first = -1;
        int32_t previous = -1;
        for (int32_t i = 0; i < index.getCount(); ++i) {
            const int32_t value = index[i];
            if (value < 0) {
                first = previous = -1;
            } else if (first < 0) {
                first = value;
            } else if (previous < 0) {
                previous = value;
            } else {
                if (first < coordCount && previous < coordCount && value < coordCount)
                    take(first, previous, value);
                previous = value;
            }
        }
    };
    int64_t triangleCount = 0;
    forEachTriangle([&](int32_t, int32_t, int32_t) { ++triangleCount; });
    if (triangleCount == 0 || coordCount == 0)
        return;
    if (!chargeMesh(triangleCount * kCookedTriangleBytes + int64_t{coordCount} * kCookedPointBytes))
        return;
    std::vector<uint32_t> triangles;
    triangles.reserve(static_cast<size_t>(triangleCount) * 3);
    forEachTriangle([&](int32_t a, int32_t b, int32_t c) {
        triangles.push_back(static_cast<uint32_t>(a));
        triangles.push_back(static_cast<uint32_t>(b));
        triangles.push_back(static_cast<uint32_t>(c));
    });
    std::vector<Vec> points(static_cast<size_t>(coordCount));
    for (int32_t i = 0; i < coordCount; ++i)
        points[static_cast<size_t>(i)] = coordinate->point[i];
    body_ = physics.createStaticTriangleMesh(*this, points.data(), static_cast<uint32_t>(coordCount), triangles.data(),
                                             static_cast<uint32_t>(triangleCount));
}

int32_t GvPhysicsTransform::fieldChanged(GvField* field)
{
    if (body_ != nullptr) {
        if (field == &forceDir) {
            const Vec& force = forceDir.getValue();
            const Vec& point = forceAt.getValue();
            const bool localForce = forceDirLocal.getValue();
            const bool localPoint = forceAtLocal.getValue();
            if (!localForce && !localPoint)
                body_->addForceAtPos(force, point, 0);
            else if (!localForce)
                body_->addForceAtLocalPos(force, point, 0);
            else if (!localPoint)
                body_->addLocalForceAtPos(force, point, 0);
            else
                body_->addLocalForceAtLocalPos(force, point, 0);
        } else if (field == &torque) {
            if (forceDirLocal.getValue())
                body_->addLocalTorque(torque.getValue(), 0);
            else
                body_->addTorque(torque.getValue(), 0);
        } else if (field == &moveToPos) {
            body_->setPosition(moveToPos.getValue());
        }
    }
    // The group's own handling of children and bboxSize, the redraw, and a stale local matrix.
    return GvGroup::fieldChanged(field);
}
