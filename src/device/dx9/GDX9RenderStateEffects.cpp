#include "device/dx9/GDX9Effect.h"
#include "device/dx9/GDX9RenderState.h"

#include "base/GString.h"
#include "io/GReporter.h"
#include "platform/posix/PosixPaths.h"

#include <algorithm>
#include <filesystem>

// A relative name is a file of the installation folder (the programs' folder).
std::unique_ptr<GEffect> GDX9RenderState::loadEffect(const wchar_t* fileName, GReporter* reporter)
{
    if (fileName == nullptr || *fileName == L'\0')
        return nullptr;
    std::filesystem::path path(fileName);
    if (path.is_relative())
        path = std::filesystem::path(executableDirectory()) / path;
    std::string messages;
    std::unique_ptr<GDX9Effect> effect = GDX9Effect::load(*this, path.wstring(), messages);
    if (!effect && reporter != nullptr) {
        GString text;
        text.format(L"Effect %ls not loaded: %ls\n", fileName, stringFromUtf8(messages).text());
        reporter->error(text.text());
    }
    return effect;
}

void GDX9RenderState::registerEffect(GEffect& effect)
{
    if (std::find(effects_.begin(), effects_.end(), &effect) == effects_.end())
        effects_.push_back(&effect);
}

void GDX9RenderState::unregisterEffect(GEffect& effect)
{
    std::erase(effects_, &effect);
}

void GDX9RenderState::loseEffects()
{
    for (GEffect* effect : effects_)
        effect->onLostDevice();
}
