/*
 * Gives the fixed replies of objects without type information; the output is filled even where the
 * result is an error code.
 */
#include "platform/com/IDispatch.h"

HRESULT dispatchTypeInfoCount(uint32_t* count, uint32_t typeInfos)
{
    if (count == nullptr)
        return E_POINTER;
    *count = typeInfos;
    return S_OK;
}

HRESULT dispatchNoTypeInfo(ITypeInfo** info)
{
    if (info == nullptr)
        return E_POINTER;
    *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT dispatchNoIdsOfNames(uint32_t count, DISPID* ids)
{
    // A null ids passes when count is 0, since the loop then writes nothing.
    if (ids == nullptr && count > 0)
        return E_POINTER;
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}
