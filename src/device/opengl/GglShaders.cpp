// The OpenGL render state's GLSL operations: making shader objects and programs, making a program
// current, purging them, and filling a program's state-bound uniforms before a draw.
#include <memory>

#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglShader.h"
#include "device/opengl/GglShaderProgram.h"

namespace {

// Deletes the unreferenced objects of a list after dropping their GL objects; the list owns them.
template <class Object>
void purgeList(GShader*& head, const GOpenGLCalls& calls)
{
    // Head is taken by reference because unlinking the first object has to move the caller's list
    // head as well.
    GShader* object = head;
    while (object != nullptr) {
        // The successor is read before the purge, since object may be deleted below and its next
        // link would go with it.
        GShader* next = object->next;
        if (object->refCount <= 0) {
            auto* owned = static_cast<Object*>(object);
            owned->deleteObject(calls);
            // Unlinking has to come before the deletion, or the list would keep a pointer to freed
            // memory.
            owned->unlinkFrom(head);
            std::unique_ptr<Object>{owned}.reset();
        }
        object = next;
    }
}

// Drops every GL object of a list; what is still referenced leaves the list and goes with its last
// reference, the rest is deleted now.
template <class Object>
void releaseList(GShader*& head, const GOpenGLCalls& calls)
{
    // Each pass unlinks the head, whatever its reference count, so the loop ends once the list is
    // empty.
    while (head != nullptr) {
        auto* object = static_cast<Object*>(head);
        object->deleteObject(calls);
        object->unlinkFrom(head);
        // The list gives up ownership here: a detached object is left to its remaining references,
        // and an unreferenced one has nobody else to delete it.
        if (object->refCount > 0)
            object->detached = true;
        else
            std::unique_ptr<Object>{object}.reset();
    }
}

}  // namespace

// The shader is returned whether or not it compiled, so callers can't take a non-null result as
// success. It starts with no references and stays in the list, so the next purgeShaders deletes it
// unless someone has taken one by then.
GglShader* GglRenderState::createShader(GLenum type, const wchar_t* source, const wchar_t* name,
                                        GReporter* reporter)
{
    auto shader = std::make_unique<GglShader>(type);
    shader->name = name;
    GglShader* made = shader.release();  // the shader list owns it from here
    made->linkInto(shaderObjects);
    made->refCount = 0;
    if (hasShaderObjects)
        made->build(*this, source, reporter);
    else
        made->compile(*this, nullptr, reporter);
    return made;
}

GglShader* GglRenderState::createFragmentShader(const wchar_t* source, const wchar_t* name, GReporter* reporter)
{
    return createShader(GL_FRAGMENT_SHADER_ARB, source, name, reporter);
}

GglShader* GglRenderState::createVertexShader(const wchar_t* source, const wchar_t* name, GReporter* reporter)
{
    return createShader(GL_VERTEX_SHADER_ARB, source, name, reporter);
}

// Without GLSL support the program still exists, but its handle stays 0 and useShaderProgram
// refuses it. It too starts unreferenced and is open to the next purgeShaders.
GglShaderProgram* GglRenderState::createShaderProgram()
{
    GglShaderProgram* made = std::make_unique<GglShaderProgram>().release();  // the program list owns it
    made->linkInto(shaderPrograms);
    made->refCount = 0;
    if (hasShaderObjects && glCreateProgramObjectARB != nullptr)
        made->handle = glCreateProgramObjectARB();
    made->calls = this;
    return made;
}

bool GglRenderState::useShaderProgram(GglShaderProgram* program)
{
    // A failed link leaves no executable worth drawing with; GL would refuse a program without a handle.
    if (program == nullptr || program->handle == 0 || program->hasFailed() || glUseProgramObjectARB == nullptr) {
        unbindShaders();
        return false;
    }
    // The GL call is skipped only when this program is already recorded as current and in use;
    // bindCurrentProgram clears both records to force it.
    if (currentProgram != program || !programInUse)
        glUseProgramObjectARB(program->handle);
    program->inUse = true;
    currentProgram = program;
    programInUse = true;
    return true;
}

GShader* GglRenderState::createLinkedProgram(GShader* const* shaders, int32_t count, const wchar_t* name,
                                             GReporter* reporter)
{
    if (!hasShaderObjects)
        return nullptr;
    GglShaderProgram* made = createShaderProgram();
    made->name = name != nullptr ? name : L"";
    // A failed link still returns the program; its failed flag is what later makes
    // useShaderProgram turn it down.
    made->linkShaders(*this, shaders, count, reporter);
    return made;
}

