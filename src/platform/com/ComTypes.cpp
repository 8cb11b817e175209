#include "platform/com/ComTypes.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

namespace {

struct BstrHeader {
    uint32_t byteCount;
};

}

BSTR SysAllocStringLen(const wchar_t* text, uint32_t count)
{
    const size_t bytes = sizeof(BstrHeader) + (size_t(count) + 1) * sizeof(wchar_t);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    reinterpret_cast<BstrHeader*>(block)->byteCount = count * uint32_t(sizeof(wchar_t));
    auto* out = reinterpret_cast<wchar_t*>(block + sizeof(BstrHeader));
    if (text)
        std::wmemcpy(out, text, count);
    else
        std::wmemset(out, 0, count);
    out[count] = 0;
    return out;
}

BSTR SysAllocString(const wchar_t* text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, uint32_t(std::wcslen(text)));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(BstrHeader));
}

uint32_t SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    auto* header = reinterpret_cast<const BstrHeader*>(reinterpret_cast<unsigned char*>(text) - sizeof(BstrHeader));
    return header->byteCount / uint32_t(sizeof(wchar_t));
}
