// Prints figures of the off-screen OpenGL device: context set-up, frame read-back at the service's frame
// size, and resident memory over many pixel-buffer sizes (which must not grow with the number of sizes).

#include "device/opengl/GOpenglDeviceWGL.h"
#include "device/opengl/GglRenderState.h"
#include "platform/win32/Window.h"
#include "tools/ToolArguments.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long total = 0;
    long resident = 0;
    statm >> total >> resident;
    return resident * 4 / 1024;
}

}  // namespace

const char* const kUsage =
    "usage: telvora-gl-device-bench\n"
    "Prints figures of the off-screen OpenGL device: context set-up, frame read-back and resident memory\n"
    "over many pixel-buffer sizes.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    constexpr int32_t kWidth = 512;
    constexpr int32_t kHeight = 384;
    HWND window = CreateWindowExW(0, L"BenchView", L"View", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, nullptr, nullptr);
    const int setups = 20;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < setups; ++i) {
        GOpenglDeviceWGL device(GetDC(window));
        if (!device.getRenderState()
            || device.setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true) <= 0) {
            std::fprintf(stderr, "gl-device-bench: no off-screen context\n");
            return 1;
        }
    }
    std::printf("device set-up (probe, format, pixel buffer, context): %8.2f ms\n",
                1000.0 * secondsSince(start) / setups);

    GOpenglDeviceWGL device(GetDC(window));
    GglRenderState* state = device.getRenderState();
    if (!state || device.setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true) <= 0
        || !state->initCapabilities())
        return 1;
    BITMAPINFOHEADER header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biBitCount = 24;
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
    const int reads = 200;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i) {
        state->glClearColor(float(i % 2), 0.0f, 0.0f, 1.0f);
        state->glClear(GL_COLOR_BUFFER_BIT);
        device.readPixels(header, frame.data());
    }
    std::printf("clear and read back %dx%d (24-bit):              %8.2f ms per frame\n", kWidth, kHeight,
                1000.0 * secondsSince(start) / reads);

    // Each pass takes 200 sizes not seen before: growth that goes on from the first pass to the third would
    // be memory kept per size or per buffer.
    std::printf("resident memory before resizing: %ld MB\n", residentMegabytes());
    for (int pass = 1; pass <= 3; ++pass) {
        for (int i = 0; i < 400; ++i)
            device.resize(kWidth, kHeight + 1 + pass * 200 + i % 200);
        std::printf("after %4d resizes over %3d sizes:   %ld MB\n", pass * 400, pass * 200, residentMegabytes());
    }
    device.releaseCurrent();
    DestroyWindow(window);
    return 0;
}
