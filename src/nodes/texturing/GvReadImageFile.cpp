#include "nodes/texturing/GvReadImageFile.h"

#include <cstring>
#include <memory>

#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "media/GImageBuffer.h"
#include "media/GImageLoad.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"
#include "vrml/GvSFImage.h"

namespace {

constexpr uint32_t kImageFieldFlags = kLoadKeepGrey | kLoadKeepAlpha | kLoadKeepRgb | kLoadKeepGreyAlpha;

}  // namespace

int32_t readImageFile(int32_t type, const wchar_t* path, const wchar_t* base, GvNode* node, GvSFImage& image)
{
    GReporter* reporter = node && node->getBrowser() ? node->getBrowser()->getReporter() : nullptr;
    GFileHolder file(new GFile);
    file->setReporter(reporter);
    file->setBaseUrl(base);
    file->setUrl(path);
    file->setRequester(nullptr, L"Image");
    const int32_t loaded = file->load();
    if (loaded < 0)
        return loaded;
    file->lock();
    const GString localPath = file->localPath;
    file->unlock();
    if (localPath.isEmpty() || !file->mayOpen(localPath.text()))
        return -1;
    if (type == 0)
        type = fileTypeFromName(localPath.text());
    reportStatus(reporter, L"Reading image '%s' ...", localPath.text());
    GImageBuffer buffer;
    const int32_t result = loadImageFile(type, localPath.text(), buffer, kImageFieldFlags);
    if (result == -8) {
        reportError(reporter, L"Read Image File : unknown file extension for file '%s'", path ? path : L"");
        return -1;
    }
    if (buffer.pixels && buffer.bytesPerPixel > 0) {
        const size_t bytes = static_cast<size_t>(buffer.pitch) * static_cast<size_t>(buffer.height);
        std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
        if (pixels) {
            std::memcpy(pixels.get(), buffer.pixels, bytes);
            image.setBuffer(buffer.width, buffer.height, buffer.bytesPerPixel, std::move(pixels));
        }
    }
    reportStatus(reporter, L"Image File '%s' Status = %d", path ? path : L"", result);
    return result;
}
