/*
 * Drives a D3D9 device through its interface and judges most results by reading the render target
 * back. A typical test makes a D3D9TestDevice, clears, sets vertex format and states, draws, and
 * then looks at single pixels or counts a colour. pixels() gives the 64 x 64 target row by row, so
 * column x of row y is at y * 64 + x. States carry over from draw to draw within a test, which is
 * why the loops clear again and set what varies. Tests that bind buffers unbind them before
 * releasing them.
 */
#include "D3D9TestDevice.h"

#include "platform/d3d9/D3DX9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// The members keep the order in which D3DFVF_XYZ, D3DFVF_NORMAL and D3DFVF_DIFFUSE lay out a
// vertex. A change here needs a matching change of the format, since the draws pass
// sizeof(LitVertex) as the stride.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR color;
};

// Matches the whole 32-bit value, alpha included, so a pixel that is off by one step is not
// counted.
uint32_t countOf(const std::vector<uint32_t>& pixels, uint32_t value)
{
    return uint32_t(std::count(pixels.begin(), pixels.end(), value));
}

}  // namespace

TEST(D3D9Fvf, VertexSizesFollowTheFormatBits)
{
    struct Case {
        uint32_t fvf;
        uint32_t size;
    };
    // Sizes add up part by part, with 4 bytes for a float or a packed colour. 0x142 gives 12 + 4 +
    // 8 = 24; a pre-transformed position has a fourth float, so 16 + 4 + 4 = 24. A texture set has
    // two floats unless its size bits say otherwise, hence 8 + 12 for the two sets of the fourth
    // case.
    const Case cases[] = {
        {0x142, 24},  // position, colour, one 2D texture coordinate
        {0x42, 16},   // position, colour
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 24},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), 12 + 12 + 8 + 12},
        {D3DFVF_XYZB2 | D3DFVF_NORMAL, 12 + 8 + 12},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(D3D9Device, ClearReadsBackAndRowZeroIsTheTop)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    ASSERT_EQ(device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> pixels = test.pixels();
    EXPECT_EQ(countOf(pixels, kBlue), 64u * 64u);

    // A triangle over the upper half of the view (y from 0 to 1 at depth 2) under an off-centre projection.
    D3DXMATRIX projection{};
    // The bounds apply at the near plane, depth 1; at depth 2 the view is twice as large, from -2
    // to 2.
    D3DXMatrixPerspectiveOffCenterLH(&projection, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10.0f);
    D3DXMATRIX identity{};
    D3DXMatrixIdentity(&identity);
    device.SetTransform(D3DTS_PROJECTION, &projection);
    device.SetTransform(D3DTS_VIEW, &identity);
    device.SetTransform(D3DTS_WORLD, &identity);
    // With lighting on and no light set, the vertex colours would not reach the target.
    device.SetRenderState(D3DRS_LIGHTING, 0);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    };
    // Dividing by depth 2 puts the corners at (-2, 0), (2, 0) and (0, 2), where the target's edges
    // are at -1 and 1. At the top edge the triangle still spans -1 to 1, so it covers the upper
    // half completely.
    const Vertex triangle[] = {{-4.0f, 0.0f, 2.0f, kWhite}, {4.0f, 0.0f, 2.0f, kWhite}, {0.0f, 4.0f, 2.0f, kWhite}};
    device.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device.BeginScene(), D3D_OK);
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device.EndScene(), D3D_OK);
    pixels = test.pixels();
    // Middle of the first row, then of the last: y points up in the view while rows count
    // downwards, so the white half has to come first in the read-back.
    EXPECT_EQ(pixels[32], kWhite);
    EXPECT_EQ(pixels[63 * 64 + 32], kBlue);
}

