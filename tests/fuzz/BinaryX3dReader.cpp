// A binary X3D document from bytes as the engine gets it from outside: the reader over the file stream, with
// the factories and scene a file read sets up.
#include "FuzzSupport.h"

#include "formats/GvXIOTSAXParser.h"
#include "io/GMemoryStreams.h"
#include "vrml/GvNode.h"
#include "vrml/GvScene.h"

#include <cstddef>
#include <cstdint>

int fuzzBinaryX3dReader(const uint8_t* data, size_t size)
{
    fuzzsupport::ensureEngineFactories();
    fuzzsupport::QuietReporter reporter;
    GStreamOnByteArray stream(data, static_cast<uint32_t>(size));
    GvNodeHandle held(new GvScene);
    auto& scene = static_cast<GvScene&>(*held);
    GvXIOTSAXParser reader;
    fuzzsupport::prepareSceneReader(reader, scene, reporter, L"fuzz.x3db");
    reader.parseFile(&stream, &scene);
    return 0;
}
