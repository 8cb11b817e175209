/*
 * Checks vertex element lists, turns them into declaration objects and binds them, together with
 * the per-stream frequency used for instancing. CreateVertexDeclaration validates a list before
 * the constructor sees it, and the constructor relies on that when it indexes by stream. From the
 * list it derives the bytes each stream needs per vertex and, where stream 0 permits, a
 * fixed-function layout.
 */
#include "platform/d3d9/D3D9Resources.h"

#include <algorithm>

namespace {

// The two flag bits share one word with the count, so masking with this and its complement splits
// a setting.
constexpr uint32_t kFrequencyFlags = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;
// Read until the end marker, never past this many entries.
constexpr size_t kMaxDeclarationEntries = MAXD3DDECLLENGTH + 1;

// The fixed-function layout of stream 0: a float position at offset 0 and elements an FVF can hold.
D3D9FvfLayout layoutOfStream0(const std::vector<D3DVERTEXELEMENT9>& elements)
{
    D3D9FvfLayout layout;
    layout.texOffset.fill(-1);
    bool position = false;
    for (const D3DVERTEXELEMENT9& e : elements) {
        if (e.Stream != 0)
            continue;
        // The size is the furthest end of an element, whatever their order: a FLOAT3 normal at
        // offset 12 makes it 24. Elements of other streams were skipped above and do not spoil the
        // layout.
        layout.size = std::max(layout.size, uint32_t(e.Offset) + d3d9DeclTypeSize(e.Type));
        // FLOAT1 to FLOAT4 are the type values 0 to 3, which is why one comparison finds them and
        // Type + 1 below is the number of components.
        const bool floats = e.Type <= D3DDECLTYPE_FLOAT4;
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITION:
            if (e.UsageIndex != 0 || e.Offset != 0 || (e.Type != D3DDECLTYPE_FLOAT3 && e.Type != D3DDECLTYPE_FLOAT4))
                return {};
            layout.positionSize = e.Type == D3DDECLTYPE_FLOAT3 ? 3 : 4;
            position = true;
            break;
        case D3DDECLUSAGE_NORMAL:
            if (e.UsageIndex != 0 || e.Type != D3DDECLTYPE_FLOAT3)
                return {};
            layout.normal = e.Offset;
            break;
        case D3DDECLUSAGE_COLOR:
            if (e.UsageIndex > 1 || e.Type != D3DDECLTYPE_D3DCOLOR)
                return {};
            (e.UsageIndex == 0 ? layout.diffuse : layout.specular) = e.Offset;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (e.UsageIndex >= layout.texOffset.size() || !floats)
                return {};
            layout.texOffset[e.UsageIndex] = e.Offset;
            layout.texSize[e.UsageIndex] = int32_t(e.Type) + 1;
            layout.texCount = std::max(layout.texCount, uint32_t(e.UsageIndex) + 1);
            break;
        default:
            return {};
        }
    }
    // Sets are read in order: a gap has no place in a fixed-function layout.
    for (uint32_t i = 0; i < layout.texCount; ++i)
        if (layout.texOffset[i] < 0)
            return {};
    layout.valid = position;
    return layout;
}

}  // namespace

// Bytes taken by one element. Zero marks a type that is not supported, and CreateVertexDeclaration
// refuses it on that ground.
uint32_t d3d9DeclTypeSize(uint8_t type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4: return 4;
    default: return 0;
    }
}

// layout is computed from the member elements, not from the moved-from list, so the class has to
// declare elements before layout. The loop indexes streamBytes by Stream unchecked; the caller
// must have limited it to kD3D9MaxStreams.
D3D9VertexDeclaration::D3D9VertexDeclaration(D3D9Device* device, std::vector<D3DVERTEXELEMENT9> list)
    : elements(std::move(list)), layout(layoutOfStream0(elements)), device_(device)
{
    for (const D3DVERTEXELEMENT9& e : elements)
        streamBytes[e.Stream] = std::max(streamBytes[e.Stream], uint32_t(e.Offset) + d3d9DeclTypeSize(e.Type));
}

void* D3D9VertexDeclaration::findInterface(REFIID)
{
    return nullptr;
}

HRESULT D3D9VertexDeclaration::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    device_.get()->AddRef();
    *device = device_.get();
    return D3D_OK;
}