TEST(D3D9Device, CullModesDropTheirWinding)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    // Counter-clockwise on screen (y grows downwards).
    const D3D9ScreenVertex counterClockwise[] = {
        {8, 8, 0.5f, 1, kWhite}, {8, 56, 0.5f, 1, kWhite}, {56, 56, 0.5f, 1, kWhite}};
    struct Case {
        uint32_t cull;
        bool drawn;
    };
    // A mode names the winding it drops, so D3DCULL_CW keeps this counter-clockwise triangle.
    for (const Case& c : {Case{D3DCULL_CCW, false}, Case{D3DCULL_CW, true}, Case{D3DCULL_NONE, true}}) {
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        device.SetRenderState(D3DRS_CULLMODE, c.cull);
        device.SetFVF(kScreenVertexFvf);
        ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counterClockwise, sizeof(D3D9ScreenVertex)), D3D_OK);
        // Column 16, row 40 lies inside the triangle: right of x = 8, above y = 56 and below the
        // diagonal x = y.
        EXPECT_EQ(test.pixels()[40 * 64 + 16] == kWhite, c.drawn) << "cull mode " << c.cull;
    }
}

TEST(D3D9Device, OcclusionQueryCountsTheQuadsPixels)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device.CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    // Pixels 10..19 in both directions: their centres lie inside, their neighbours' outside.
    const D3D9ScreenVertex quad[] = {
        {10, 10, 0.5f, 1, kWhite}, {20, 10, 0.5f, 1, kWhite}, {10, 20, 0.5f, 1, kWhite}, {20, 20, 0.5f, 1, kWhite}};
    device.SetFVF(kScreenVertexFvf);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(D3D9ScreenVertex)), D3D_OK);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    uint32_t samples = 0;
    EXPECT_EQ(query->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH), D3D_OK);
    EXPECT_EQ(samples, 100u);
    // Checks the query's count against the pixels really written, 10 x 10.
    EXPECT_EQ(countOf(test.pixels(), kWhite), 100u);
    query->Release();
}

TEST(D3D9Device, DirectionalLightColoursAWhiteTriangleAndUnlitKeepsItsColour)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    test.orthographicView();
    // Zeroed first, so ambient and specular add nothing to the red diffuse part.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(device.SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device.LightEnable(0, 1), D3D_OK);
    // Facing the light (normal towards the viewer, light going into the screen).
    const LitVertex triangle[] = {{-1, -1, 1, 0, 0, -1, kWhite}, {-1, 3, 1, 0, 0, -1, kWhite},
                                  {3, -1, 1, 0, 0, -1, kWhite}};
    device.SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    struct Case {
        uint32_t lighting;
        uint32_t expected;
    };
    // The light stays enabled in both cases and the lighting state alone decides. Normal and light
    // direction are opposed, so the diffuse factor is 1 and white times red gives full red.
    for (const Case& c : {Case{1, 0xFFFF0000}, Case{0, kWhite}}) {
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        device.SetRenderState(D3DRS_LIGHTING, c.lighting);
        ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex)), D3D_OK);
        EXPECT_EQ(test.pixels()[32 * 64 + 32], c.expected) << "lighting " << c.lighting;
    }
}

