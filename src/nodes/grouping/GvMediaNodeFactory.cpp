#include "nodes/grouping/GvMediaNodeFactory.h"

#include "base/GString.h"
#include "io/GFileType.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "nodes/environment/GvBackground.h"
#include "nodes/environment/GvBackground2D.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "nodes/geometry2d/GvBitmap.h"
#include "nodes/geometry2d/GvRectangle.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "nodes/texturing/GvPixelTexture.h"

namespace {

using namespace GvMediaKind;

// Decode options: grey, alpha, RGB and grey with alpha kept (and palettes for the textures).
constexpr uint32_t kDecodeImage = kLoadKeepGrey | kLoadKeepRgb | kLoadKeepAlpha | kLoadKeepGreyAlpha;
constexpr uint32_t kDecodeTexture = kDecodeImage | kLoadKeepPalette;
// The quad's texture coordinates stop short of 1 so that a clamped edge shows no seam.
constexpr float kTexEdge = 0.998046875f;

int32_t componentsOf(int32_t format)
{
    switch (format) {
    case kPixelGray:
        return 1;
    case kPixelGrayAlpha:
        return 2;
    case kPixelRGB:
        return 3;
    case kPixelRGBA:
        return 4;
    default:
        return 0;
    }
}

GvNodeHandle imageTexture(const GString& url)
{
    auto* texture = new GvImageTexture;
    GvNodeHandle held(texture);
    texture->url.setValue(url);
    texture->repeatS.setValue(false);
    texture->repeatT.setValue(false);
    return held;
}

GvNodeHandle movieTexture(const GString& url)
{
    auto* movie = new GvMovieTexture;
    GvNodeHandle held(movie);
    movie->url.setValue(url);
    movie->repeatS.setValue(false);
    movie->repeatT.setValue(false);
    movie->loop.setValue(true);
    movie->stopTime.setValue(-1.0);
    return held;
}

GvNodeHandle quadGeometry(uint32_t flags, const float size[2])
{
    if ((flags & kBitmap) != 0) {
        auto* bitmap = new GvBitmap;
        GvNodeHandle held(bitmap);
        bitmap->pixelMetric.setValue(false);
        return held;
    }
    if ((flags & kRectangle) != 0) {
        auto* rectangle = new GvRectangle;
        GvNodeHandle held(rectangle);
        rectangle->size.setValue(size[0], size[1]);
        return held;
    }
    const float x = 0.5f * size[0];
    const float y = 0.5f * size[1];
    const Point3<float> corners[] = {{-x, -y, 0.0f}, {x, -y, 0.0f}, {x, y, 0.0f}, {-x, y, 0.0f}};
    const float texCoords[] = {0.0f, 0.0f, kTexEdge, 0.0f, kTexEdge, kTexEdge, 0.0f, kTexEdge};
    const int32_t index[] = {0, 1, 2, 3, -1};
    auto* coordinate = new GvCoordinate;
    GvNodeHandle heldCoordinate(coordinate);
    coordinate->point.setValues(4, corners);
    auto* texCoord = new GvTextureCoordinate;
    GvNodeHandle heldTexCoord(texCoord);
    texCoord->point.setValue(8, texCoords);
    auto* faces = new GvIndexedFaceSet;
    GvNodeHandle held(faces);
    faces->coord.setValue(coordinate);
    faces->texCoord.setValue(texCoord);
    faces->coordIndex.setValues(5, index);
    return held;
}

}  // namespace

GvNodeHandle createMediaNode(const wchar_t* url, const wchar_t* localFile, int32_t fileType, uint32_t flags,
                             std::vector<GvNodeHandle>& nodes, float size[2])
{
    const uint32_t kind = flags & 0xffff;
    const GString urlText(url != nullptr ? url : L"");
    const wchar_t* path = localFile != nullptr ? localFile : url;
    GImageBuffer decoded;
    const bool decodes = (flags & kMovie) == 0 && ((flags & kBitmap) == 0 || kind == kPixelTexture ||
                                                   kind == kDecodeOnly);
    if (decodes && path != nullptr) {
        const int32_t type = fileType != 0 ? fileType : fileTypeFromName(path);
        loadImageFile(type, path, decoded,
                      kind == kPixelTexture || kind == kDecodeOnly ? kDecodeImage : kDecodeTexture);
    }
    const int32_t components = decoded.pixels != nullptr ? componentsOf(decoded.format) : 0;

    switch (kind) {
    case kImageTexture:
    case kImageTextureToo:
        return nodes.emplace_back(imageTexture(urlText));
    case kMovieTexture:
        return nodes.emplace_back(movieTexture(urlText));
    case kPixelTexture: {
        if (components < 1 || decoded.pitch < decoded.width * components)
            return GvNodeHandle();
        auto* pixels = new GvPixelTexture;
        GvNodeHandle held(pixels);
        if (!pixels->image.setFromBytes(decoded.width, decoded.height, components, decoded.pitch, decoded.pixels))
            return GvNodeHandle();
        pixels->repeatS.setValue(false);
        pixels->repeatT.setValue(false);
        return held;
    }
    case kShape: {
        if ((flags & kBitmap) == 0 && decoded.pixels != nullptr && decoded.height >= 1) {
            const bool pixelSize = (flags & kPixelSize) != 0;
            size[0] = pixelSize ? float(decoded.width) : float(decoded.width) / float(decoded.height);
            size[1] = pixelSize ? float(decoded.height) : 1.0f;
        }
        auto* shape = new GvShape;
        GvNodeHandle held(shape);
        auto* appearance = new GvAppearance;
        shape->appearance.setValue(appearance);
        if ((flags & kReuseTexture) != 0 && !nodes.empty() && nodes.front().get() != nullptr) {
            appearance->texture.setValue(nodes.front().get());
        } else {
            GvNodeHandle texture = (flags & kMovie) != 0 ? movieTexture(urlText) : imageTexture(urlText);
            appearance->texture.setValue(texture.get());
            nodes.push_back(std::move(texture));
        }
        shape->geometry.setValue(quadGeometry(flags, size).get());
        return held;
    }
    case kBackground: {
        auto* background = new GvBackground;
        GvNodeHandle held(background);
        background->backUrl.setValue(urlText);
        background->frontUrl.setValue(urlText);
        background->leftUrl.setValue(urlText);
        background->rightUrl.setValue(urlText);
        return nodes.emplace_back(std::move(held));
    }
    case kBackground2D: {
        auto* background = new GvBackground2D;
        GvNodeHandle held(background);
        background->url.setValue(urlText);
        return nodes.emplace_back(std::move(held));
    }
    default:
        return GvNodeHandle();
    }
}
