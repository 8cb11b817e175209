#pragma once

// A GLSL shader object of the OpenGL render state: a vertex or fragment shader compiled through the ARB
// shader-object entry points. The render state makes it, keeps it in its shader list and deletes it when
// nothing references it any more; the GL object can go before the object does (deleteObject).

#include <cstdint>

#include "device/opengl/GOpenGLCalls.h"
#include "traversal/GShader.h"

class GReporter;

class GglShader : public GShader {
public:
    explicit GglShader(GLenum shaderType) : type(shaderType) {}

    // A shader whose render state is gone goes with its last reference; otherwise the state purges it.
    void onLastRelease() override;
    bool isValid() const override { return handle != 0; }

    // Deletes the GL object; the shader stays and answers not valid.
    void deleteObject(const GOpenGLCalls& calls);
    // Compiles the 8-bit source into the GL object. The failed flag follows the answer; a failure with a
    // driver log longer than one character reaches the reporter as a warning.
    bool compile(const GOpenGLCalls& calls, const char* source, GReporter* reporter);
    // Makes the GL object where the entry points allow and compiles the source into it (failed without one).
    bool build(const GOpenGLCalls& calls, const wchar_t* source, GReporter* reporter);

    GLhandleARB handle = 0;
    // GL_FRAGMENT_SHADER_ARB or GL_VERTEX_SHADER_ARB.
    GLenum type;
    // Set when the render state that made it is destroyed while the shader is still referenced.
    bool detached = false;
};

// The end of a compile or link: reads the status into object's failed flag and reports the driver's log
// with format (taking the object's name and the log) when the status is 0. Answers the status.
bool finishGlslBuild(const GOpenGLCalls& calls, GShader& object, GLhandleARB handle, GLenum statusName,
                     const wchar_t* format, GReporter* reporter);
