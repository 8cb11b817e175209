#include "core/GFramePass.h"

#include <mutex>

#include "core/GPlayer.h"
#include "core/GWorldLoader.h"

namespace {

using PlayerLock = std::lock_guard<GPlayer>;

}  // namespace

int32_t evenFrameSide(int64_t side)
{
    return static_cast<int32_t>((side + 1) / 2 * 2);
}

GFramePassResult runFramePass(GPlayer& player, const GFramePassInput& input, const GFrameRenderStep& render)
{
    GFramePassResult result;
    const PlayerLock hold(player);
    if (input.resize)
        player.setWindowSize(input.width, input.height);
    result.stepped = player.advanceFrame();
    if (!result.stepped || player.getScene() == nullptr)
        return result;
    // The same time again: "time_changed" fires once more.
    player.setTime(player.getTime());
    if (render) {
        result.rendered = true;
        result.failed = !render(player, result.newFrame);
        if (!result.failed)
            player.worldLoader().setFreshWorld(false);
    }
    return result;
}
