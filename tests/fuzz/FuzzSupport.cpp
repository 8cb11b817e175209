#include "FuzzSupport.h"

#include "core/EngineClasses.h"
#include "platform/d3d9/D3D9.h"
#include "platform/loader/DynamicLibrary.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fuzzsupport {

namespace {

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "telvora-fuzz-XXXXXX").string();
        check(mkdtemp(pattern.data()) != nullptr, "no scratch folder", pattern);
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path;
};

}  // namespace

void ensureEngineFactories()
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
}

IDirect3DDevice9* direct3DDevice()
{
    static IDirect3DDevice9* device = [] {
        DynamicLibrary library("d3d9.dll");
        using Create = HRESULT (*)(uint32_t, IDirect3D9Ex**);
        const Create create = library.symbol<Create>("Direct3DCreate9Ex");
        IDirect3D9Ex* direct3d = nullptr;
        check(create != nullptr && SUCCEEDED(create(D3D_SDK_VERSION, &direct3d)), "no Direct3D");
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = 16;
        parameters.BackBufferHeight = 16;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = 1;
        IDirect3DDevice9Ex* made = nullptr;
        check(SUCCEEDED(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                 &parameters, nullptr, &made)),
              "no Direct3D device");
        direct3d->Release();
        return static_cast<IDirect3DDevice9*>(made);
    }();
    return device;
}

const std::string& scratchFolder()
{
    static const ScratchFolder folder;
    return folder.path;
}

void check(bool condition, const char* what, const std::string& detail)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

bool liesBelow(const std::string& path, const std::string& folder)
{
    const std::filesystem::path inner = std::filesystem::absolute(path).lexically_normal();
    const std::filesystem::path outer = std::filesystem::absolute(folder).lexically_normal();
    const std::filesystem::path rest = inner.lexically_relative(outer);
    return !rest.empty() && *rest.begin() != "..";
}

void prepareSceneReader(GvParser& reader, GvScene& scene, GReporter& reporter, const wchar_t* sourceName)
{
    reader.reporter = &reporter;
    reader.scene = &scene;
    reader.nodeFactory = sceneNodeFactory();
    reader.fieldFactory = sceneFieldFactory();
    reader.statementSink = &scene.statementSink();
    reader.sourceName = sourceName;
}

}  // namespace fuzzsupport
