/*
 * Serves the include requests of the D3DX effect compiler from files under a base folder. Open
 * turns the name into a path through resolve, reads the whole file into a heap buffer and hands
 * that buffer over. Close frees it, so a successful Open needs one Close.
 */
#include "nodes/shaders/CFXIncludeManager.h"

#include "base/GString.h"
#include "io/GFile.h"

#include <filesystem>
#include <fstream>
#include <memory>

std::wstring CFXIncludeManager::resolve(const char* name) const
{
    if (name == nullptr || *name == '\0' || base_.empty())
        return {};
    const std::filesystem::path relative(stringFromUtf8(name).text());
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return {};
    // A ".." part is refused even where it would cancel out: a/../b.fx fails, though it would
    // normalise to b.fx.
    for (const auto& part : relative)
        if (part == "..")
            return {};
    const std::wstring path = (std::filesystem::path(base_) / relative).lexically_normal().wstring();
    return liesBelowAllowedRoot(path.c_str()) ? path : std::wstring();
}

HRESULT CFXIncludeManager::Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data,
                                uint32_t* bytes)
{
    if (data == nullptr || bytes == nullptr)
        return E_FAIL;
    const std::wstring path = resolve(name);
    if (path.empty())
        return E_FAIL;
    std::ifstream file(std::filesystem::path(path), std::ios::binary | std::ios::ate);
    if (!file)
        return E_FAIL;
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxIncludeBytes)
        return E_FAIL;
    // One byte more than the file holds, for the closing zero; *bytes leaves that zero out.
    auto buffer = std::make_unique<char[]>(static_cast<size_t>(size) + 1);
    file.seekg(0);
    if (!file.read(buffer.get(), size))
        return E_FAIL;
    buffer[static_cast<size_t>(size)] = '\0';
    *bytes = static_cast<uint32_t>(size);
    *data = buffer.release();
    return S_OK;
}

HRESULT CFXIncludeManager::Close(const void* data)
{
    delete[] static_cast<const char*>(data);
    return S_OK;
}