TEST(D3D9Device, OutOfRangeLocksAndDrawsAreRefusedAndDrawNothing)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device.CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    // Sides are left, top, right, bottom on a 16 x 16 level. In turn: one column past the right
    // edge, a negative left side, no width, and a right side that lies before the left one.
    const RECT outside[] = {{0, 0, 17, 16}, {-1, 0, 4, 4}, {4, 4, 4, 8}, {8, 8, 4, 12}};
    for (const RECT& rect : outside)
        EXPECT_EQ(texture->LockRect(0, &locked, &rect, 0), D3DERR_INVALIDCALL) << rect.left << " " << rect.right;
    const RECT inside{4, 4, 8, 8};
    ASSERT_EQ(texture->LockRect(0, &locked, &inside, 0), D3D_OK);
    // The rectangle is the valid one again; what is refused is a second lock while the first is
    // open.
    EXPECT_EQ(texture->LockRect(0, &locked, &inside, 0), D3DERR_INVALIDCALL);
    texture->UnlockRect(0);
    texture->Release();

    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device.CreateVertexBuffer(4 * sizeof(D3D9ScreenVertex), 0, kScreenVertexFvf, D3DPOOL_MANAGED, &vertices,
                                        nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    const D3D9ScreenVertex quad[] = {
        {0, 0, 0.5f, 1, kWhite}, {64, 0, 0.5f, 1, kWhite}, {0, 64, 0.5f, 1, kWhite}, {64, 64, 0.5f, 1, kWhite}};
    std::memcpy(data, quad, sizeof(quad));
    vertices->Unlock();
    // Comes after the unlock, so the one byte past the end is the reason for the refusal, not an
    // open lock.
    EXPECT_EQ(vertices->Lock(0, 4 * sizeof(D3D9ScreenVertex) + 1, &data, 0), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device.CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t list[] = {0, 1, 2, 1, 3, 4};  // 4 lies past the buffer's four vertices
    std::memcpy(data, list, sizeof(list));
    indices->Unlock();
    device.SetFVF(kScreenVertexFvf);
    device.SetStreamSource(0, vertices, 0, sizeof(D3D9ScreenVertex));
    device.SetIndices(indices);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct Case {
        uint32_t minIndex, vertexCount, startIndex, primitives;
        HRESULT expected;
    };
    const Case cases[] = {
        {0, 5, 0, 2, D3DERR_INVALIDCALL},  // index 4 is past the vertex data
        {0, 4, 0, 2, D3DERR_INVALIDCALL},  // index 4 is past the range the call names
        {1, 3, 0, 1, D3DERR_INVALIDCALL},  // index 0 is below it
        {0, 4, 4, 1, D3DERR_INVALIDCALL},  // reads indices past the buffer's end
    };
    // Two triangles from the start read 0, 1, 2, 1, 3, 4 and so meet the 4. Minimum 1 with 3
    // vertices allows 1 to 3, which leaves out index 0. Start 4 with one triangle reads entries 4,
    // 5 and 6 of a buffer that ends at entry 5.
    for (const Case& c : cases) {
        EXPECT_EQ(device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, c.minIndex, c.vertexCount, c.startIndex,
                                              c.primitives),
                  c.expected);
    }
    // Would read vertices 2, 3 and 4, and the buffer ends at vertex 3.
    EXPECT_EQ(device.DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(countOf(test.pixels(), kBlack), 64u * 64u);
    // This triangle reads 0, 1 and 2, so the 4 later in the same buffer does not stop it. It also
    // shows that the setup can draw, and that the target stayed black above because the calls were
    // refused.
    EXPECT_EQ(device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
    EXPECT_GT(countOf(test.pixels(), kWhite), 0u);
    device.SetStreamSource(0, nullptr, 0, 0);
    device.SetIndices(nullptr);
    indices->Release();
    vertices->Release();
}

// Indexed draws read the index buffer as its last unlock left it, from the start index on, in both index
// sizes: a rewritten range replaces what the next draw shows.
TEST(D3D9Device, IndexedDrawsFollowTheIndexBuffersLastUnlock)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device.CreateVertexBuffer(8 * sizeof(D3D9ScreenVertex), 0, kScreenVertexFvf, D3DPOOL_MANAGED, &vertices,
                                        nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    // The left half of the target, then the right half.
    const D3D9ScreenVertex halves[] = {{0, 0, 0.5f, 1, kWhite},  {32, 0, 0.5f, 1, kWhite}, {0, 64, 0.5f, 1, kWhite},
                                       {32, 64, 0.5f, 1, kWhite}, {32, 0, 0.5f, 1, kWhite}, {64, 0, 0.5f, 1, kWhite},
                                       {32, 64, 0.5f, 1, kWhite}, {64, 64, 0.5f, 1, kWhite}};
    std::memcpy(data, halves, sizeof(halves));
    vertices->Unlock();
    device.SetFVF(kScreenVertexFvf);
    device.SetStreamSource(0, vertices, 0, sizeof(D3D9ScreenVertex));
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Each list splits a quad into two triangles that share its diagonal: vertices 0 to 3 are the
    // left half, 4 to 7 the right.
    const uint32_t left[] = {0, 1, 2, 1, 3, 2};
    const uint32_t right[] = {4, 5, 6, 5, 7, 6};
    for (const D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        const uint32_t size = format == D3DFMT_INDEX16 ? 2 : 4;
        // Stores six indices at index offset first (a lock of that range alone).
        auto store = [&](IDirect3DIndexBuffer9* buffer, uint32_t first, const uint32_t (&list)[6]) {
            void* locked = nullptr;
            // The lambda returns void, so a failed ASSERT in it leaves the lambda and not the
            // test.
            ASSERT_EQ(buffer->Lock(first * size, 6 * size, &locked, 0), D3D_OK);
            for (uint32_t i = 0; i < 6; ++i) {
                const uint16_t small = uint16_t(list[i]);
                std::memcpy(static_cast<uint8_t*>(locked) + i * size, size == 2 ? static_cast<const void*>(&small)
                                                                                  : static_cast<const void*>(&list[i]),
                            size);
            }
            buffer->Unlock();
        };
        IDirect3DIndexBuffer9* indices = nullptr;
        ASSERT_EQ(device.CreateIndexBuffer(12 * size, 0, format, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
        store(indices, 0, left);
        store(indices, 6, right);
        device.SetIndices(indices);
        struct Step {
            bool rewrite;  // the second six indices become the left half's
            uint32_t startIndex;
            uint32_t leftPixel, rightPixel;
        };
        // The order matters. Start 6 shows that the start index is honoured, start 0 that the
        // first range is intact. The last step rewrites entries 6 to 11, so the start index that
        // showed the right half now shows the left; stale indices would still paint the right one.
        const Step steps[] = {{false, 6, kBlack, kWhite}, {false, 0, kWhite, kBlack}, {true, 6, kWhite, kBlack}};
        for (const Step& step : steps) {
            if (step.rewrite)
                store(indices, 6, left);
            device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
            ASSERT_EQ(device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, step.startIndex, 2), D3D_OK);
            const std::vector<uint32_t> pixels = test.pixels();
            EXPECT_EQ(pixels[32 * 64 + 16], step.leftPixel) << "index size " << size << ", start " << step.startIndex;
            EXPECT_EQ(pixels[32 * 64 + 48], step.rightPixel) << "index size " << size << ", start " << step.startIndex;
        }
        device.SetIndices(nullptr);
        indices->Release();
    }
    device.SetStreamSource(0, nullptr, 0, 0);
    vertices->Release();
}

// A managed write-only vertex buffer gives its CPU copy up once GL has the bytes: a later lock still hands
// out what was written, so a lock of the whole buffer that rewrites part of it keeps the rest.
TEST(D3D9Device, WriteOnlyVertexBuffersKeepTheirBytesAcrossLocks)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device.CreateVertexBuffer(8 * sizeof(D3D9ScreenVertex), D3DUSAGE_WRITEONLY, kScreenVertexFvf,
                                        D3DPOOL_MANAGED, &vertices, nullptr),
              D3D_OK);
    const D3D9ScreenVertex halves[] = {{0, 0, 0.5f, 1, kWhite},  {32, 0, 0.5f, 1, kWhite}, {0, 64, 0.5f, 1, kWhite},
                                       {32, 64, 0.5f, 1, kWhite}, {32, 0, 0.5f, 1, kWhite}, {64, 0, 0.5f, 1, kWhite},
                                       {32, 64, 0.5f, 1, kWhite}, {64, 64, 0.5f, 1, kWhite}};
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    // Fills four of the eight vertices, the left half; the others stay unwritten until the second
    // lock.
    std::memcpy(data, halves, 4 * sizeof(D3D9ScreenVertex));
    vertices->Unlock();
    device.SetFVF(kScreenVertexFvf);
    device.SetStreamSource(0, vertices, 0, sizeof(D3D9ScreenVertex));
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    ASSERT_EQ(device.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(test.pixels()[32 * 64 + 16], kWhite);

    // Flags of 0 ask for the present contents and not for a discard, so the bytes written before
    // have to be there.
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(data, halves, 4 * sizeof(D3D9ScreenVertex)), 0);
    // The cast makes + 4 step over vertices, not bytes. The first four are not written again, so
    // the first draw below depends on the bytes the buffer kept.
    std::memcpy(static_cast<D3D9ScreenVertex*>(data) + 4, halves + 4, 4 * sizeof(D3D9ScreenVertex));
    vertices->Unlock();
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    ASSERT_EQ(device.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(device.DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    const std::vector<uint32_t> pixels = test.pixels();
    EXPECT_EQ(pixels[32 * 64 + 16], kWhite);
    EXPECT_EQ(pixels[32 * 64 + 48], kWhite);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vertices->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 8 * sizeof(D3D9ScreenVertex));
    device.SetStreamSource(0, nullptr, 0, 0);
    vertices->Release();
}

TEST(D3D9Device, MemoryFigureIsPerDevice)
{
    // The last field, 4 MiB, is in force while the two devices are made and is put back before the
    // first ASSERT can leave the test. The limit met below therefore has to be one the devices
    // took at construction.
    const D3D9RealSettings previous = setD3D9RealSettings(D3D9RealSettings{1920, 1080, 60, 4u << 20});
    D3D9TestDevice first(16, 16, false);
    D3D9TestDevice second(16, 16, false);
    setD3D9RealSettings(previous);
    ASSERT_NE(first.device, nullptr);
    ASSERT_NE(second.device, nullptr);
    std::vector<IDirect3DTexture9*> textures;
    // Starts as a success so that the loop is entered; the cap of 8 ends it should no creation be
    // refused. A texture takes 512 * 512 * 4 bytes = 1 MiB, and the back buffer uses part of the 4
    // MiB, so a fourth does not fit.
    HRESULT result = D3D_OK;
    // 1 MiB each: the figure holds three beside the back buffer.
    while (SUCCEEDED(result) && textures.size() < 8) {
        IDirect3DTexture9* texture = nullptr;
        result = first.device->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        if (SUCCEEDED(result))
            textures.push_back(texture);
    }
    EXPECT_EQ(result, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(textures.size(), 3u);
    EXPECT_LT(first.device->GetAvailableTextureMem(), 1u << 20);
    IDirect3DTexture9* other = nullptr;
    // The first device is full by now; the second counts its own objects and still has room.
    EXPECT_EQ(second.device->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr), D3D_OK);
    // Neither device takes the other's objects.
    EXPECT_EQ(second.device->SetTexture(0, textures[0]), D3DERR_INVALIDCALL);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(other->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(first.device->GetRenderTargetData(level, level), D3DERR_INVALIDCALL);
    level->Release();
    other->Release();
    // Giving up one texture returns its 1 MiB to the first device, so the next creation of that
    // size succeeds.
    textures.back()->Release();
    textures.pop_back();
    IDirect3DTexture9* again = nullptr;
    EXPECT_EQ(first.device->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &again, nullptr), D3D_OK);
    again->Release();
    for (IDirect3DTexture9* texture : textures)
        texture->Release();
}

TEST(D3D9Device, LinearVertexFogBlendsByEyeDepth)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    test.orthographicView();
    device.SetRenderState(D3DRS_LIGHTING, 0);
    const float start = 0.0f, end = 2.0f;
    uint32_t startBits = 0, endBits = 0;
    // SetRenderState takes a 32-bit integer, and these two states expect the bit pattern of a
    // float. A plain conversion would pass 2.0f as the integer 2.
    std::memcpy(&startBits, &start, 4);
    std::memcpy(&endBits, &end, 4);
    device.SetRenderState(D3DRS_FOGENABLE, 1);
    device.SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device.SetRenderState(D3DRS_FOGCOLOR, kBlue);
    device.SetRenderState(D3DRS_FOGSTART, startBits);
    device.SetRenderState(D3DRS_FOGEND, endBits);
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    };
    device.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    struct Case {
        float depth;
        uint32_t red;  // white fades to blue as the depth nears the fog's end
    };
    // The vertex colour's share is (end - depth) / (end - start): at depth 1 it is 0.5, so red is
    // 255 * 0.5, about 128. Blue stays at 255 in each case, as white and the fog colour both have
    // it in full.
    for (const Case& c : {Case{0.0f, 255}, Case{1.0f, 128}, Case{2.0f, 0}}) {
        const Vertex triangle[] = {{-1, -1, c.depth, kWhite}, {-1, 3, c.depth, kWhite}, {3, -1, c.depth, kWhite}};
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
        const uint32_t pixel = test.pixels()[32 * 64 + 32];
        EXPECT_NEAR(double(pixel >> 16 & 0xFF), c.red, 3) << c.depth;
        EXPECT_EQ(pixel & 0xFF, 0xFFu) << c.depth;
    }
    // A screen-space draw between fogged ones leaves the fog on for the next.
    const D3D9ScreenVertex corner[] = {{0, 0, 0.5f, 1, kWhite}, {4, 0, 0.5f, 1, kWhite}, {0, 4, 0.5f, 1, kWhite}};
    device.SetFVF(kScreenVertexFvf);
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, corner, sizeof(D3D9ScreenVertex)), D3D_OK);
    const Vertex farTriangle[] = {{-1, -1, 2.0f, kWhite}, {-1, 3, 2.0f, kWhite}, {3, -1, 2.0f, kWhite}};
    device.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // No clear comes before this draw, so the pixel is still blue from the last case. At equal
    // depth the default less-or-equal test lets the triangle paint it again, and it would turn
    // white if the fog had been lost.
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, farTriangle, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(test.pixels()[32 * 64 + 32], kBlue);
}

