// Prints figures of shell drawing through the OpenGL render state on the off-screen device: the time of a
// frame of many small shells drawn in immediate mode, through client arrays and from buffer objects, and
// how many GL buffers the buffer objects take (small shells share pools, so few).

#include "device/opengl/GOpenglDeviceWGL.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/glRenderBuffer.h"
#include "geometry/GShell.h"
#include "platform/win32/Window.h"
#include "tools/ToolArguments.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"
#include "vrml/GvNode.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A grid of cells x cells quads (two triangles each) in the square at (x, y) of side size.
GShell* gridShell(float x, float y, float size, int32_t cells)
{
    std::vector<Point3<float>> points;
    std::vector<int32_t> faces;
    for (int32_t r = 0; r <= cells; ++r) {
        for (int32_t c = 0; c <= cells; ++c)
            points.push_back({x + size * float(c) / float(cells), y + size * float(r) / float(cells), 0.0f});
    }
    for (int32_t r = 0; r < cells; ++r) {
        for (int32_t c = 0; c < cells; ++c) {
            const int32_t a = r * (cells + 1) + c;
            const int32_t b = a + cells + 1;
            faces.insert(faces.end(), {3, a, a + 1, b + 1, 3, a, b + 1, b});
        }
    }
    return GShell::constructWithFaces(int32_t(points.size()), points.data(), int32_t(faces.size()), faces.data());
}

}  // namespace

const char* const kUsage =
    "usage: telvora-gl-shell-bench\n"
    "Prints the time of a frame of many small shells drawn in immediate mode, through client arrays and from\n"
    "buffer objects, and how many GL buffers the buffer objects take.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    constexpr int32_t kWidth = 512;
    constexpr int32_t kHeight = 384;
    constexpr int32_t kSide = 40;
    constexpr int32_t kCells = 5;
    HWND window = CreateWindowExW(0, L"BenchView", L"View", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, nullptr, nullptr);
    GOpenglDeviceWGL device(GetDC(window));
    GglRenderState* gl = device.getRenderState();
    if (!gl || device.setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true) <= 0 ||
        !gl->initCapabilities()) {
        std::fprintf(stderr, "gl-shell-bench: no off-screen context\n");
        return 1;
    }
    gl->setViewportSize(kWidth, kHeight);
    GCamera camera;
    camera.eye = {0.0f, 0.0f, 3.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.windowWidth = camera.windowHeight = 2.0;
    camera.nearDistance = 0.1;
    camera.farDistance = 10.0;
    gl->setCamera(camera, 0);
    GLightHandle light;
    GMaterialHandle material;
    gl->setLightingAllowed(true);
    gl->setRenderMode(6);
    gl->setDirectionalLight(light, 0, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f});
    gl->enableLight(0, light);
    gl->setMaterial(material, {0, 0, 0}, {0.8f, 0.4f, 0.2f}, {0, 0, 0}, {0, 0, 0}, 1.0f, 0.0f, false);

    std::vector<GvNodeHandle> held;
    std::vector<GShell*> shells;
    const float step = 2.0f / kSide;
    for (int32_t i = 0; i < kSide * kSide; ++i) {
        GShell* shell = gridShell(-1.0f + step * float(i % kSide), -1.0f + step * float(i / kSide), step * 0.9f,
                                  kCells);
        held.emplace_back(shell);
        shells.push_back(shell);
    }
    std::printf("%d shells of %d triangles each\n", kSide * kSide, 2 * kCells * kCells);

    struct Mode {
        const char* name;
        bool arrays;
        bool buffers;
    };
    const Mode modes[] = {{"immediate mode", false, false}, {"client arrays", true, false},
                          {"buffer objects", true, true}};
    GGeometryTraversal traversal;
    for (const Mode& mode : modes) {
        if (mode.buffers && !gl->hasVertexBufferObject)
            continue;
        gl->useVertexArrays = mode.arrays;
        gl->useVertexBufferObject = mode.buffers;
        auto drawFrame = [&]() {
            gl->clear(true, true, false, false);
            for (GShell* shell : shells)
                shell->render(traversal, *gl);
            gl->glFinish();
        };
        drawFrame();
        const int frames = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f)
            drawFrame();
        std::printf("%-16s %8.2f ms per frame\n", mode.name, 1000.0 * secondsSince(start) / frames);
    }
    int32_t pools = 0;
    int32_t ownBuffers = 0;
    for (GVertexBuffer* entry : gl->renderBuffers) {
        if (auto* buffer = dynamic_cast<glRenderBuffer*>(entry))
            (buffer->isPool ? pools : ownBuffers) += 1;
    }
    std::printf("GL vertex buffers for %d shells: %d pool(s), %d of their own\n", kSide * kSide, pools, ownBuffers);
    held.clear();
    device.releaseCurrent();
    DestroyWindow(window);
    return 0;
}
