#include "device/opengl/GglTexture.h"

#include <algorithm>

#include "base/GCriticalSection.h"
#include "base/Matrix.h"
#include "device/opengl/GglRenderState.h"
#include "io/GFile.h"
#include "media/image/GImageBuffer.h"
#include "platform/dds/DdsImage.h"
#include "traversal/GTextureParams.h"

namespace {

int16_t side(int32_t size)
{
    return static_cast<int16_t>(std::clamp<int32_t>(size, 0, INT16_MAX));
}

float ratio(int32_t part, int32_t whole)
{
    return whole > 0 && part >= 0 ? static_cast<float>(part) / static_cast<float>(whole) : 1.0f;
}

}  // namespace

void GglTexture::usedScale(float& u, float& v) const
{
    if (isRectangle()) {
        u = static_cast<float>(allocatedWidth);
        v = static_cast<float>(allocatedHeight);
        return;
    }
    u = ratio(usedWidth, allocatedWidth);
    v = ratio(usedHeight, allocatedHeight);
}

bool GglTexture::maxCoordinate(float& u, float& v, float& w) const
{
    w = 1.0f;
    if (isRectangle()) {
        u = static_cast<float>(allocatedWidth);
        v = static_cast<float>(allocatedHeight);
        return true;
    }
    if (!isPadded()) {
        u = v = 1.0f;
        return false;
    }
    u = ratio(usedWidth, allocatedWidth);
    v = ratio(usedHeight, allocatedHeight);
    return true;
}

void GglTexture::textureMatrix(Matrix& matrix) const
{
    matrix.setIdentity();
    if (isRectangle() || isPadded()) {
        usedScale(matrix.m[0][0], matrix.m[1][1]);
        matrix.kind = Matrix::kScale;
    }
    if (isFlipped()) {
        matrix.m[1][1] = -matrix.m[1][1];
        matrix.m[3][1] = isRectangle() ? static_cast<float>(allocatedHeight) : 1.0f;
        matrix.kind = Matrix::kScale | Matrix::kTranslation;
    }
}

float GglTexture::texelSize() const
{
    if (isRectangle())
        return 1.0f;
    return 1.0f / static_cast<float>(allocatedWidth > 0 ? allocatedWidth : 1);
}

void GglTexture::release()
{
    if (owner != nullptr)
        releaseDevice(*owner);
}

void GglTexture::releaseDevice(GglRenderState& state)
{
    if (glName != 0 && state.glDeleteTextures != nullptr)
        state.glDeleteTextures(1, &glName);
    glName = 0;
    flags |= kReloadable;
    // GL unbinds a deleted name, so the binding cache must not say it is still bound.
    for (GTexture*& bound : state.boundTextures) {
        if (bound == this)
            bound = nullptr;
    }
}

void GglTexture::generateName(GglRenderState& state)
{
    state.glGenTextures(1, &glName);
    owner = &state;
}

void GglTexture::bind(GglRenderState& state)
{
    state.glBindTexture(target, glName);
    flags |= kBound;
}

bool GglTexture::setKind(GglRenderState& state, int32_t kind)
{
    GLenum wanted = 0;
    switch (kind) {
    case kKind1D:
        wanted = GL_TEXTURE_1D;
        break;
    case 1:
    case kKind2D:
        wanted = GL_TEXTURE_2D;
        break;
    case kKindRectangle:
        if (state.hasRectangleArb || state.hasRectangleNv)
            wanted = GL_TEXTURE_RECTANGLE_ARB;
        break;
    case kKindCube:
        if (state.hasTextureCubeMap)
            wanted = GL_TEXTURE_CUBE_MAP;
        break;
    case kKind3D:
        if (state.hasTexture3D)
            wanted = GL_TEXTURE_3D;
        break;
    default:
        break;
    }
    if (wanted == 0)
        return false;
    if (textureKind != kind || target != wanted) {
        releaseDevice(state);
        textureKind = static_cast<int16_t>(kind);
        target = wanted;
    }
    return true;
}

