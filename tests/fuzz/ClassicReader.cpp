// A world from bytes as the engine gets them from outside: sniffed, gunzipped when compressed, then read
// by the reader its type names.
#include "FuzzSupport.h"

#include "io/GMemoryStreams.h"
#include "vrml/GvNode.h"
#include "vrml/GvScene.h"

#include <cstddef>
#include <cstdint>

int fuzzClassicReader(const uint8_t* data, size_t size)
{
    fuzzsupport::ensureEngineFactories();
    fuzzsupport::QuietReporter reporter;
    GStreamOnByteArray stream(data, static_cast<uint32_t>(size));
    GvNodeHandle held(new GvScene);
    auto& scene = static_cast<GvScene&>(*held);
    scene.readFromStream(&scene, &stream, 0, &reporter);
    return 0;
}