TEST(D3D9Device, ClearKeepsToTheScissorRectangle)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    device.Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    const RECT scissor{0, 0, 32, 64};
    device.SetScissorRect(&scissor);
    device.SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    const RECT rows{0, 0, 64, 16};
    // The rectangle spans the full width and 16 rows, the scissor the left 32 columns; what turns
    // red is their overlap, 32 x 16.
    ASSERT_EQ(device.Clear(1, &rows, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> pixels = test.pixels();
    EXPECT_EQ(countOf(pixels, kRed), 32u * 16u);
    EXPECT_EQ(pixels[8 * 64 + 8], kRed);
    EXPECT_EQ(pixels[8 * 64 + 40], kBlack);
}

// Lights are placed through the view alone; the draw after them still goes through world and view.
TEST(D3D9Device, WorldMatrixHoldsWhenLightsChange)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    test.orthographicView();
    D3DXMATRIX right{};
    D3DXMatrixIdentity(&right);
    // Direct3D multiplies row vectors by the matrix, so the translation sits in the last row.
    right.m[3][0] = 1.0f;  // one unit right: the left half stays empty
    device.SetTransform(D3DTS_WORLD, &right);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    // x runs from -1 to 0, the left half of the view, until the world matrix moves it to 0 to 1.
    const LitVertex quad[] = {{-1, -1, 1, 0, 0, -1, kWhite}, {-1, 1, 1, 0, 0, -1, kWhite},
                              {0, -1, 1, 0, 0, -1, kWhite}, {0, 1, 1, 0, 0, -1, kWhite}};
    device.SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    // The light has to be set between the world matrix and the draw for this test to mean
    // anything: if placing it left a view-only matrix in effect, the quad would land in the left
    // half.
    ASSERT_EQ(device.SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device.LightEnable(0, 1), D3D_OK);
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
    const std::vector<uint32_t> pixels = test.pixels();
    EXPECT_EQ(pixels[32 * 64 + 16], kBlack);
    EXPECT_EQ(pixels[32 * 64 + 48], 0xFFFF0000u);
}
