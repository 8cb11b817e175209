#pragma once
// A scripted driver for tests that need no context: installed into an entry-point table, it answers the
// extension strings, the integer and float queries and wglGetProcAddress from what the test put in it,
// and records the calls that change driver state. One fake at a time; the plain function slots reach it
// through current().

#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/opengl/GOpenGLCalls.h"

class FakeGl {
public:
    FakeGl() { current() = this; }
    ~FakeGl() { current() = nullptr; }
    FakeGl(const FakeGl&) = delete;
    FakeGl& operator=(const FakeGl&) = delete;

    static FakeGl*& current()
    {
        static FakeGl* fake = nullptr;
        return fake;
    }

    // Names wglGetProcAddress resolves; with wglExtensions set, "wglGetExtensionsStringARB" is added.
    std::set<std::string> procs;
    std::string extensions;
    std::string wglExtensions;
    std::map<GLenum, GLint> integers;
    std::map<GLenum, GLfloat> floats;
    // Every name wglGetProcAddress was asked for, and the calls of the scripted entry points.
    std::vector<std::string> asked;
    std::vector<std::string> calls;
    int swapInterval = -1;

    void install(GOpenGLCalls& table)
    {
        if (!wglExtensions.empty())
            procs.insert("wglGetExtensionsStringARB");
        table.glGetString = [](GLenum name) -> const GLubyte* {
            FakeGl* fake = current();
            fake->calls.push_back("glGetString");
            const std::string& text = name == GL_EXTENSIONS ? fake->extensions : fake->vendor;
            return reinterpret_cast<const GLubyte*>(text.c_str());
        };
        table.glGetIntegerv = [](GLenum name, GLint* value) {
            const auto found = current()->integers.find(name);
            if (found != current()->integers.end())
                *value = found->second;
        };
        table.glGetFloatv = [](GLenum name, GLfloat* value) {
            const auto found = current()->floats.find(name);
            if (found != current()->floats.end())
                *value = found->second;
        };
        table.wglGetCurrentDC = []() -> HDC { return nullptr; };
        table.wglGetProcAddress = [](const char* name) -> GlProc {
            FakeGl* fake = current();
            fake->asked.emplace_back(name);
            return fake->procs.count(name) != 0 ? entryFor(name) : nullptr;
        };
    }

    // glEnable, glDisable, glLightf and glLightfv record themselves with their first argument(s).
    void recordLights(GOpenGLCalls& table)
    {
        table.glEnable = [](GLenum cap) { current()->calls.push_back("glEnable " + std::to_string(cap)); };
        table.glDisable = [](GLenum cap) { current()->calls.push_back("glDisable " + std::to_string(cap)); };
        table.glLightf = [](GLenum light, GLenum name, GLfloat) {
            current()->calls.push_back("glLightf " + std::to_string(light) + " " + std::to_string(name));
        };
        table.glLightfv = [](GLenum light, GLenum name, const GLfloat*) {
            current()->calls.push_back("glLightfv " + std::to_string(light) + " " + std::to_string(name));
        };
    }

    // Every entry point of a slot list, as names.
    template <class List>
    static std::vector<std::string> names(List list)
    {
        std::vector<std::string> result;
        list([&result](const char* name) { result.emplace_back(name); });
        return result;
    }

private:
    static void anyEntry() {}

    // The entry points that detection or a test calls get their own scripted functions; the others are never called.
    static GlProc entryFor(const std::string& name)
    {
        if (name == "wglGetExtensionsStringARB") {
            WglGetExtensionsStringARBFn entry = [](HDC) { return current()->wglExtensions.c_str(); };
            return reinterpret_cast<GlProc>(entry);
        }
        if (name == "wglSwapIntervalEXT") {
            WglSwapIntervalEXTFn entry = [](int interval) {
                current()->swapInterval = interval;
                return 1;
            };
            return reinterpret_cast<GlProc>(entry);
        }
        if (name == "glPNTrianglesiATI") {
            PFNGLPNTRIANGLESIATIPROC entry = [](GLenum, GLint) { current()->calls.push_back("glPNTrianglesiATI"); };
            return reinterpret_cast<GlProc>(entry);
        }
        if (name == "glActiveTextureARB") {
            PFNGLACTIVETEXTUREARBPROC entry = [](GLenum) { current()->calls.push_back("glActiveTextureARB"); };
            return reinterpret_cast<GlProc>(entry);
        }
        if (name == "glMultiTexCoord2fvARB") {
            decltype(&::glMultiTexCoord2fvARB) entry = [](GLenum, const GLfloat*) {
                current()->calls.push_back("glMultiTexCoord2fvARB");
            };
            return reinterpret_cast<GlProc>(entry);
        }
        return anyEntry;
    }

    std::string vendor = "Fake";
};

// Slot lists as arguments of FakeGl::names: TELVORA_GL_NAMES(TELVORA_GL_GROUP_VERSION12).
#define TELVORA_GL_NAME_OF(type, name) add(#name);
#define TELVORA_GL_NAMES(LIST) [](auto add) { LIST(TELVORA_GL_NAME_OF) }
