// telvora-read WORLD...: reads each world through the reader entry the service uses, steps the loads the
// world starts (EXTERNPROTO files) until they settle, prints the reader's messages and one line per world
// "<path>: nodes N routes R protos P". Exit status: 0 when every world read without error, 1 when one
// reported an error, 2 when one could not be opened. With --write OUT, the one world read is saved to OUT in
// the format its name gives (a failed save counts as an error).
//
// Nothing is fetched from the network: a remote URL is answered as unreachable, which lets a declaration
// fall back to its next URL as it would after a failed download. Local files are read only below the
// folders of the worlds named on the command line (and the folders given with --root).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/GString.h"
#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerResources.h"
#include "core/GWorldLoader.h"
#include "formats/GSceneFormats.h"
#include "formats/GvSave.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GLoadSequence.h"
#include "io/GReporter.h"
#include "tools/ToolArguments.h"
#include "tools/ToolConsole.h"
#include "vrml/GTraversal.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kExitOk = 0;
constexpr int32_t kExitReadError = 1;
constexpr int32_t kExitOpenFailed = 2;
// Each pass moves every pending declaration by at least one open or parse; real worlds settle in a few.
constexpr int32_t kMaxPasses = 64;

const char* const kUsage =
    "usage: telvora-read [--root FOLDER] WORLD...\n"
    "       telvora-read [--root FOLDER] WORLD --write OUT\n"
    "Reads each world as the service does and prints its messages and counts; with --write saves the one\n"
    "world in the format OUT's extension names (.wrl, .x3dv, .x3d, ...). Files are read below each world's\n"
    "folder and each --root FOLDER. Exit status: 0 clean, 1 an error was reported, 2 a world cannot be\n"
    "opened or the arguments are wrong.\n";

// Visits the node and every node below it through its node-valued fields, each once. Instances are entered
// through their fields only, not their expansions: PROTO bodies are not part of the world's graph.
template <class Visit>
void walkNodes(GvNode* node, std::unordered_set<GvNode*>& seen, Visit&& visit)
{
    if (node == nullptr || !seen.insert(node).second)
        return;
    visit(*node);
    GvFieldTable* table = node->getFieldTable();
    const int32_t count = table != nullptr ? table->getNumFields() : 0;
    for (int32_t i = 0; i < count; ++i) {
        GvField* field = node->getField(i);
        const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        for (int32_t k = 0; k < access->count(*field); ++k)
            walkNodes(access->node(*field, k), seen, visit);
    }
}

// The declarations' progress, to tell whether a pass changed anything.
std::vector<int64_t> pendingSnapshot(const GPlayer& player)
{
    std::vector<int64_t> snapshot;
    const GvMFNode& pending = player.worldLoader().pendingExternProtos();
    for (int32_t i = 0; i < pending.getCount(); ++i) {
        const auto* proto = rtCast<GvExternProto>(pending.get1Value(i));
        if (proto != nullptr)
            snapshot.push_back(reinterpret_cast<intptr_t>(proto) ^ (int64_t{proto->state()} << 48) ^
                               (int64_t{proto->urlIndex()} << 40));
    }
    return snapshot;
}

// Expands the instances of the world (and those inside expansions) with a traversal that may load.
int32_t expandPass(GPlayer& player, GvScene& scene)
{
    GTraversal traversal;
    traversal.browser = &player;
    traversal.registerWWWElements();
    traversal.loadLevel[kLoadPrototypes] = 2;
    int32_t expanded = 0;
    std::unordered_set<GvNode*> seen;
    std::vector<GvProtoInstance*> instances;
    for (int32_t i = 0; i < scene.children.getCount(); ++i)
        walkNodes(scene.children.get1Value(i), seen, [&](GvNode& node) {
            if (auto* instance = rtCast<GvProtoInstance>(&node))
                instances.push_back(instance);
        });
    // Expansions bring their own instances; they join the list as they appear.
    for (size_t i = 0; i < instances.size(); ++i) {
        GvProtoInstance* instance = instances[i];
        if (!instance->isExpanded() && instance->expand(&traversal))
            ++expanded;
        for (int32_t k = 0; k < instance->expansion().getCount(); ++k)
            walkNodes(instance->expansion().get1Value(k), seen, [&](GvNode& node) {
                if (auto* inner = rtCast<GvProtoInstance>(&node))
                    instances.push_back(inner);
            });
    }
    return expanded;
}

void stepLoads(GPlayer& player, GvScene& scene, PrintingReporter& reporter, RemoteRequests& requests)
{
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        const std::vector<int64_t> before = pendingSnapshot(player);
        const int32_t expanded = expandPass(player, scene);
        const int32_t answered =
            answerRemoteRequestsUnreachable(*player.resources().fileList(), reporter, requests, player.getResourceManager());
        if (expanded == 0 && answered == 0 && pendingSnapshot(player) == before)
            return;
    }
}

