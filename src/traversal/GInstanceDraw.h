#pragma once
// One instanced draw of a shape's shell: every visible copy in one call, each copy a record of its matrix,
// through an effect's technique. A node that draws copies this way hands the request to the traversal; the
// next shell drawn takes it to the render state instead of drawing itself once.

#include <cstdint>
#include <memory>
#include <span>

class GReporter;
class GSetStateParameter;
class GShader;

// The device objects of one node's instanced draws (vertex declaration, per-copy buffer), made by a render
// state that instances; the node holds them and drops them when it releases its device objects.
class GInstanceBuffers {
public:
    virtual ~GInstanceBuffers() = default;
    // Drops the device objects; the next draw makes them again.
    virtual void release() = 0;
};

struct GInstanceDraw {
    // Floats of one copy's record: the first three columns of its row-vector matrix (m00 m10 m20 m30, then
    // m01 ..., m02 ...) and (1, 1, 1, 1).
    static constexpr int32_t kRecordFloats = 16;

    // What the render state answered.
    static constexpr int32_t kDrawn = 0;
    static constexpr int32_t kNotTaken = 1;       // no shell took the request
    static constexpr int32_t kFailed = -1;        // a device call failed (reported)
    static constexpr int32_t kNoTechnique = -5;   // the effect lacks the technique asked for
    static constexpr int32_t kRefused = -6;       // the per-copy buffer could not be made, or no instancing

    GInstanceBuffers* buffers = nullptr;
    GShader* effect = nullptr;
    // The technique for a shape drawn without a texture and the one with; null keeps the effect's.
    const wchar_t* plainTechnique = nullptr;
    const wchar_t* texturedTechnique = nullptr;
    // kRecordFloats per visible copy.
    std::span<const float> records;
    // The copies the per-copy buffer is made for (it is made anew when this changes).
    int32_t capacity = 0;
    GSetStateParameter* setter = nullptr;
    GReporter* reporter = nullptr;

    int32_t result = kNotTaken;
    // The technique that was asked for (for the caller's message).
    const wchar_t* techniqueAsked = nullptr;
};
