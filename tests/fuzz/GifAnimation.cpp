// A GIF file as a still image and as an animation (canvas, compositing, disposal, frame fitting): any
// bytes end in an answer, inside the buffer's allocation cap.
#include "FuzzSupport.h"

#include "media/image/GGifAnimation.h"
#include "media/image/GGifDecoder.h"
#include "media/image/GImageBuffer.h"
#include "platform/win32/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

int fuzzGifAnimation(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::scratchFolder() + "/input.gif";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::wstring wide = utf8ToStdWide(path);
    GImageBuffer still;
    readGifFile(still, wide.c_str());
    GGifAnimation animation;
    // As the movie node sets it: the device's largest texture side and the world's memory budget.
    animation.maxScreenSide = 4096;
    uint64_t charged = 0;
    animation.chargeFrame = [&charged](uint64_t bytes) {
        charged += bytes;
        return charged <= (uint64_t(64) << 20);
    };
    // Frames decoded before a failure stay and are shown.
    animation.load(wide.c_str());
    animation.frameAt(0.0f);
    animation.frameAt(1.5f);
    return 0;
}
