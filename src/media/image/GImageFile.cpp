#include "media/image/GImageFile.h"

#include <mutex>

#include "io/GBufferedInputStream.h"
#include "io/GFileRef.h"
#include "media/image/CDX9ImageReader.h"
#include "media/image/GImageLoad.h"
#include "platform/com/ComRef.h"
#include "platform/com/IStream.h"

RT_DEFINE_TYPE(GImageFile, GFile)

namespace {

constexpr int32_t kTypeJpegStereo = 33;
constexpr int32_t kTypeJp2Stereo = 35;
constexpr int32_t kTypeGif = 37;
constexpr int32_t kLastDecodedType = 41;
constexpr int32_t kFirstTypeWithoutReader = 46;

// Holds a file's lock for a scope.
using FileLock = std::lock_guard<GFile>;

void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

}  // namespace

GImageFile::GImageFile(const GImageLoadOptions* options, CDX9ImageReader* imageReader)
    : loadOptions(options != nullptr ? std::optional<GImageLoadOptions>(*options) : std::nullopt), reader(imageReader)
{
}

void GImageFile::setOwners(const void* scene, const void* browser)
{
    FileLock hold(*this);
    ownerScene = scene;
    ownerBrowser = browser;
}

bool GImageFile::sameFileAs(GFile* other)
{
    if (other == nullptr || (flags & kFileNeverShared) != 0 || !other->isOfType(getType()))
        return false;
    auto* image = static_cast<GImageFile*>(other);
    if (loadOptions != image->loadOptions)
        return false;
    FileLock hold(*this);
    if (url.isEmpty())
        return localPath.equals(other->localPath);
    if (!url.equals(other->url))
        return false;
    if (ownerScene != nullptr)
        return ownerScene == image->ownerScene;
    if (ownerBrowser != nullptr)
        return ownerBrowser == image->ownerBrowser;
    return true;
}

bool GImageFile::hasLocalData()
{
    FileLock hold(*this);
    return loadState == kLoadStateLoaded && ((flags & kFileNoContent) != 0 || !localPath.isEmpty());
}

bool GImageFile::decodeIfDue(const GImageLoadOptions* options, bool& failed)
{
    failed = false;
    FileLock hold(*this);
    if (decoded != 0 || !hasLocalData())
        return false;
    failed = !decode(options);
    return true;
}

int32_t GImageFile::readContent()
{
    int32_t state;
    {
        FileLock hold(*this);
        state = loadState;
    }
    int32_t result = 0;
    if (state == kLoadStateUrlSet || state == kLoadStateQueued || state == kLoadStateRequested) {
        // A download still in flight (kLoadResultLater) comes back to this step once it is delivered.
        result = load();
        if (result < 0)
            return result;
    }
    bool failed = false;
    if (decodeIfDue(nullptr, failed) && failed)
        setLoadState(kLoadStateUnreadable);
    return result;
}

int32_t GImageFile::deviceLost(int32_t value) { return releaseDeviceObjects(value); }

int32_t GImageFile::deviceReset(int32_t value) { return releaseDeviceObjects(value); }

int32_t GImageFile::releaseDeviceObjects(int32_t)
{
    GCriticalSectionLock hold(image.lock());
    image.deviceSurface.reset();
    image.deviceTexture.reset();
    return 0;
}

void GImageFile::freeImage()
{
    FileLock hold(*this);
    reader = nullptr;
    decoded = 0;
    GCriticalSectionLock holdImage(image.lock());
    image.freeAll();
    image.deviceSurface.reset();
    image.deviceTexture.reset();
}

bool GImageFile::readerTakes() const
{
    if (reader == nullptr)
        return false;
    const int32_t device = image.deviceFormat;
    if (device == kPixelA8 || device == kPixelV8U8 || device == kPixelV16U16)
        return false;
    if (type >= kFirstTypeWithoutReader || (type >= 28 && type <= 31) ||
        (type >= kTypeJpegStereo && type <= kTypeJp2Stereo) || type == kTypeGif)
        return false;
    if (type == kImageTypeJpeg && reader->useJpeg == 0)
        return false;
    if (type == kImageTypePng && reader->usePng == 0)
        return false;
    return true;
}

