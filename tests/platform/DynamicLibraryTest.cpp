#include "platform/loader/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <string>

TEST(DynamicLibrary, WindowsNamesMapOntoTheLoaderNames)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"glu32.dll", "libGLU.so.1"},  {"GLU32.DLL", "libGLU.so.1"},    {"glu32", "libGLU.so.1"},
        {"opengl32.dll", "libOSMesa.so.8"}, {"OpenGL32", "libOSMesa.so.8"},     {"ddraw.dll", ""},
        {"user32", ""},                 {"libm.so.6", "libm.so.6"},     {"", ""},
        {"/usr/lib/x.so", "/usr/lib/x.so"},
        {"PhysXLoader.dll", "libtelvora-physics.so"}, {"physxloader", "libtelvora-physics.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loaderNameForLibrary(c.name), c.expected) << c.name;
}

TEST(DynamicLibrary, LoadsGluAndFindsItsEntryPointsByName)
{
    HMODULE glu = LoadLibraryW(L"glu32.dll");
    ASSERT_NE(glu, nullptr);
    EXPECT_NE(GetProcAddress(glu, "gluNewTess"), nullptr);
    EXPECT_NE(GetProcAddress(glu, "gluTessVertex"), nullptr);
    EXPECT_EQ(GetProcAddress(glu, "gluNoSuchEntry"), nullptr);
    EXPECT_EQ(GetProcAddress(glu, nullptr), nullptr);
    EXPECT_TRUE(FreeLibrary(glu));

    HMODULE gl = LoadLibraryA("opengl32.dll");
    ASSERT_NE(gl, nullptr);
    EXPECT_NE(GetProcAddress(gl, "glGetString"), nullptr);
    EXPECT_TRUE(FreeLibrary(gl));
}

// The project's own engine library opens from the program's folder, where the build puts it.
TEST(DynamicLibrary, ThePhysicsEngineOpensFromBesideTheProgram)
{
    DynamicLibrary engine("PhysXLoader.dll");
    ASSERT_TRUE(engine.isLoaded());
    EXPECT_NE(engine.symbol<void (*)()>("NxCreatePhysicsSDK"), nullptr);
    EXPECT_NE(engine.symbol<void (*)()>("NxGetCookingLib"), nullptr);
}

TEST(DynamicLibrary, MissingLibrariesAndNullArgumentsFail)
{
    EXPECT_EQ(LoadLibraryA("missing-library.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("libtelvora-missing.so.1"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "gluNewTess"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(DynamicLibrary, HolderFreesItsLibraryAndMoves)
{
    DynamicLibrary missing("missing-library.dll");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.symbol<void (*)()>("gluNewTess"), nullptr);

    DynamicLibrary glu("glu32.dll");
    ASSERT_TRUE(glu.isLoaded());
    using NewTess = void* (*)();
    EXPECT_NE(glu.symbol<NewTess>("gluNewTess"), nullptr);
    DynamicLibrary moved(std::move(glu));
    EXPECT_FALSE(glu.isLoaded());
    EXPECT_TRUE(moved.isLoaded());
    moved.reset();
    EXPECT_FALSE(moved.isLoaded());
}
