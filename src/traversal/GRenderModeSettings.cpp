#include "traversal/GRenderModeSettings.h"

#include <initializer_list>

GRenderModeSettings::GRenderModeSettings()
    : passStyles{{0x26, 0, 1.0f}, {0x26, 0, 1.0f}, {0x27, 0, 1.0f}, {0x02, 0, 1.0f}, {0x27, 0, 1.0f},
                 {0x24, 0, 1.0f}},
      passColors{{1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                 {1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, {0.7f, 0.7f, 0.7f, 1.0f}}
{
}

void GRenderModeSettings::setDrawSilhouettes(bool on)
{
    drawSilhouettes = on;
    GPassStyle& silhouette = style(GDrawPass::silhouette);
    silhouette.flags = on ? (silhouette.flags | kStyleDrawn) : (silhouette.flags & ~kStyleDrawn);
}

namespace {

void setBits(uint32_t& flags, uint32_t bits, bool on)
{
    flags = on ? flags | bits : flags & ~bits;
}

}  // namespace

void GRenderModeSettings::setPassStylesForMode(int32_t mode)
{
    uint32_t& vertices = style(GDrawPass::vertices).flags;
    uint32_t& edges = style(GDrawPass::edges).flags;
    uint32_t& silhouette = style(GDrawPass::silhouette).flags;
    uint32_t& faces = style(GDrawPass::faces).flags;
    uint32_t& boxes = style(GDrawPass::boundingBoxes).flags;
    const bool light = lineLighting;
    // A line pass: lit with the line lighting, smooth when lit or coloured by its vertices, its own colours.
    const auto linePass = [light](uint32_t& flags, uint32_t smoothSource) {
        setBits(flags, kStyleLit, light);
        setBits(flags, kStyleSmooth, light || (smoothSource & kStyleColorMaterial) != 0);
        flags |= kStyleKeepColors;
    };
    const auto off = [](std::initializer_list<uint32_t*> passes, uint32_t bits) {
        for (uint32_t* flags : passes)
            *flags &= ~bits;
    };
    switch (mode) {
    case 0:
        off({&faces, &edges, &silhouette, &boxes}, kStyleDrawn);
        vertices |= kStyleDrawn;
        setBits(vertices, kStyleLit, light);
        break;
    case 1:
        off({&faces, &edges, &silhouette, &vertices}, kStyleDrawn);
        boxes |= kStyleDrawn | kStyleKeepColors;
        break;
    case 2:
        off({&faces, &silhouette, &vertices, &boxes}, kStyleDrawn);
        edges |= kStyleDrawn;
        linePass(edges, edges);
        linePass(silhouette, edges);
        break;
    case 3:
    case 9:
    case 4:
        off({&vertices, &boxes}, kStyleDrawn);
        off({&silhouette}, kStyleDrawn | kStyleLit | kStyleKeepColors);
        faces |= kStyleDrawn;
        faces &= ~kStyleLit;
        off({&edges}, kStyleLit | kStyleKeepColors);
        setBits(edges, kStyleDrawn, mode != 4);
        if (mode != 4)
            setBits(faces, kStyleKeepColors, mode == 3);
        break;
    case 5:
    case 6:
        off({&edges, &silhouette, &vertices, &boxes}, kStyleDrawn);
        faces |= kStyleDrawn | kStyleLit | kStyleTextured | kStyleColorMaterial;
        setBits(faces, kStyleSmooth, mode == 6);
        if (mode == 6)
            edges |= kStyleKeepColors;
        break;
    case 10:
        off({&faces, &edges, &vertices, &boxes}, kStyleDrawn);
        silhouette |= kStyleDrawn;
        linePass(silhouette, silhouette);
        break;
    default:
        break;
    }
}
