// Bytes as a saved filter graph through loadGraphFile: a compound document as it stands, anything else as
// the graph stream of one. Any bytes end in an answer, and no filter of the graph opens a file.
#include "MediaFuzz.h"

#include "media/movie/DirectShowUtils.h"
#include "platform/com/Storage.h"
#include "platform/win32/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

int fuzzMediaGraphFile(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string path = fuzzsupport::scratchFolder() + "/graph.grf";
    const std::wstring wide = utf8ToStdWide(path);
    constexpr uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    } else {
        IStorage* storage = nullptr;
        fuzzsupport::check(SUCCEEDED(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE, 0, &storage)),
                           "no storage file");
        IStream* stream = nullptr;
        storage->CreateStream(L"ActiveMovieGraph", STGM_WRITE, 0, 0, &stream);
        stream->Write(data, static_cast<uint32_t>(size), nullptr);
        stream->Release();
        storage->Commit(0);
        storage->Release();
    }
    fuzzsupport::FuzzGraph graph(nullptr, 0);
    loadGraphFile(graph.builder.get(), wide.c_str());
    return 0;
}