void GglTexture::wantedWork(GglRenderState& state, uint32_t creation, bool& mipmaps, bool& automatic,
                            bool& compress) const
{
    mipmaps = (creation & kCreateNoMipmaps) == 0 &&
              (state.textureOptions.needsMipmaps() || (creation & kCreateMipmaps) != 0);
    automatic = mipmaps && (creation & kCreateNoAutoMipmaps) == 0 && state.hasGenerateMipmap && state.autoMipmaps;
    compress = (state.compressedTextures || (creation & kCreateCompression) != 0) &&
               (creation & kCreateNoCompression) == 0 && state.hasTextureCompression;
}

bool GglTexture::takeOutOfMemory(GglRenderState& state)
{
    // GL keeps one flag per kind of error; a driver that keeps answering one is not waited on.
    constexpr int32_t kMostFlags = 8;
    bool outOfMemory = false;
    for (int32_t i = 0; i < kMostFlags && state.glGetError != nullptr; ++i) {
        const GLenum error = state.glGetError();
        if (error == GL_NO_ERROR)
            break;
        outOfMemory = outOfMemory || error == GL_OUT_OF_MEMORY;
    }
    return outOfMemory;
}

void GglTexture::bindForFill(GglRenderState& state)
{
    const int32_t unit = state.activeUnit;
    state.disableOtherTarget(target);
    bind(state);
    state.glEnable(target);
    state.unitTexturing[unit] = true;
    if (unit >= state.textureUnitsInUse)
        state.textureUnitsInUse = unit + 1;
    state.applyWrap(state.textureOptions, target);
    state.boundTextures[unit] = this;
    state.boundTargets[unit] = target;
}

bool GglTexture::finishFill(GglRenderState& state, GLint internal, GLenum format, GLenum type, int32_t width,
                            int32_t height, const void* pixels, uint32_t creation, bool mipmaps, bool automatic,
                            bool alpha)
{
    if (format == GL_DUDV_ATI)
        mipmaps = false;
    bool software = false;
    setFlag(kMipmapped, mipmaps);
    if (mipmaps) {
        if (automatic)
            state.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 1);
        else
            software = true;
    }
    int32_t textureWidth = width;
    int32_t textureHeight = height;
    int32_t result = 0;
    // GL reports running out of memory only through its error flag: room is made (the size limit may halve)
    // and the upload tried again while that frees something. Only for a held texture, as making room deletes
    // the ones no handle holds.
    takeOutOfMemory(state);
    for (;;) {
        result = state.uploadTexImage(internal, format, type, width, height, bytesPerPixel, pixels, creation, software,
                                      state.textureOptions.maxWidth, state.textureOptions.maxHeight, textureWidth,
                                      textureHeight);
        if (result < 1 || !takeOutOfMemory(state))
            break;
        allocatedWidth = side(textureWidth);
        allocatedHeight = side(textureHeight);
        if (refCount == 0 || !state.makeRoomForTexture(this)) {
            result = 0;
            break;
        }
        // Making room may have let this texture's own GL object go.
        if (glName == 0)
            generateName(state);
        bindForFill(state);
    }
    allocatedWidth = side(textureWidth);
    allocatedHeight = side(textureHeight);
    usedWidth = side(width);
    usedHeight = side(height);
    // Padded only when the image went into a larger texture (a too large one is scaled instead).
    setFlag(kPadded, (creation & kCreatePad) != 0 && textureWidth >= width && textureHeight >= height &&
                         (textureWidth != width || textureHeight != height));
    setFlag(kAlphaInUse, alpha && (creation & kCreateAlphaInUse) != 0);
    state.applyFilter(state.textureOptions, mipmaps, target);
    if (result < 1) {
        releaseDevice(state);
        flags |= kLoadFailed;
        return false;
    }
    flags &= ~GTexture::kInvalid;
    return true;
}

