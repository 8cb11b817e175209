#include "media/movie/CTextureRendererInputPin.h"

#include <iterator>

HRESULT CTextureRendererInputPin::GetMediaType(int32_t position, MediaType* type) const
{
    static const GUID* const kOffered[] = {&MEDIASUBTYPE_RGB32,       &MEDIASUBTYPE_ARGB32,   &MEDIASUBTYPE_RGB24,
                                           &MEDIASUBTYPE_RGB565,      &MEDIASUBTYPE_RGB555,   &MEDIASUBTYPE_ARGB1555,
                                           &MEDIASUBTYPE_ARGB4444,    &MEDIASUBTYPE_A2R10G10B10,
                                           &MEDIASUBTYPE_A2B10G10R10};
    if (type == nullptr)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position >= static_cast<int32_t>(std::size(kOffered)))
        return VFW_S_NO_MORE_ITEMS;
    *type = MediaType();
    type->get().majortype = MEDIATYPE_Video;
    type->get().subtype = *kOffered[position];
    return S_OK;
}