// The count includes the end marker, so out needs room for one entry more than there are elements.
// A caller can pass a null out first to learn the size.
HRESULT D3D9VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, uint32_t* count)
{
    if (!count)
        return D3DERR_INVALIDCALL;
    *count = uint32_t(elements.size() + 1);
    if (out) {
        std::copy(elements.begin(), elements.end(), out);
        out[elements.size()] = D3DDECL_END();
    }
    return D3D_OK;
}

HRESULT D3D9Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration)
{
    D3D9Args args(recording());
    std::vector<D3DVERTEXELEMENT9> list;
    bool ended = false;
    // A null elements pointer skips the loop and leaves ended false, so it is refused like a list
    // without an end marker. A list holding only the marker passes.
    for (size_t i = 0; elements && i < kMaxDeclarationEntries; ++i) {
        if (elements[i].Stream == 0xFF) {
            ended = true;
            break;
        }
        list.push_back(elements[i]);
    }
    args("elements", uint32_t(list.size()));
    D3D9_ANSWER("CreateVertexDeclaration", args);
    if (!declaration || !ended)
        return logged("CreateVertexDeclaration", args, D3DERR_INVALIDCALL);
    *declaration = nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
        const D3DVERTEXELEMENT9& e = list[i];
        if (e.Stream >= kD3D9MaxStreams || d3d9DeclTypeSize(e.Type) == 0 || e.Method != D3DDECLMETHOD_DEFAULT ||
            e.UsageIndex > 15)
            return logged("CreateVertexDeclaration", args, D3DERR_INVALIDCALL);
        // A usage and index pair may occur once across all streams: a second TEXCOORD 0 is refused
        // even if it sits in another stream.
        for (size_t j = 0; j < i; ++j)
            if (list[j].Usage == e.Usage && list[j].UsageIndex == e.UsageIndex)
                return logged("CreateVertexDeclaration", args, D3DERR_INVALIDCALL);
    }
    *declaration = new D3D9VertexDeclaration(this, std::move(list));
    return logged("CreateVertexDeclaration", args, D3D_OK);
}

HRESULT D3D9Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    D3D9Args args(recording());
    args("declaration", declaration ? 1 : 0);
    D3D9_ANSWER("SetVertexDeclaration", args);
    if (declaration && !mine<D3D9VertexDeclaration>(declaration))
        return logged("SetVertexDeclaration", args, D3DERR_INVALIDCALL);
    // Null is accepted and clears the binding. Only a real declaration resets fvf_, so the two
    // never both describe the vertices after this call.
    declaration_.assign(declaration);
    if (declaration)
        fvf_ = 0;
    return logged("SetVertexDeclaration", args, D3D_OK);
}

HRESULT D3D9Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = declaration_.get();
    if (*declaration)
        (*declaration)->AddRef();
    return D3D_OK;
}

HRESULT D3D9Device::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    D3D9Args args(recording());
    args("stream", stream).hex("setting", setting);
    D3D9_ANSWER("SetStreamSourceFreq", args);
    // For example INDEXEDDATA | 100 on stream 0 splits into that flag and count 100 and is taken.
    // A count of 0, or both flags at once, fails each of the cases below.
    const uint32_t flags = setting & kFrequencyFlags;
    const uint32_t count = setting & ~kFrequencyFlags;
    // Only stream 0 repeats its indexed geometry, only other streams step per copy; no plain dividers.
    const bool taken = (flags == 0 && count == 1) ||
                       (flags == D3DSTREAMSOURCE_INDEXEDDATA && stream == 0 && count >= 1) ||
                       (flags == D3DSTREAMSOURCE_INSTANCEDATA && stream != 0 && count >= 1);
    if (stream >= kD3D9MaxStreams || !taken)
        return logged("SetStreamSourceFreq", args, D3DERR_INVALIDCALL);
    // Flags and count are stored as one word, so GetStreamSourceFreq hands back exactly what was
    // set.
    streams_[stream].frequency = setting;
    return logged("SetStreamSourceFreq", args, D3D_OK);
}

HRESULT D3D9Device::GetStreamSourceFreq(uint32_t stream, uint32_t* setting)
{
    if (!setting || stream >= kD3D9MaxStreams)
        return D3DERR_INVALIDCALL;
    *setting = streams_[stream].frequency;
    return D3D_OK;
}