bool GglTexture::createFromPixels(GglRenderState& state, int32_t format, int32_t width, int32_t height,
                                  int32_t pixelBytes, const void* pixels, uint32_t creation)
{
    creationFlags = creation;
    bool mipmaps = false;
    bool automatic = false;
    bool compress = false;
    wantedWork(state, creation, mipmaps, automatic, compress);
    name.clear();
    secondName.clear();
    fileType = 0;
    flags &= ~kLoadFailed;
    GLenum glFormat = 0;
    GLint internal = 0;
    GLenum type = 0;
    bool alpha = false;
    if (width < 1 || height < 1 || !state.glFormatForPixelFormat(format, compress, glFormat, internal, type, alpha)) {
        releaseDevice(state);
        flags |= kLoadFailed;
        return false;
    }
    setAlpha(alpha, alpha && !pixelsHaveTranslucency(format, static_cast<const uint8_t*>(pixels), width, height,
                                                      width * pixelBytes));
    if (!isValid()) {
        target = GL_TEXTURE_2D;
        textureKind = kKind2D;
        if ((creation & kCreatePad) != 0 && (state.hasRectangleArb || state.hasRectangleNv)) {
            target = GL_TEXTURE_RECTANGLE_ARB;
            textureKind = kKindRectangle;
            creation |= kCreateRectangle;
        }
    }
    if (isRectangle()) {
        creation |= kCreateRectangle;
        mipmaps = automatic = false;
    }
    if (!isValid()) {
        generateName(state);
        creation |= kCreateNewObject;
    }
    bindForFill(state);
    flags &= ~kAlphaInUse;
    setFlag(kGrey, glFormat == GL_LUMINANCE || glFormat == GL_LUMINANCE_ALPHA);
    bytesPerPixel = pixelBytes;
    pixelFormat = format;
    return finishFill(state, internal, glFormat, type, width, height, pixels, creation, mipmaps, automatic, alpha);
}

bool GglTexture::createFromImage(GglRenderState& state, GImageBuffer& image, uint32_t creation)
{
    GCriticalSectionLock hold(image.lock());
    creationFlags = creation;
    bool mipmaps = false;
    bool automatic = false;
    bool compress = false;
    wantedWork(state, creation, mipmaps, automatic, compress);
    name.clear();
    secondName.clear();
    fileType = 0;
    flags &= ~(kLoadFailed | kAlphaInUse);
    if ((creation & kCreateFlip) != 0 && (creation & kCreateNoCompression) == 0) {
        image.flipVertical();
        creation &= ~kCreateFlip;
    }
    const GglTextureOptions& options = state.textureOptions;
    bool alphaInUse = false;
    if (image.format == kPixelPalette8 && (options.flags & 0x10u) == 0) {
        if (image.paletteHasAlpha() && (options.flags & 0x400u) != 0) {
            image.convertToRgba();
            alphaInUse = true;
        } else {
            image.convertToRgb();
        }
    }
    if (image.format == kPixelV8U8 || image.format == kPixelV16U16)
        image.convertTo(kPixelBumpFloat);
    if ((creation & kCreatePad) != 0 && (image.width > options.maxWidth || image.height > options.maxHeight))
        creation &= ~kCreatePad;
    if ((creation & kCreatePad) != 0 && options.powerOfTwo)
        compress = mipmaps = automatic = false;

    GLenum glFormat = 0;
    GLint internal = 0;
    GLenum type = 0;
    bool alpha = false;
    if (image.pixels == nullptr || image.width < 1 || image.height < 1 ||
        !state.glFormatForPixelFormat(image.format, compress, glFormat, internal, type, alpha)) {
        releaseDevice(state);
        flags |= kLoadFailed;
        return false;
    }
    setAlpha(alpha, alpha && !image.hasTranslucentPixel());
    if (target != GL_TEXTURE_2D)
        releaseDevice(state);
    if (!isValid()) {
        target = GL_TEXTURE_2D;
        textureKind = kKind2D;
        generateName(state);
        creation |= kCreateNewObject;
    }
    bindForFill(state);
    setFlag(kGrey, image.isGrey());
    setFlag(kUpsideDown, (creation & kCreateFlip) != 0);
    bytesPerPixel = image.bytesPerPixel;
    pixelFormat = image.format;
    const bool filled = finishFill(state, internal, glFormat, type, image.width, image.height, image.pixels, creation,
                                   mipmaps, automatic, alpha);
    if (filled && alphaInUse)
        flags |= kAlphaInUse;
    return filled;
}

