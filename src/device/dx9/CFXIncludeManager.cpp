#include "device/dx9/CFXIncludeManager.h"

#include "base/GString.h"
#include "io/GFile.h"
#include "platform/posix/PosixFile.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

std::wstring CFXIncludeManager::resolve(const char* name) const
{
    if (name == nullptr || *name == '\0' || base_.empty())
        return {};
    const std::filesystem::path relative(stringFromUtf8(name).text());
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return {};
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
    std::vector<uint8_t> read;
    if (!readRegularFile(std::filesystem::path(path).string(), kMaxIncludeBytes, read))
        return E_FAIL;
    auto buffer = std::make_unique<char[]>(read.size() + 1);
    std::copy(read.begin(), read.end(), buffer.get());
    buffer[read.size()] = '\0';
    *bytes = static_cast<uint32_t>(read.size());
    *data = buffer.release();
    return S_OK;
}

HRESULT CFXIncludeManager::Close(const void* data)
{
    delete[] static_cast<const char*>(data);
    return S_OK;
}
