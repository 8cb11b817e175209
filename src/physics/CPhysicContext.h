#pragma once

// The physics scene of the engine-neutral layer: it creates and owns the entities, static ones in one list
// and dynamic ones in another, and holds the scene-wide values. Sizes are full edge lengths; points are
// arrays of vectors; triangles are three indices each.

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/CPhysicDescs.h"
#include "physics/CPhysicEntity.h"
#include "platform/com/ComTypes.h"

class CPhysicContext {
public:
    using Vec = Point3<float>;
    using ShapeList = std::vector<std::unique_ptr<CShapeDesc>>;

    virtual ~CPhysicContext();

    virtual void releaseScene() = 0;
    virtual void simulate(float step) = 0;
    // Destroys every dynamic, then every static entity.
    virtual void clearEntities();
    // Takes the entity out of the list its static byte names (the first occurrence) and destroys it; an
    // entity in neither list is left alone.
    virtual void removeEntity(CPhysicEntity* entity);
    // Static bodies, appended to the static list; the context keeps them. Null when none could be made.
    virtual CPhysicEntity* createPlane(float nx, float ny, float nz, float distance) = 0;
    virtual CPhysicEntity* createStaticBox(float sx, float sy, float sz, const Matrix& pose) = 0;
    virtual CPhysicEntity* createStaticSphere(float radius, const Matrix& pose) = 0;
    virtual CPhysicEntity* createStaticCompound(const ShapeList& shapes, const Matrix& pose) = 0;
    virtual CPhysicEntity* createStaticConvex(const Vec* points, uint32_t count, const Matrix& pose) = 0;
    virtual CPhysicEntity* createStaticTriangleMesh(const Vec* points, uint32_t count, const uint32_t* triangles,
                                                    uint32_t triangleCount, const Matrix& pose) = 0;
    // Dynamic bodies, appended to the dynamic list.
    virtual CPhysicEntity* createBox(float mass, float sx, float sy, float sz, const Matrix& pose) = 0;
    virtual CPhysicEntity* createSphere(float mass, float radius, const Matrix& pose) = 0;
    virtual CPhysicEntity* createCompound(const ShapeList& shapes, float mass, const Matrix& pose) = 0;
    virtual CPhysicEntity* createConvex(const Vec* points, uint32_t count, float mass, const Matrix& pose) = 0;
    virtual void setGravity(float x, float y, float z) = 0;
    virtual void setTiming(float step, int32_t iterations) = 0;
    virtual void setERP(float) {}
    virtual void setCFM(float) {}
    virtual void applyMaterial(CPhysicEntity*, float /*dynamicFriction*/, float /*staticFriction*/,
                               float /*restitution*/)
    {
    }

    const std::vector<std::unique_ptr<CPhysicEntity>>& dynamicEntities() const { return dynamic_; }
    const std::vector<std::unique_ptr<CPhysicEntity>>& staticEntities() const { return static_; }

    HRESULT status = E_FAIL;
    // The scene values, with the context's own CFM and ERP.
    CPhysicContextDesc values = contextDefaults();

protected:
    static CPhysicContextDesc contextDefaults()
    {
        CPhysicContextDesc defaults;
        defaults.cfm = 0.0005f;
        defaults.erp = 0.649f;
        return defaults;
    }
    // Appends a new entity to the list its static byte names; the entity, which the context keeps.
    CPhysicEntity* adopt(std::unique_ptr<CPhysicEntity> entity);

private:
    std::vector<std::unique_ptr<CPhysicEntity>> dynamic_;
    std::vector<std::unique_ptr<CPhysicEntity>> static_;
};
