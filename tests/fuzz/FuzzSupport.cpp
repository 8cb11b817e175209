#include "FuzzSupport.h"

#include "core/EngineClasses.h"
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