bool GglTexture::uploadImage(GglRenderState& state, GImageBuffer& image, uint32_t creation)
{
    bool mipmaps = false;
    bool automatic = false;
    bool compress = false;
    wantedWork(state, creation, mipmaps, automatic, compress);
    flags &= ~kMipmapped;
    const GglTextureOptions& options = state.textureOptions;
    const bool fits = image.width <= options.maxWidth && image.height <= options.maxHeight;
    if ((creation & kCreatePad) == 0 || !fits) {
        GImageFitRules rules;
        rules.minWidth = options.minWidth;
        rules.minHeight = options.minHeight;
        rules.maxWidth = options.maxWidth;
        rules.maxHeight = options.maxHeight;
        rules.powerOfTwo = mipmaps ? options.powerOfTwoMipmapped : options.powerOfTwo;
        rules.square = options.squareOnly;
        rules.threshold = options.threshold;
        rules.acceptsPalette = (options.flags & 0x10u) != 0;
        rules.keepsAlpha = (options.flags & 0x400u) != 0;
        GCriticalSectionLock hold(image.lock());
        if (image.fitForTexture(rules) < 0)
            return false;
        creation &= ~kCreatePad;
    } else if (options.powerOfTwo) {
        compress = mipmaps = automatic = false;
    }
    GLenum glFormat = 0;
    GLint internal = 0;
    GLenum type = 0;
    bool alpha = false;
    if (image.pixels == nullptr || !state.glFormatForPixelFormat(image.format, compress, glFormat, internal, type, alpha))
        return false;
    setAlpha(alpha, alpha && !image.hasTranslucentPixel());
    bytesPerPixel = image.bytesPerPixel;
    pixelFormat = image.format;
    return finishFill(state, internal, glFormat, type, image.width, image.height, image.pixels, creation, mipmaps,
                      automatic, alpha);
}

bool GglTexture::loadFile(GglRenderState& state, const wchar_t* url, int32_t type, const wchar_t* localFile,
                          GImageBuffer* image, uint32_t creation, const GTextureParams* params)
{
    flags &= ~kLoadFailed;
    if ((creation & kCreatePersistent) != 0)
        flags |= kPersistent;
    creationFlags = creation;
    if (isValid())
        releaseDevice(state);
    target = GL_TEXTURE_2D;
    textureKind = kKind2D;
    generateName(state);
    const uint32_t work = creation | kCreateNewObject;

    bool loaded = false;
    if (type == kFileTypeDds) {
        loaded = loadDds(state, localFile, creation);
    } else {
        bind(state);
        if (image != nullptr) {
            loaded = uploadImage(state, *image, work);
        } else if (localFile != nullptr && liesBelowAllowedRoot(localFile)) {
            GImageBuffer decoded;
            if (decoded.loadFile(type, localFile, nullptr) >= 0) {
                loaded = uploadImage(state, decoded, work);
                setFlag(kGrey, decoded.isGrey());
            }
        }
    }

    const int32_t unit = state.activeUnit;
    state.disableOtherTarget(target);
    state.applyWrap(state.textureOptions, target);
    if (target == GL_TEXTURE_CUBE_MAP) {
        state.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        state.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        state.glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }
    state.boundTextures[unit] = this;
    state.boundTargets[unit] = target;

    name = url;
    secondName = localFile;
    fileType = static_cast<int16_t>(type);
    flags |= kReloadable;
    if (image != nullptr)
        setFlag(kGrey, image->isGrey());
    if (loaded && (creation & kCreateSamplerParams) != 0) {
        const GTextureParams defaults;
        state.applySamplerParams(params != nullptr ? *params : defaults, hasFlag(kMipmapped), target);
    }
    if (!loaded) {
        releaseDevice(state);
        state.boundTextures[unit] = nullptr;
        flags |= kLoadFailed;
        return false;
    }
    return true;
}