GShaderParameters* GglRenderState::programParameters(GShader* program)
{
    // The cast yields null for a null program and for a GShader of another class.
    return dynamic_cast<GglShaderProgram*>(program);
}

bool GglRenderState::useLinkedProgram(GShader* program)
{
    // A program of another class becomes null here, which unbinds the current one and answers
    // false.
    return useShaderProgram(dynamic_cast<GglShaderProgram*>(program));
}

bool GglRenderState::programDeclaresTransparent(GShader* program)
{
    const auto* made = dynamic_cast<GglShaderProgram*>(program);
    return made != nullptr && made->declaresTransparent;
}

void GglRenderState::bindCurrentProgram()
{
    auto* program = static_cast<GglShaderProgram*>(currentProgram);  // only useShaderProgram sets it
    // Clearing the record first makes the comparison in useShaderProgram fail, so the program is
    // sent to GL again even if it was current before.
    currentProgram = nullptr;
    programInUse = false;
    if (program != nullptr && useShaderProgram(program))
        return;
    // Reached when there was no current program or it was refused; program 0 returns GL to
    // fixed-function drawing.
    if (hasShaderObjects && glUseProgramObjectARB != nullptr)
        glUseProgramObjectARB(0);
}

void GglRenderState::purgeShaders()
{
    // A current program without references is about to be deleted, so it is unbound first to keep
    // currentProgram from dangling.
    if (currentProgram != nullptr && currentProgram->refCount <= 0)
        unbindShaders();
    purgeList<GglShader>(shaderObjects, *this);
    purgeList<GglShaderProgram>(shaderPrograms, *this);
}

void GglRenderState::releaseShaderObjects()
{
    // Unlike in purgeShaders, the reference count doesn't matter here, because even referenced
    // programs lose their GL object below.
    if (currentProgram != nullptr)
        unbindShaders();
    releaseList<GglShader>(shaderObjects, *this);
    releaseList<GglShaderProgram>(shaderPrograms, *this);
}

// The program must be current, because GL sends uniform values to the program in use. Each binding
// goes first to applyStateParameter, and only what that declines reaches the switch. With
// parameter 65 at location 3, for example, the front material's ambient colour goes to location 3.
void GglRenderState::applyAutoParameters(GglShaderProgram& program)
{
    auto send4 = [this](int32_t location, const GLfloat* value) {
        if (glUniform4fvARB != nullptr)
            glUniform4fvARB(location, 1, value);
    };
    auto color4 = [&send4](int32_t location, const Point4<float>& color) {
        const GLfloat value[4] = {color.x, color.y, color.z, color.w};
        send4(location, value);
    };
    for (const GglShaderProgram::ParameterBinding& binding : program.parameterBindings) {
        if (program.applyStateParameter(*this, binding))
            continue;
        const int32_t location = binding.location;
        switch (binding.parameter) {
        case 64:
            color4(location, currentColor);
            break;
        case 65:
            color4(location, frontMaterial.ambient);
            break;
        case 66:
            color4(location, frontMaterial.diffuse);
            break;
        case 67:
            color4(location, frontMaterial.specular);
            break;
        case 68:
            color4(location, frontMaterial.emission);
            break;
        case 69:
            program.setFloat(location, frontMaterial.shininess);
            break;
        case 70:
            program.setFloat(location, alphaReference);
            break;
        case 71:
            program.setFloat(location, pointSize);
            break;
        case 72:
            program.setBool(location, fog ? 1 : 0);
            break;
        case 73:
            program.setInt(location, static_cast<int32_t>(fogRecord.mode));
            break;
        case 74:
            color4(location, fogRecord.color);
            break;
        // Four fog settings share one vec4: start 10, end 50, density 0.5 and radial off arrive as
        // (10, 50, 0.5, 0).
        case 75: {
            const GLfloat value[4] = {fogRecord.start, fogRecord.end, fogRecord.density, fogRecord.radial ? 1.0f : 0.0f};
            send4(location, value);
            break;
        }
        case 76:
            color4(location, ambient);
            break;
        case 119:
            color4(location, textureFactor);
            break;
        // An id that neither step handles sends nothing, so the uniform keeps the value it had.
        default:
            break;
        }
    }
}
