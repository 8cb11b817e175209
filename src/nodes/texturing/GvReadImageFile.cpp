#include "nodes/texturing/GvReadImageFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"
#include "vrml/GvSFImage.h"

namespace {

constexpr uint32_t kImageFieldFlags = kLoadKeepGrey | kLoadKeepAlpha | kLoadKeepRgb | kLoadKeepGreyAlpha;

int32_t decodeWithBuffer(int32_t type, const wchar_t* localPath, GvSFImage& image, GImageBuffer& buffer)
{
    if (type == 0)
        type = fileTypeFromName(localPath);
    const int32_t result = loadImageFile(type, localPath, buffer, kImageFieldFlags);
    if (result < 0 || buffer.pixels == nullptr || buffer.bytesPerPixel < 1 || buffer.bytesPerPixel > 4)
        return result < 0 ? result : -1;
    // Rows may be padded: copied row by row at the buffer's pitch.
    if (buffer.pitch < buffer.width * buffer.bytesPerPixel ||
        !image.setFromBytes(buffer.width, buffer.height, buffer.bytesPerPixel, buffer.pitch, buffer.pixels))
        return -2;
    return result;
}

void capBuffer(GImageBuffer& buffer, uint64_t cap)
{
    if (cap != 0)
        buffer.allocationCap = std::min(cap, GImageBuffer::kDefaultAllocationCap);
}

}  // namespace

int32_t decodeImageIntoField(int32_t type, const wchar_t* localPath, GvSFImage& image, uint64_t cap)
{
    GImageBuffer buffer;
    capBuffer(buffer, cap);
    return decodeWithBuffer(type, localPath, image, buffer);
}

int32_t readImageFile(int32_t type, const wchar_t* path, const wchar_t* base, GvNode* node, GvSFImage& image,
                      uint64_t cap)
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
    reportStatus(reporter, L"Reading image '%s' ...", localPath.text());
    GImageBuffer buffer;
    capBuffer(buffer, cap);
    const int32_t result = decodeWithBuffer(type, localPath.text(), image, buffer);
    if (result < 0 && buffer.capRefused()) {
        reportError(reporter,
                    L"Image \"%s\" refused: its %d x %d pixels take %lld KB, more than the %lld KB of the largest texture",
                    path ? path : L"", buffer.refusedWidth, buffer.refusedHeight,
                    static_cast<long long>(buffer.refusedBytes >> 10),
                    static_cast<long long>(buffer.allocationCap >> 10));
        return result;
    }
    if (result == -8) {
        reportError(reporter, L"Read Image File : unknown file extension for file '%s'", path ? path : L"");
        return -1;
    }
    reportStatus(reporter, L"Image File '%s' Status = %d", path ? path : L"", result);
    return result;
}
