// telvora-render WORLD --out FRAME.jpg [--size WxH] [--frames N] [--settings FILE] [--stereo MODE] [--device 2|6]
// [--write-texture NAME=IMAGE]...: loads the world (with the browser settings of FILE instead of the
// telvora.properties beside the program) through the browser and frame path the service uses (Direct3D 9 device unless
// --device says otherwise, relative time, loadFile under the browser lock), runs N frame passes into memory through
// one kept bitmap method and writes the last frame's JPEG to FRAME.jpg; before each pass it lets the world's
// background reads end (up to 5 s), and a frame that started reads is drawn again once they have ended (the redraws
// of a run within one such bound). With --stereo the frames render through the stereo mode of that name, its views
// composed into each frame. --device picks the back end: 6 Direct3D 9 (the default), 2 OpenGL. --write-texture
// writes IMAGE into the BufferTexture the world names NAME after the first frame, as an embedding application does
// (the node through the browser's automation interface, the pixels through the node's buffer interface), so the
// later frames show it. One line per frame:
// "frame N: render R ms, read-back B ms, encode E ms".
// Exit status: 0; 1 when the world or any file it names reported an error (a world that did not load
// renders no frame), a file was still being read at the end, the stereo mode was refused, or no frame was
// rendered or written; 2 when the world cannot be opened or the arguments are wrong.
//
// Nothing is fetched from the network: a remote URL is answered as unreachable. Local files are read only
// below the world's folder and the folders given with --root.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/GCodeTable.h"
#include "base/GString.h"
#include "core/EngineClasses.h"
#include "core/GBrowserAutomation.h"
#include "core/GDeviceDescription.h"
#include "core/GFramePass.h"
#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerCapabilities.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerInput.h"
#include "core/GPlayerResources.h"
#include "core/GPlayerStereo.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "formats/GSceneFormats.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GLoadSequence.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/com/ComRef.h"
#include "platform/com/IBufferTexture.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/win32/Bitmap.h"
#include "tools/ToolArguments.h"
#include "tools/ToolConsole.h"
#include "server/HeapTrim.h"
#include "traversal/GRenderBitmapMethod.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvNodeFactory.h"

namespace {

constexpr int32_t kExitOk = 0;
constexpr int32_t kExitFailed = 1;
constexpr int32_t kExitOpenFailed = 2;

struct Options {
    std::string world;
    std::string out;
    int32_t width = 512;
    int32_t height = 384;
    int32_t frames = 1;
    std::string settings;
    std::string stereo;
    int32_t device = 6;
    // Seconds of world time per frame; below 0 the world's time runs with the clock.
    double step = -1.0;
    // BufferTexture names and the image files written into them.
    std::vector<std::pair<std::wstring, std::string>> textureWrites;
};

const char* const kUsage =
    "usage: telvora-render WORLD --out FRAME.jpg [--size WxH] [--frames N] [--settings FILE] [--stereo MODE]\n"
    "                      [--device 2|6] [--step SECONDS] [--root FOLDER]... [--write-texture NAME=IMAGE]...\n"
    "Renders WORLD as the service does and writes the last of N frames to FRAME.jpg. Files are read below\n"
    "the world's folder and each --root FOLDER. With --step the world's time is 0 at the first frame and\n"
    "advances by SECONDS per frame, whatever the frames take. Exit status: 0 written, 1 the world or a file\n"
    "it names failed or no frame, 2 bad arguments or the world cannot be opened.\n";

// The sides a session's page may ask for bound the size here too; the session's frames have even sides.
bool parseSize(const std::string& text, int32_t& width, int32_t& height, std::string& problem)
{
    const GFrameSizeLimit limit;
    if (!parseFrameSize(text, limit.width, limit.height, width, height, problem))
        return false;
    width = evenFrameSide(width);
    height = evenFrameSide(height);
    return true;
}

// Reads the command line into options; what is wrong with it, or empty.
std::string parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool valued = i + 1 < argc;
        std::string problem;
        if (argument == "--root" && valued) {
            std::error_code error;
            addAllowedLocalRoot(stringFromUtf8(std::filesystem::absolute(argv[++i], error).string()).text());
        } else if (argument == "--out" && valued) {
            options.out = argv[++i];
        } else if (argument == "--size" && valued) {
            if (!parseSize(argv[++i], options.width, options.height, problem))
                return problem;
        } else if (argument == "--frames" && valued) {
            char* end = nullptr;
            const long frames = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || frames < 1 || frames > 1000000)
                return "--frames takes a number from 1 to 1000000";
            options.frames = static_cast<int32_t>(frames);
        } else if (argument == "--step" && valued) {
            char* end = nullptr;
            const double step = std::strtod(argv[++i], &end);
            if (*end != 0 || !(step >= 0.0 && step <= 3600.0))
                return "--step takes seconds from 0 to 3600";
            options.step = step;
        } else if (argument == "--settings" && valued) {
            options.settings = argv[++i];
        } else if (argument == "--stereo" && valued) {
            options.stereo = argv[++i];
        } else if (argument == "--device" && valued) {
            const std::string kind = argv[++i];
            if (kind != "2" && kind != "6")
                return "--device takes 6 (Direct3D 9) or 2 (OpenGL)";
            options.device = kind == "6" ? GPlayer::kDeviceDirect3D9 : GPlayer::kDeviceOpenGL;
        } else if (argument == "--write-texture" && valued) {
            const std::string write = argv[++i];
            const size_t equals = write.find('=');
            if (equals == 0 || equals == std::string::npos || equals + 1 == write.size())
                return "--write-texture takes NAME=IMAGE";
            options.textureWrites.emplace_back(stringFromUtf8(write.substr(0, equals)).text(), write.substr(equals + 1));
        } else {
            problem = takeWorldArgument(argument,
                                        {"--root", "--out", "--size", "--frames", "--step", "--settings", "--stereo",
                                         "--device", "--write-texture"},
                                        options.world);
            if (!problem.empty())
                return problem;
        }
    }
    return missingWorldOrOut(options.world, options.out);
}

