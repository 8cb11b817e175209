#pragma once

// What the physics layer reads of a scene node that has a body: the node's world matrix as it was last
// rendered (rows 0 to 2 its world axes, row 3 its position) and whether its body is static. The
// PhysicsTransform node implements it; an entity keeps its owner to be found again.

class Matrix;

class GPhysicsBodyOwner {
public:
    virtual const Matrix& physicsWorldMatrix() const = 0;
    virtual bool physicsFixed() const = 0;

protected:
    ~GPhysicsBodyOwner() = default;
};
