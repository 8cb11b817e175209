#pragma once

// Texture services for media node tests: no background decoder, no per-frame limit, each missing image
// reported once, and a render state, a world budget and a dump folder the test sets.

#include <memory>
#include <set>
#include <string>

#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

class FixedTextureServices final : public GvTextureServices {
public:
    CDX9ImageReader* getImageDecoder(bool) override { return nullptr; }
    bool hasBackgroundLoader() const override { return false; }
    bool mayCreateTexture() const override { return true; }
    void countTextureCreated(bool) override {}
    int64_t dataUrlLimit() const override { return 1000; }
    GRenderState* textureRenderState() const override { return renderState; }
    bool firstMissingImageReport(const wchar_t* name) override { return reported.insert(name).second; }
    std::shared_ptr<GvMemoryBudget> textureMemoryBudget() override { return budget; }
    GString textureDumpFolder() const override { return dumpFolder; }

    std::set<std::wstring> reported;
    GRenderState* renderState = nullptr;
    std::shared_ptr<GvMemoryBudget> budget = std::make_shared<GvMemoryBudget>();
    GString dumpFolder;
};
