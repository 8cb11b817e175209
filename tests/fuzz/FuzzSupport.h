#pragma once
// What the fuzz targets share: a reporter that drops every message, the engine's factories, a scratch
// folder per process and a check that stops the run with a message.

#include "io/GReporter.h"

#include <cstddef>
#include <cstdint>
#include <string>

class GvParser;
struct IDirect3DDevice9;
class GvScene;

namespace fuzzsupport {

// Messages about broken input are expected by the thousand; formatting them is part of the run, printing not.
class QuietReporter : public GReporter {
public:
    int32_t warning(const wchar_t*) override { return 0; }
    int32_t status(const wchar_t*) override { return 0; }
    int32_t error(const wchar_t*) override { return 0; }
    int32_t info(const wchar_t*) override { return 0; }
    int32_t trace(const wchar_t*) override { return 0; }
    void showConsole(bool, int32_t) override {}
    bool isConsoleShown() override { return false; }
};

// Creates the node and field factories once.
void ensureEngineFactories();

// Sets a reader of another format up as a file read does: reporter, factories and scene statements.
void prepareSceneReader(GvParser& reader, GvScene& scene, GReporter& reporter, const wchar_t* sourceName);

// A Direct3D 9 device of the layer, made at the first call and kept for the process's runs.
IDirect3DDevice9* direct3DDevice();

// A fresh folder made at the first call and removed with everything in it at exit.
const std::string& scratchFolder();

// Aborts with the message when the condition fails, so that the fuzzer keeps the input as a crash.
void check(bool condition, const char* what, const std::string& detail = {});

// Whether path (made absolute and lexically normal) is folder itself or lies below it.
bool liesBelow(const std::string& path, const std::string& folder);

}  // namespace fuzzsupport
