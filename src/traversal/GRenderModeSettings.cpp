#include "traversal/GRenderModeSettings.h"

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
