#pragma once

// The collision data a shell owns: the triangle model and the mesh interface it reads. The collision code
// derives its own from these; the shell only holds and deletes them.

class GCollisionModel {
public:
    virtual ~GCollisionModel() = default;
};

class GCollisionMesh {
public:
    virtual ~GCollisionMesh() = default;
};
