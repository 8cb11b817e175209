#include "platform/com/ComClassTable.h"

#include <cwchar>
#include <utility>

const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

int hexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Reads count hexadecimal digits into value; false at the first unit that is not one.
bool readHex(const wchar_t*& text, int count, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hexDigit(*text);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
        ++text;
    }
    return true;
}

bool expect(const wchar_t*& text, wchar_t c)
{
    if (*text != c)
        return false;
    ++text;
    return true;
}

bool parseGuid(const wchar_t* text, GUID& guid)
{
    uint32_t value = 0;
    if (!expect(text, L'{') || !readHex(text, 8, value))
        return false;
    guid.Data1 = value;
    if (!expect(text, L'-') || !readHex(text, 4, value))
        return false;
    guid.Data2 = static_cast<uint16_t>(value);
    if (!expect(text, L'-') || !readHex(text, 4, value))
        return false;
    guid.Data3 = static_cast<uint16_t>(value);
    if (!expect(text, L'-'))
        return false;
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && !expect(text, L'-'))
            return false;
        if (!readHex(text, 2, value))
            return false;
        guid.Data4[i] = static_cast<uint8_t>(value);
    }
    return expect(text, L'}') && *text == 0;
}

wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool equalIgnoringAsciiCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i)
        if (b[i] == 0 || asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return b[i] == 0;
}

}  // namespace

HRESULT CLSIDFromString(const wchar_t* text, CLSID* clsid)
{
    if (clsid == nullptr)
        return E_INVALIDARG;
    GUID guid{};
    if (text == nullptr || !parseGuid(text, guid)) {
        *clsid = CLSID{};
        return CO_E_CLASSSTRING;
    }
    *clsid = guid;
    return S_OK;
}

int32_t StringFromGUID2(const GUID& guid, wchar_t* text, int32_t units)
{
    constexpr int32_t kUnits = 39;
    if (text == nullptr || units < kUnits)
        return 0;
    std::swprintf(text, static_cast<size_t>(units), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return kUnits;
}

const ComClassTable::Entry* ComClassTable::find(const CLSID& clsid) const
{
    for (const Entry& entry : entries_)
        if (entry.clsid == clsid)
            return &entry;
    return nullptr;
}

const ComClassTable::Entry* ComClassTable::findProgId(const wchar_t* progId) const
{
    if (progId == nullptr || progId[0] == 0)
        return nullptr;
    for (const Entry& entry : entries_)
        if (!entry.progId.empty() && equalIgnoringAsciiCase(entry.progId, progId))
            return &entry;
    return nullptr;
}

HRESULT ComClassTable::registerClass(const CLSID& clsid, const wchar_t* progId, IClassFactory* factory)
{
    if (factory == nullptr || find(clsid) != nullptr || findProgId(progId) != nullptr)
        return E_INVALIDARG;
    Entry entry{clsid, progId != nullptr ? progId : L"", {}};
    entry.factory.assign(factory);
    entries_.push_back(std::move(entry));
    return S_OK;
}

HRESULT ComClassTable::classIdFromProgId(const wchar_t* progId, CLSID* clsid) const
{
    if (clsid == nullptr)
        return E_INVALIDARG;
    const Entry* entry = findProgId(progId);
    *clsid = entry != nullptr ? entry->clsid : CLSID{};
    return entry != nullptr ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT ComClassTable::createInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, REFIID iid,
                                      void** object) const
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    const Entry* entry = (context & CLSCTX_INPROC_SERVER) != 0 ? find(clsid) : nullptr;
    if (entry == nullptr)
        return REGDB_E_CLASSNOTREG;
    return entry->factory.get()->CreateInstance(outer, iid, object);
}
