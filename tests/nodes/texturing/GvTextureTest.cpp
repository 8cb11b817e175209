// The texture base as every texture class shares it: a changed input asks for a load again, the node's own
// outputs do not; the base's own load (the movie texture still uses it) only marks the node applied.

#include "nodes/texturing/GvTexture.h"

#include <gtest/gtest.h>

#include <functional>

#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// Whether a texture node counts as loaded is followed through field changes and render traversals.
// The first test raises the applied flag by hand, changes one field and looks at whether the flag
// survived. The second drives the base's load through a movie texture, with texturing on and then
// off, and ends by releasing the resources.
TEST(TextureBase, InputsAskForANewLoadAndOutputsDoNot)
{
    GvNodeHandle image(new GvImageTexture);
    GvNodeHandle pixels(new GvPixelTexture);
    GvNodeHandle movie(new GvMovieTexture);
    auto& imageTexture = static_cast<GvImageTexture&>(*image);
    auto& movieTexture = static_cast<GvMovieTexture&>(*movie);
    struct Case {
        const char* name;
        GvTexture& node;
        std::function<void()> change;
        bool reloads;
    };
    // Inputs and outputs of the same node stand in pairs, so a node that dropped its flag on any
    // change would fail on the output rows. The lambdas capture by reference and rely on the
    // handles above staying alive.
    const Case cases[] = {
        {"url", imageTexture, [&] { imageTexture.url.setValue(GString(L"a.png")); }, true},
        {"isLoaded", imageTexture, [&] { imageTexture.isLoaded.setValue(true); }, false},
        {"parameter", static_cast<GvTexture&>(*pixels),
         [&] { static_cast<GvTexture&>(*pixels).parameter.setValue(GString(L"nomipmap")); }, true},
        {"isFlipped", static_cast<GvTexture&>(*pixels), [&] { static_cast<GvTexture&>(*pixels).isFlipped.setValue(true); },
         false},
        {"startTime", movieTexture, [&] { movieTexture.startTime.setValue(3.0); }, true},
        {"mediaTime", movieTexture, [&] { movieTexture.mediaTime.setValue(1.0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because an input case before it has cleared the flag on the
        // same node.
        c.node.textureFlags |= GvTexture::kApplied;
        c.change();
        EXPECT_EQ(c.node.isApplied(), !c.reloads);
    }
}

TEST(TextureBase, RenderLoadsOnlyWhileTexturingIsOff)
{
    GvNodeHandle image(new GvMovieTexture);
    auto& texture = static_cast<GvTexture&>(*image);
    RecordingRenderState state;
    GGvglRenderTraversal traversal(&state);
    image->traverse(traversal);
    EXPECT_FALSE(texture.isApplied());
    // The only change between the two traversals is this switch, so it alone accounts for the flag
    // appearing.
    traversal.applyTextures = false;
    image->traverse(traversal);
    EXPECT_TRUE(texture.isApplied());
    EXPECT_EQ(texture.apply(traversal), 0);
    // Releasing must clear the flag too, or the node would still count as applied with its
    // resources gone.
    texture.releaseResources(&state);
    EXPECT_FALSE(texture.isApplied());
}

}  // namespace