using PlayerLock = std::lock_guard<GPlayer>;

// The JPEG buffer the bitmap method fills (malloc'd by the encoder).
class JpegBuffer {
public:
    JpegBuffer() = default;
    ~JpegBuffer() { std::free(bytes); }
    JpegBuffer(const JpegBuffer&) = delete;
    JpegBuffer& operator=(const JpegBuffer&) = delete;

    uint8_t* bytes = nullptr;
};

// Writes the picture of file into the BufferTexture node named name as an embedding application does: the
// node through the browser's automation interface, the pixels (bottom row first, as both back ends take a
// texture's rows) through its buffer interface. What went wrong, or empty.
std::string writeBufferTexture(GPlayer& player, const std::wstring& name, const std::string& file)
{
    GImageBuffer image;
    const GString path = stringFromUtf8(file);
    if (loadImageFile(fileTypeFromName(path.text()), path.text(), image, 0) < 0 || image.convertTo(kPixelBGRA) < 0 ||
        image.pixels == nullptr)
        return file + ": no image read";

    // Node references count under the browser's lock.
    const PlayerLock hold(player);
    BSTR text = SysAllocString(name.c_str());
    Node* node = nullptr;
    player.automation().getNode(text, &node);
    SysFreeString(text);
    ComRef<IBufferTexture> buffer = comQuery<IBufferTexture>(node, IID_IBufferTexture);
    if (node != nullptr)
        node->Release();
    if (!buffer)
        return stringToUtf8(name.c_str()) + ": no BufferTexture of that name";
    const HRESULT written =
        buffer.get()->writeRect(image.width, image.height, 0, D3DFMT_A8R8G8B8, 0, image.pixels, image.pitch);
    buffer.reset();
    if (FAILED(written))
        return stringToUtf8(name.c_str()) + ": the texture refused the picture of " + file;
    return {};
}

