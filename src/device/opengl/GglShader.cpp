/*
 * Compiles GLSL source into an ARB shader object and turns the driver's verdict into a flag and a
 * warning. build() makes the object if needed, converts the source and calls compile(), which ends
 * in finishGlslBuild; program linking uses that same function.
 */
#include "device/opengl/GglShader.h"

#include <algorithm>
#include <string>

#include "io/GReporter.h"
#include "platform/win32/CodePage.h"

bool finishGlslBuild(const GOpenGLCalls& calls, GShader& object, GLhandleARB handle, GLenum statusName,
                     const wchar_t* format, GReporter* reporter)
{
    // Starts at 0, so a missing query function counts as a failed build.
    GLint status = 0;
    if (calls.glGetObjectParameterivARB != nullptr)
        calls.glGetObjectParameterivARB(handle, statusName, &status);
    if (status != 0) {
        object.flags &= ~GShader::kFailed;
        return true;
    }
    object.flags |= GShader::kFailed;

    GLint length = 0;
    if (calls.glGetObjectParameterivARB != nullptr)
        calls.glGetObjectParameterivARB(handle, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The length includes the terminating zero, so 1 means an empty log.
    if (length <= 1 || calls.glGetInfoLogARB == nullptr)
        return false;
    std::string log(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    calls.glGetInfoLogARB(handle, length, &written, log.data());
    // written leaves out the terminator, so this drops it; the clamp keeps an odd driver answer
    // inside the buffer.
    log.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
    if (reporter != nullptr) {
        const std::wstring text = codePageToWide(CP_ACP, log);
        reportWarning(reporter, format, object.name.text() != nullptr ? object.name.text() : L"", text.c_str());
    }
    return false;
}

void GglShader::onLastRelease()
{
    // The object may be gone after this call, so nothing may touch it afterwards.
    if (detached)
        delete this;
}

void GglShader::deleteObject(const GOpenGLCalls& calls)
{
    if (handle == 0)
        return;
    if (calls.glDeleteObjectARB != nullptr)
        calls.glDeleteObjectARB(handle);
    handle = 0;
}

bool GglShader::compile(const GOpenGLCalls& calls, const char* source, GReporter* reporter)
{
    // Without a GL object or the entry points there is nothing to compile into.
    if (handle == 0 || source == nullptr || calls.glShaderSourceARB == nullptr || calls.glCompileShaderARB == nullptr) {
        flags |= kFailed;
        return false;
    }
    const GLcharARB* sources[1] = {source};
    // The null lengths argument makes GL read the source up to its terminating zero.
    calls.glShaderSourceARB(handle, 1, sources, nullptr);
    calls.glCompileShaderARB(handle);
    return finishGlslBuild(calls, *this, handle, GL_OBJECT_COMPILE_STATUS_ARB, L"Error compiling GL shader '%s':%s",
                           reporter);
}

bool GglShader::build(const GOpenGLCalls& calls, const wchar_t* source, GReporter* reporter)
{
    // An existing object is kept, so building again replaces its source. If creation fails the
    // handle stays 0 and compile() sets the failed flag.
    if (handle == 0 && calls.glCreateShaderObjectARB != nullptr)
        handle = calls.glCreateShaderObjectARB(type);
    const std::string text = source != nullptr ? wideToCodePage(CP_ACP, source) : std::string();
    return compile(calls, text.c_str(), reporter);
}