int32_t GImageFile::loadLocalFile(const GImageLoadOptions* options)
{
    // Only what the file machinery fetched, copied or was allowed to open is read.
    if (!mayOpen(localPath.text()))
        return -6;
    return image.loadFile(type, localPath.text(), options);
}

int32_t GImageFile::decodeWithDecoders(IStream* stream, const GImageLoadOptions* options)
{
    if (type > kLastDecodedType)
        return kDecodeNoDecoder;
    if (stream == nullptr)
        return loadLocalFile(options);
    int32_t result = -1;
    bool decodedFromStream = false;
    {
        GCriticalSectionLock hold(image.lock());
        if (type == kImageTypeJpeg || type == kTypeJpegStereo) {
            result = readJpegStream(stream, image);
            decodedFromStream = true;
        } else if ((type == kImageTypeJp2 || type == kTypeJp2Stereo) && archive == 0) {
            result = readJpeg2000Stream(stream, image);
            decodedFromStream = result >= 0;
        } else if (type == kImageTypePng) {
            result = readPngStream(stream, image);
            decodedFromStream = true;
        }
    }
    if (!decodedFromStream) {
        rewind(stream);
        if (FAILED(makeTempCopy(stream)))
            return -1;
        return loadLocalFile(options);
    }
    if (result >= 0 && options != nullptr) {
        GCriticalSectionLock hold(image.lock());
        const int32_t fitted = fitToOptions(*options, image);
        if (fitted < 0)
            result = fitted;
    }
    return result;
}

bool GImageFile::decode(const GImageLoadOptions* options)
{
    ComRef<IStream> stream;
    int32_t result;
    {
        FileLock hold(*this);
        decoded = 1;
        if (options == nullptr && loadOptions)
            options = &*loadOptions;
        if ((flags & kFileNoContent) != 0) {
            GBufferedInputStream* opened = nullptr;
            uint32_t openFlags = 0;
            int32_t openType = 0;
            if (SUCCEEDED(openStream(&opened, &openFlags, &openType)) && opened != nullptr) {
                stream.assign(opened);
                opened->Release();
                GCriticalSectionLock holdImage(image.lock());
                image.sourceStream = stream;
                if (openType != 0)
                    type = openType;
            }
        }

        if (readerTakes()) {
            deviceResult = reader->loadTextureFromFile(image, localPath.text(), stream.get(), textureFlags,
                                                       image.deviceFormat, options);
            decodeResult = 0;
            if (FAILED(deviceResult)) {
                decodeResult = -1;
                if (stream)
                    rewind(stream.get());
                {
                    GCriticalSectionLock holdImage(image.lock());
                    image.deviceSurface.reset();
                }
                if (deviceResult == E_OUTOFMEMORY)
                    decodeResult = -2;
                else if (deviceResult != E_FAIL && !stream)
                    decodeResult = type > kLastDecodedType ? kDecodeNoDecoder : loadLocalFile(options);
            }
        } else {
            decodeResult = decodeWithDecoders(stream.get(), options);
            if (decodeResult == 0 && reader != nullptr && reader->hasDevice()) {
                deviceResult = createDeviceTexture(*reader, image, textureFlags, image.deviceFormat);
                if (FAILED(deviceResult))
                    decodeResult = -1;
            }
        }
        result = decodeResult;
    }
    stream.reset();
    return result >= 0;
}

bool isNoCacheUrl(const wchar_t* url)
{
    if (url == nullptr)
        return false;
    const GString text(url);
    return text.findText(L"/no_cache/") >= 0 || text.findText(L"/cgi-bin/") >= 0;
}