int32_t loadWorld(GPlayer& player, const std::filesystem::path& path, PrintingReporter& reporter,
                  RemoteRequests& requests)
{
    const GString widePath = stringFromUtf8(path.string());
    GFileHolder file(new GSceneFile);
    file->setReporter(&reporter);
    file->setRequestHook(&noteRemoteRequest, &requests);
    file->localPath = widePath;
    file->url = widePath;
    file->type = worldFileTypeOfFile(widePath.text(), L"", widePath.text());
    player.resources().setWorldFile(file.get());
    int32_t result = 0;
    {
        const PlayerLock hold(player);
        result = player.worldLoader().loadFile(file.get());
    }
    answerRemoteRequestsUnreachable(*player.resources().fileList(), reporter, requests,
                                    player.getResourceManager());
    return result;
}

// Lets the world's background reads (inlines, meshes, images) end before a frame, for at most kReadWait, so
// a still shows what the world's files hold however busy the machine is. Remote files are answered as
// unreachable meanwhile, as after each frame.
constexpr std::chrono::milliseconds kReadWait{5000};

void waitForReads(GPlayer& player, GReporter& reporter, RemoteRequests& requests,
                  std::chrono::steady_clock::time_point until)
{
    const GResourceManager* manager = player.getResourceManager();
    while (manager != nullptr && manager->readsInFlight() && std::chrono::steady_clock::now() < until) {
        answerRemoteRequestsUnreachable(*player.resources().fileList(), reporter, requests,
                                    player.getResourceManager());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Lets the reads end and hands their results to the world, whose completed loads may start further reads
// (a file that arrived names others), until none is left; false when some are still pending at until. Every
// message of a read that ended is in before this returns.
bool settleReads(GPlayer& player, GReporter& reporter, RemoteRequests& requests,
                 std::chrono::steady_clock::time_point until)
{
    for (;;) {
        waitForReads(player, reporter, requests, until);
        {
            const PlayerLock hold(player);
            player.worldLoader().completeLoads();
        }
        const GResourceManager* manager = player.getResourceManager();
        if (manager == nullptr || !manager->readsPending())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int32_t renderWorld(const Options& options)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(options.world, error);
    if (error || !std::filesystem::is_regular_file(path, error)) {
        std::printf("%s: cannot open\n", options.world.c_str());
        return kExitOpenFailed;
    }
    addAllowedLocalRoot(stringFromUtf8(path.parent_path().string()).text());

    PrintingReporter reporter;
    RemoteRequests requests;
    // Links and Anchors are followed through a player control, as the service's engine holder does; made
    // first so that it outlives the browser.
    GPlayerControl control;
    const GPlayerHandle browser = GPlayer::create();
    GPlayer& player = *browser;
    player.setReporter(&reporter);
    control.player = &player;
    control.pointer = &player.input();
    player.picker().setPlayerControl(&control);
    player.setOption(L"relativeTime", L"TRUE");
    player.worldClock().resetWorldClock();
    const RECT rectangle{0, 0, options.width, options.height};
    GDeviceDescription description;
    description.kind = options.device;
    // The device takes its settings (texture filtering, dithering …) from the file as it is made.
    if (!options.settings.empty()) {
        std::error_code unknown;
        GPlayer::setProcessSettingsFile(std::filesystem::absolute(options.settings, unknown).string());
    }
    if (player.createDevice(description, &rectangle) != 0) {
        std::printf("%s: no %s device\n", options.world.c_str(), options.device == 6 ? "Direct3D 9" : "OpenGL");
        player.shutdown();
        return kExitFailed;
    }
    if (!options.settings.empty())
        player.loadConfiguration(stringFromUtf8(options.settings).text());

    // A stepped run holds the clock: the world starts at time 0 and moves on only between frames.
    if (options.step >= 0.0) {
        const PlayerLock hold(player);
        player.setOption(L"pause", L"TRUE");
    }
    const std::wstring step = std::to_wstring(options.step);

    int32_t status = kExitOk;
    const int32_t loaded = loadWorld(player, path, reporter, requests);
    if (loaded < 0) {
        std::printf("%s: world not loaded\n", options.world.c_str());
        player.shutdown();
        return kExitFailed;
    }

    if (!options.stereo.empty()) {
        const PlayerLock hold(player);
        const int32_t code = codeTableFind(stereoModeNames(), stringFromUtf8(options.stereo).text());
        if (code < 0 || !player.stereo().setStereoMode(code)) {
            std::printf("%s: stereo mode refused\n", options.stereo.c_str());
            status = kExitFailed;
        }
    }

    JpegBuffer jpeg;
    uint32_t lastSize = 0;
    {
        std::unique_ptr<GRenderBitmapMethod> kept = player.frameRenderer().createBitmapMethod(L"");
        kept->setOutputBuffer(&jpeg.bytes);
        const GFrameRenderStep render = [&](GPlayer& target, bool& newFrame) {
            return target.renderToBitmap(L"frame.jpg", options.width, options.height, L"", &kept,
                                         &newFrame);
        };
        GFramePassInput input;
        input.resize = true;
        input.width = options.width;
        input.height = options.height;
        // A frame that started reads (its textures, inlines, prototypes, scripts) is drawn again once they
        // have ended or failed, so the frame written shows what they hold; the redraws of a run share one
        // bound, so a file that never arrives delays it once.
        const auto redrawsUntil = std::chrono::steady_clock::now() + kReadWait;
        for (int32_t frame = 1; frame <= options.frames; ++frame) {
            if (frame > 1 && options.step >= 0.0) {
                const PlayerLock hold(player);
                player.setOption(L"timeStep", step.c_str());
            }
            GFramePassResult result;
            double passMs = 0.0;
            for (bool redraw = false;; redraw = true) {
                waitForReads(player, reporter, requests,
                             redraw ? redrawsUntil : std::chrono::steady_clock::now() + kReadWait);
                {
                    const PlayerLock hold(player);
                    player.setRedraw();
                }
                const auto start = std::chrono::steady_clock::now();
                result = runFramePass(player, input, render);
                passMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                const GResourceManager* manager = player.getResourceManager();
                if (result.failed || manager == nullptr || !manager->readsPending() ||
                    std::chrono::steady_clock::now() >= redrawsUntil)
                    break;
            }
            answerRemoteRequestsUnreachable(*player.resources().fileList(), reporter, requests,
                                    player.getResourceManager());
            if (result.newFrame)
                lastSize = kept->lastJpegSize();
            const double readBack = result.newFrame ? kept->lastReadBackMs() : 0.0;
            const double encode = result.newFrame ? kept->lastEncodeMs() : 0.0;
            std::printf("frame %d: render %.2f ms, read-back %.2f ms, encode %.2f ms\n", frame,
                        std::max(0.0, passMs - readBack - encode), readBack, encode);
            std::fflush(stdout);
            // The first frame made the nodes' textures.
            for (const auto& [name, file] : options.textureWrites) {
                const std::string problem = frame == 1 ? writeBufferTexture(player, name, file) : std::string();
                if (!problem.empty()) {
                    std::printf("%s\n", problem.c_str());
                    status = kExitFailed;
                }
            }
        }
    }

    // Errors of the files the world names come while the frames run, or from the reads the last one began.
    // A read still pending at the end fails the run: whether its error would have come is not known.
    if (!settleReads(player, reporter, requests, std::chrono::steady_clock::now() + kReadWait)) {
        std::printf("%s: files still being read after %lld s\n", options.world.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kReadWait).count()));
        status = kExitFailed;
    }
    if (reporter.errors > 0)
        status = kExitFailed;
    if (jpeg.bytes == nullptr || lastSize == 0) {
        std::printf("%s: no frame rendered\n", options.world.c_str());
        status = kExitFailed;
    } else {
        std::ofstream out(options.out, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg.bytes), static_cast<std::streamsize>(lastSize));
        if (!out) {
            std::printf("%s: cannot write\n", options.out.c_str());
            status = kExitFailed;
        }
    }
    // The process's peak resident size, for comparing what worlds cost.
    std::printf("peak resident: %d KiB\n", playerCapability(player, 45));
    player.shutdown();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    keepHeapBetweenFrames();
    if (helpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    Options options;
    if (const std::string problem = parseOptions(argc, argv, options); !problem.empty()) {
        refuseCommandLine(argv[0], problem, kUsage);
        return kExitOpenFailed;
    }
    createEngineFactories(engineClassTables());
    installSceneFormats();
    return renderWorld(options);
}