namespace {

// The header's pixel-format record through the image buffer's format table.
int32_t ddsFormatOf(const dds::PixelFormatRecord& record)
{
    const GDdsPixelFormat pixelFormat{record.size,    record.flags,      record.fourCC,    record.rgbBitCount,
                                      record.redMask, record.greenMask, record.blueMask, record.alphaMask};
    std::string name;
    return pixelFormatFromDds(pixelFormat, name);
}

}  // namespace

bool GglTexture::loadDds(GglRenderState& state, const wchar_t* localFile, uint32_t& creation)
{
    if (localFile == nullptr || !liesBelowAllowedRoot(localFile))
        return false;
    dds::DdsImage file;
    const bool flip = (creation & kCreateFlip) == 0;
    creation &= ~kCreateFlip;
    if (!file.loadFile(stringToUtf8(localFile).c_str(), &ddsFormatOf, flip))
        return false;
    if ((file.isCubeMap() && !state.hasTextureCubeMap) || (file.isVolume() && !state.hasTexture3D) ||
        (file.isCompressed() && (!state.hasS3tc || state.glCompressedTexImage2D == nullptr)) ||
        (file.isVolume() &&
         (file.isCompressed() ? state.glCompressedTexImage3D == nullptr : state.glTexImage3D == nullptr)))
        return false;

    allocatedWidth = usedWidth = side(static_cast<int32_t>(file.width()));
    allocatedHeight = usedHeight = side(static_cast<int32_t>(file.height()));
    bytesPerPixel = file.components();
    pixelFormat = file.format();
    const bool hasMipmaps = file.levelCount() > 1;
    const bool automatic = !hasMipmaps && (creation & (kCreateNoAutoMipmaps | kCreateNoMipmaps)) == 0 &&
                           state.autoMipmaps && state.hasGenerateMipmap;
    flags &= ~(kPadded | kUpsideDown);
    setFlag(kMipmapped, hasMipmaps || automatic);
    setAlpha(pixelFormatHasAlpha(file.format()));
    setFlag(kGrey, file.components() < 3);

    target = file.isCubeMap() ? GL_TEXTURE_CUBE_MAP : file.isVolume() ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    textureKind = file.isCubeMap() ? kKindCube : file.isVolume() ? kKind3D : kKind2D;
    bind(state);
    if (automatic)
        state.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 1);
    state.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    while (state.glGetError() != GL_NO_ERROR) {
    }
    for (int32_t face = 0; face < file.faceCount(); ++face) {
        const GLenum faceTarget =
            file.isCubeMap() ? static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
        for (int32_t level = 0; level < file.levelCount(); ++level) {
            const dds::Surface& surface = file.surface(face, level);
            const auto w = static_cast<GLsizei>(surface.width);
            const auto h = static_cast<GLsizei>(surface.height);
            const auto d = static_cast<GLsizei>(surface.depth);
            const auto bytes = static_cast<GLsizei>(surface.size);
            const uint8_t* pixels = file.pixels(surface);
            if (file.isCompressed() && file.isVolume())
                state.glCompressedTexImage3D(target, level, file.glFormat(), w, h, d, 0, bytes, pixels);
            else if (file.isCompressed())
                state.glCompressedTexImage2D(faceTarget, level, file.glFormat(), w, h, 0, bytes, pixels);
            else if (file.isVolume())
                state.glTexImage3D(target, level, file.glInternalFormat(), w, h, d, 0, file.glFormat(), file.glType(),
                                   pixels);
            else
                state.glTexImage2D(faceTarget, level, file.glInternalFormat(), w, h, 0, file.glFormat(), file.glType(),
                                   pixels);
        }
    }
    if (state.glGetError() != GL_NO_ERROR)
        return false;
    state.applyFilter(state.textureOptions, hasFlag(kMipmapped), target);
    flags &= ~GTexture::kInvalid;
    return true;
}