int32_t countNodes(GvScene& scene)
{
    std::unordered_set<GvNode*> seen;
    int32_t count = 0;
    for (int32_t i = 0; i < scene.children.getCount(); ++i)
        walkNodes(scene.children.get1Value(i), seen, [&](GvNode&) { ++count; });
    return count;
}

int32_t readWorld(const std::string& argument, const std::string& writePath)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(argument, error);
    const GString widePath = stringFromUtf8(path.string());

    PrintingReporter reporter;
    RemoteRequests requests;
    const GPlayerHandle browser = GPlayer::create();
    GPlayer& player = *browser;
    player.setReporter(&reporter);

    // Every file of the world inherits the hook from the world's file.
    GFileHolder worldFile(new GSceneFile);
    worldFile->setReporter(&reporter);
    worldFile->setRequestHook(&noteRemoteRequest, &requests);
    player.resources().setWorldFile(worldFile.get());

    int32_t status = kExitOk;
    GSceneFileRef reference;
    const int32_t state = reference.open(L"", widePath.text(), L"", L"MAIN", kFileReportErrors, 0, &reporter,
                                         worldFile.get());
    auto* file = rtCast<GSceneFile>(reference.file());
    if (state != kLoadStateLoaded || file == nullptr || !std::filesystem::is_regular_file(path, error)) {
        std::printf("%s: cannot open\n", argument.c_str());
        return kExitOpenFailed;
    }

    GvNodeHandle held(new GvScene);
    auto& scene = static_cast<GvScene&>(*held);
    scene.setBrowser(&player);
    scene.worldUrl.setValue(reference.getUrl());
    scene.baseUrl.setValue(reference.getBaseUrl());
    player.replaceWorld(&scene, nullptr, false, false);

    const GString typeName = reference.getTypeName();
    const int32_t type = worldFileTypeOfFile(widePath.text(), L"", typeName.text());
    const int32_t result = readSceneFile(typeName.text(), type, file, &reporter, &scene, 0);
    // An open failure's HRESULT; the readers' own failures (-1 from the other formats' readers, the classic
    // reader's codes) are read errors of a file that was opened.
    if (result < kGvReadHeaderFailed) {
        std::printf("%s: cannot open\n", argument.c_str());
        status = kExitOpenFailed;
    } else {
        stepLoads(player, scene, reporter, requests);
        if (result < 0 || reporter.errors > 0)
            status = kExitReadError;
        std::printf("%s: nodes %d routes %d protos %d\n", argument.c_str(), countNodes(scene),
                    scene.routes.getCount(), scene.protos.getCount());
        if (!writePath.empty()) {
            const GString path = stringFromUtf8(writePath);
            if (saveScene(&scene, path.text(), &reporter))
                std::printf("saved %s (%d nodes)\n", writePath.c_str(), countNodes(scene));
            else
                status = std::max(status, kExitReadError);
            if (const wchar_t* format = unreadableSaveFormat(path.text())) {
                GString warning;
                warning.format(L"'%s' is saved as %s, which no reader here reads back", path.text(), format);
                reporter.warning(warning.text());
            }
        }
    }
    std::fflush(stdout);
    player.replaceWorld(nullptr, nullptr, false, false);
    held.set(nullptr);
    player.worldLoader().releaseQueuedNodes();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (helpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    std::vector<std::string> worlds;
    std::string writePath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--write" && i + 1 < argc) {
            writePath = argv[++i];
        } else if (argument == "--root" && i + 1 < argc) {
            std::error_code error;
            addAllowedLocalRoot(stringFromUtf8(std::filesystem::absolute(argv[++i], error).string()).text());
        } else if (argument.starts_with("-")) {
            refuseCommandLine(argv[0], "unknown option '" + argument + "'", kUsage);
            return kExitOpenFailed;
        } else {
            worlds.push_back(argument);
        }
    }
    if (worlds.empty() || (!writePath.empty() && worlds.size() != 1)) {
        refuseCommandLine(argv[0], worlds.empty() ? "no world given" : "--write takes one world", kUsage);
        return kExitOpenFailed;
    }

    createEngineFactories(engineClassTables());
    installSceneFormats();
    for (const std::string& world : worlds) {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::absolute(world, error).parent_path();
        addAllowedLocalRoot(stringFromUtf8(folder.string()).text());
    }

    int32_t status = kExitOk;
    for (const std::string& world : worlds) {
        const int32_t worldStatus = readWorld(world, writePath);
        if (worldStatus > status)
            status = worldStatus;
    }
    return status;
}
