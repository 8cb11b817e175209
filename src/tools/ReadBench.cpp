// telvora-read-bench WORLD [ROUNDS [READERS...]]: prints the wall and CPU time per world when 1, 2 and 4
// readers (or the counts given) in one process read the same classic-encoding world at once, each reader
// also compiling a script of the size of its Scripts after every read. Each reader is a session as the
// service has them: a browser of its own after the process vocabulary is sealed, a name table per world.
// Time per world that stays flat as readers are added means readers do not wait for each other. Prints
// figures, asserts nothing.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "formats/GSceneFormats.h"
#include "io/GMemoryStreams.h"
#include "io/GReporter.h"
#include "script/GvScript.h"
#include "script/VsProgram.h"
#include "tools/ToolArguments.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

// A script of many small functions, compiled once per read.
std::wstring scriptSource()
{
    std::wstring source;
    for (int32_t i = 0; i < 200; ++i)
        source += L"function f" + std::to_wstring(i) + L"(a, b) { var s = 0; for (var k = 0; k < a; k++) { s += k * b; } "
                  L"return s; }\n";
    return source;
}

// One world read into a browser, then a script compiled for a Script of that world.
bool readOnce(GPlayer& browser, const std::string& bytes, const std::wstring& script)
{
    GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GvByteReader byteReader(&stream);
    GvTextParser parser;
    parser.setInputReader(&byteReader);
    browser.setWorldNames(browser.newWorldNames());
    GvNodeHandle world(new GvScene);
    auto* scene = static_cast<GvScene*>(world.get());
    scene->setBrowser(&browser);
    const bool read = scene->readScene(parser) == 0;
    GvNodeHandle owner(new GvScript);
    owner->setBrowser(&browser);
    VsProgram program(static_cast<GvScript*>(owner.get()));
    return program.compile(script.c_str(), static_cast<int32_t>(script.size()), L"bench") && read;
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

const char* const kUsage =
    "usage: telvora-read-bench WORLD [ROUNDS [READERS...]]\n"
    "Prints the wall and CPU time per world when 1, 2 and 4 readers (or the counts given) in one process read\n"
    "WORLD at once, ROUNDS times (default 4), each compiling a script after every read.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 1, 1000, kUsage); answered >= 0)
        return answered;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "telvora-read-bench: cannot read %s\n", argv[1]);
        return 2;
    }
    const int32_t rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    createEngineFactories(engineClassTables());
    sealProcessVocabulary(engineClassTables());
    installSceneFormats();
    const std::wstring script = scriptSource();
    const GPlayerHandle first = GPlayer::create();
    const bool read = readOnce(*first, bytes, script);
    first->shutdown();
    if (!read) {
        std::fprintf(stderr, "telvora-read-bench: %s did not read\n", argv[1]);
        return 1;
    }
    std::vector<int32_t> readerCounts;
    for (int i = 3; i < argc; ++i)
        readerCounts.push_back(std::max(1, std::atoi(argv[i])));
    if (readerCounts.empty())
        readerCounts = {1, 2, 4};
    for (int32_t readers : readerCounts) {
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int32_t r = 0; r < readers; ++r) {
            threads.emplace_back([&] {
                const GPlayerHandle browser = GPlayer::create();
                for (int32_t i = 0; i < rounds; ++i)
                    readOnce(*browser, bytes, script);
                browser->shutdown();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = processCpuSeconds() - cpuStart;
        std::printf("%d reader%s at once: %8.1f ms per world, cpu %6.1f ms per world (%d worlds in %.2f s)\n",
                    readers, readers == 1 ? " " : "s", seconds * 1000.0 / rounds, cpu * 1000.0 / (readers * rounds),
                    readers * rounds, seconds);
    }
    return 0;
}
