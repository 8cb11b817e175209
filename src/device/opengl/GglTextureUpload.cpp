// How pixels reach a GL texture of the OpenGL render state: pixel-format translation, power-of-two sizing,
// scaling, padding and mip-maps. Scaling and mip-map levels are done here (or by glGenerateMipmap) rather
// than by GLU, whose calls reach GL through the system library and not through the entry-point table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglTexture.h"

namespace {

// The error codes of the GLU family that buildMipmaps answers.
constexpr int32_t kInvalidEnum = 100900;
constexpr int32_t kInvalidValue = 100901;
constexpr int32_t kOutOfMemory = 100902;

constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

std::unique_ptr<uint8_t[]> allocatePixels(int64_t bytes)
{
    if (bytes <= 0 || bytes > INT32_MAX)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

// Rows packed without padding. Byte channels are averaged over each target pixel's footprint; other
// layouts are sampled, since their bytes are not channels.
void scalePixels(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* target,
                 int32_t targetWidth, int32_t targetHeight, int32_t bytesPerPixel, bool byteChannels)
{
    for (int32_t y = 0; y < targetHeight; ++y) {
        const int32_t y0 = static_cast<int32_t>(int64_t(y) * sourceHeight / targetHeight);
        const int32_t y1 = std::max(y0 + 1, static_cast<int32_t>(int64_t(y + 1) * sourceHeight / targetHeight));
        for (int32_t x = 0; x < targetWidth; ++x) {
            const int32_t x0 = static_cast<int32_t>(int64_t(x) * sourceWidth / targetWidth);
            uint8_t* out = target + (static_cast<size_t>(y) * targetWidth + x) * bytesPerPixel;
            if (!byteChannels) {
                std::memcpy(out, source + (static_cast<size_t>(y0) * sourceWidth + x0) * bytesPerPixel,
                            bytesPerPixel);
                continue;
            }
            const int32_t x1 = std::max(x0 + 1, static_cast<int32_t>(int64_t(x + 1) * sourceWidth / targetWidth));
            const auto count = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
            for (int32_t byte = 0; byte < bytesPerPixel; ++byte) {
                uint32_t sum = 0;
                for (int32_t sy = y0; sy < y1; ++sy) {
                    const uint8_t* row = source + static_cast<size_t>(sy) * sourceWidth * bytesPerPixel;
                    for (int32_t sx = x0; sx < x1; ++sx)
                        sum += row[static_cast<size_t>(sx) * bytesPerPixel + byte];
                }
                out[byte] = static_cast<uint8_t>((sum + count / 2) / count);
            }
        }
    }
}

}  // namespace

int32_t GglRenderState::nearestPowerOfTwo(int32_t a)
{
    int32_t b = 1;
    while (b < a && b < (1 << 30))
        b <<= 1;
    return (a - b / 2 < b - a) ? std::max(1, b / 2) : b;
}

int32_t GglRenderState::glPixelBytes(GLenum format, GLenum type)
{
    int32_t components = 0;
    switch (format) {
    case GL_COLOR_INDEX:
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        components = 2;
        break;
    case GL_RGB:
    case GL_BGR:
        components = 3;
        break;
    case GL_RGBA:
    case GL_ABGR_EXT:
    case GL_BGRA:
        components = 4;
        break;
    default:
        return 0;
    }
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_BITMAP:
        return components;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return components * 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return components * 4;
    default:
        return 0;
    }
}

bool GglRenderState::glFormatForPixelFormat(int32_t code, bool compress, GLenum& format, GLint& internal,
                                           GLenum& type, bool& alpha) const
{
    const GLint rgbInternal = textures16Bit ? GL_RGB5 : GL_RGB;
    const GLint compressedRgb = hasS3tc ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB;
    const GLint compressedRgba = hasS3tc ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA;
    auto set = [&](GLenum f, GLint i, GLenum t, bool a) {
        format = f;
        internal = i;
        type = t;
        alpha = a;
        return true;
    };
    auto compressedAll = [&](GLenum value) {
        // Compressed layouts only where the driver decodes them.
        if (!hasS3tc && value != GL_COMPRESSED_LUMINANCE_LATC1_EXT && value != GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT)
            return false;
        return set(value, static_cast<GLint>(value), value, false);
    };
    switch (static_cast<uint32_t>(code)) {
    case 2:
        return set(GL_LUMINANCE, compress ? GL_COMPRESSED_LUMINANCE : GL_LUMINANCE, GL_UNSIGNED_BYTE, false);
    case 4:
    case 41:
        // Colour-index uploads exist only with paletted textures; GL refuses the format otherwise.
        if (!hasPalettedTexture)
            return false;
        return set(GL_COLOR_INDEX, GL_COLOR_INDEX8_EXT, GL_UNSIGNED_BYTE, false);
    case 6:
    case 24:
        return set(GL_BGRA, GL_RGB5, GL_UNSIGNED_SHORT_1_5_5_5_REV, false);
    case 8:
        return set(GL_RGB, compress ? compressedRgb : rgbInternal, GL_UNSIGNED_BYTE, false);
    case 9:
        return set(GL_RGBA, compress ? compressedRgba : GL_RGB8, GL_UNSIGNED_BYTE, true);
    case 10:
        return set(GL_RGBA, compress ? compressedRgba : GL_RGBA, GL_UNSIGNED_BYTE, true);
    case 13:
        return set(GL_LUMINANCE_ALPHA, compress ? GL_COMPRESSED_LUMINANCE_ALPHA : GL_LUMINANCE_ALPHA,
                   GL_UNSIGNED_BYTE, true);
    case 14:
        return set(GL_BGR, compress ? compressedRgb : rgbInternal, GL_UNSIGNED_BYTE, false);
    case 15:
    case 21:
        return set(GL_BGRA, compress ? compressedRgba : GL_RGBA8, GL_UNSIGNED_BYTE, true);
    case 16:
    case 22:
        return set(GL_BGRA, compress ? compressedRgb : GL_RGB8, GL_UNSIGNED_BYTE, false);
    case 18:
        return set(GL_ABGR_EXT, compress ? GL_COMPRESSED_RGBA : GL_RGBA8, GL_UNSIGNED_BYTE, true);
    case 19:
        return set(GL_BGRA, compress ? GL_COMPRESSED_RGBA : GL_RGBA8, GL_UNSIGNED_INT_8_8_8_8, true);
    case 20:
        return set(GL_BGR, GL_RGB8, GL_UNSIGNED_BYTE, false);
    case 23:
        return set(GL_BGR, GL_RGB5, GL_UNSIGNED_SHORT_5_6_5_REV, false);
    case 25:
        return set(GL_BGRA, GL_RGB5_A1, GL_UNSIGNED_SHORT_1_5_5_5_REV, true);
    case 26:
        return set(GL_BGRA, GL_RGBA4, GL_UNSIGNED_SHORT_4_4_4_4_REV, true);
    case 27:
        return set(GL_BGR, GL_R3_G3_B2, GL_UNSIGNED_BYTE_2_3_3_REV, false);
    case 28:
        return set(GL_ALPHA, compress ? GL_COMPRESSED_ALPHA : GL_ALPHA8, GL_UNSIGNED_BYTE, true);
    case 31:
        return set(GL_RGBA, GL_RGB10_A2, GL_UNSIGNED_INT_10_10_10_2, true);
    case 32:
        return set(GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, true);
    case 33:
        return set(GL_RGBA, GL_RGB8, GL_UNSIGNED_INT_8_8_8_8, false);
    case 35:
        return set(GL_BGRA, GL_RGB10_A2, GL_UNSIGNED_INT_10_10_10_2, true);
    case 36:
        return set(GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT, true);
    case 50:
        return set(GL_LUMINANCE, GL_LUMINANCE8, GL_UNSIGNED_BYTE, false);
    case 51:
        return set(GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, GL_UNSIGNED_BYTE, true);
    case 60:
        if (hasEnvmapBumpmap)
            return set(GL_DUDV_ATI, GL_DU8DV8_ATI, GL_BYTE, false);
        return set(GL_DSDT_NV, GL_DSDT8_NV, GL_BYTE, false);
    case 62:
    case 63:
        return set(GL_DSDT_MAG_NV, GL_DSDT8_MAG8_NV, GL_UNSIGNED_BYTE, false);
    case 64:
        return set(GL_DSDT_NV, GL_DSDT_NV, GL_SHORT, false);
    case 71:
        return set(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32, GL_UNSIGNED_INT, false);
    case 75:
    case 79:
        return set(GL_DEPTH_STENCIL_NV, GL_DEPTH_STENCIL_NV, GL_UNSIGNED_INT_24_8_NV, false);
    case 77:
        return set(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, false);
    case 80:
        return set(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, false);
    case 81:
        return set(GL_LUMINANCE, GL_LUMINANCE16, GL_UNSIGNED_SHORT, false);
    case 111:
        return set(GL_LUMINANCE, GL_LUMINANCE16F_ARB, GL_HALF_FLOAT_ARB, false);
    case 112:
        return set(GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB, GL_HALF_FLOAT_ARB, false);
    case 113:
        return set(GL_RGBA, GL_RGBA16F_ARB, GL_HALF_FLOAT_ARB, true);
    case 114:
        return set(GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_FLOAT, false);
    case 115:
        return set(GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, GL_FLOAT, false);
    case 116:
    case 202:
        return set(GL_RGBA, GL_RGBA32F_ARB, GL_FLOAT, true);
    case 200:
        if (hasEnvmapBumpmap)
            return set(GL_DUDV_ATI, GL_DU8DV8_ATI, GL_FLOAT, false);
        return set(GL_DSDT_NV, GL_DSDT8_NV, GL_FLOAT, false);
    case 201:
        return set(GL_RGB, GL_RGB32F_ARB, GL_FLOAT, false);
    case fourCC('A', 'T', 'I', '1'):
        return compressedAll(GL_COMPRESSED_LUMINANCE_LATC1_EXT);
    case fourCC('A', 'T', 'I', '2'):
        return compressedAll(GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT);
    case fourCC('D', 'X', 'T', '1'):
        return compressedAll(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    case fourCC('D', 'X', 'T', '2'):
    case fourCC('D', 'X', 'T', '3'):
        return compressedAll(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    case fourCC('D', 'X', 'T', '4'):
    case fourCC('D', 'X', 'T', '5'):
        return compressedAll(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    default:
        return false;
    }
}

int32_t GglRenderState::uploadTexImage(GLint internal, GLenum format, GLenum type, int32_t width, int32_t height,
                                       int32_t bytesPerPixel, const void* pixels, uint32_t creation,
                                       bool softwareMipmaps, int32_t maxWidth, int32_t maxHeight,
                                       int32_t& textureWidth, int32_t& textureHeight)
{
    textureWidth = width;
    textureHeight = height;
    if (width < 1 || height < 1)
        return 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    bool pad = (creation & GglTexture::kCreatePad) != 0;
    const GLint limit = std::max<GLint>(1, getInteger(GL_MAX_TEXTURE_SIZE, 1024));
    int32_t limitWidth = limit;
    int32_t limitHeight = limit;
    if (!pad) {
        if (maxWidth > 0)
            limitWidth = std::min(limitWidth, maxWidth);
        if (maxHeight > 0)
            limitHeight = std::min(limitHeight, maxHeight);
    }
    // A padded texture must hold the whole image; one larger than GL allows is scaled instead.
    if (pad && (width > limitWidth || height > limitHeight))
        pad = false;

    const int32_t threshold = (creation & GglTexture::kCreateThreshold512) != 0   ? 512
                              : (creation & GglTexture::kCreateThreshold256) != 0 ? 256
                                                                                  : 128;
    auto exponent = [&](int32_t size, int32_t sideLimit) {
        const double e = std::log2(static_cast<double>(std::min(size, sideLimit)));
        int32_t r = static_cast<int32_t>(std::floor(e + 0.5));
        if (e - r > 0.000009 && (pad || ((1 << r) < threshold && threshold <= sideLimit)))
            ++r;
        while (r > 0 && (1 << r) > sideLimit)
            --r;
        return r;
    };
    int32_t widthExponent = exponent(width, limitWidth);
    int32_t heightExponent = exponent(height, limitHeight);
    if (textureOptions.squareOnly)
        widthExponent = heightExponent = std::max(widthExponent, heightExponent);

    const bool powerOfTwo = textureOptions.powerOfTwo || (softwareMipmaps && textureOptions.powerOfTwoMipmapped);
    if ((creation & GglTexture::kCreateRectangle) != 0 || !powerOfTwo) {
        // The image's own size, within what GL takes.
        textureWidth = std::min(width, limitWidth);
        textureHeight = std::min(height, limitHeight);
    } else {
        textureWidth = 1 << widthExponent;
        textureHeight = 1 << heightExponent;
    }
    const bool sameSize = textureWidth == width && textureHeight == height;
    if (sameSize)
        pad = false;

    // A rectangle texture is filled at the image's size and has no mip-maps.
    const GLenum target = (creation & GglTexture::kCreateRectangle) != 0 ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    if (target != GL_TEXTURE_2D)
        softwareMipmaps = false;
    std::unique_ptr<uint8_t[]> scaled;
    const void* data = pixels;
    if (!sameSize && !pad && pixels != nullptr) {
        if (bytesPerPixel < 1 || bytesPerPixel > 4)
            return 0;
        scaled = allocatePixels(int64_t(textureWidth) * textureHeight * bytesPerPixel);
        if (!scaled)
            return 0;
        scalePixels(static_cast<const uint8_t*>(pixels), width, height, scaled.get(), textureWidth, textureHeight,
                    bytesPerPixel, type == GL_UNSIGNED_BYTE);
        data = scaled.get();
    }

    if (pad) {
        glTexImage2D(target, 0, internal, textureWidth, textureHeight, 0, format, type, nullptr);
        if (pixels != nullptr)
            glTexSubImage2D(target, 0, 0, 0, width, height, format, type, pixels);
        if (softwareMipmaps && glGenerateMipmap != nullptr)
            glGenerateMipmap(GL_TEXTURE_2D);
        return 1;
    }
    if (softwareMipmaps && data != nullptr) {
        if (glGenerateMipmap != nullptr) {
            glTexImage2D(target, 0, internal, textureWidth, textureHeight, 0, format, type, data);
            glGenerateMipmap(GL_TEXTURE_2D);
        } else {
            buildMipmaps(internal, textureWidth, textureHeight, format, type, data);
        }
        return 1;
    }
    glTexImage2D(target, 0, internal, textureWidth, textureHeight, 0, format, type, data);
    return 1;
}

int32_t GglRenderState::buildMipmaps(GLint internal, int32_t width, int32_t height, GLenum format, GLenum type,
                                     const void* pixels)
{
    if (width < 1 || height < 1)
        return kInvalidValue;
    const bool packed = type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV;
    const int32_t bytes = packed ? glPixelBytes(GL_RGBA, GL_UNSIGNED_BYTE) : glPixelBytes(format, type);
    if (bytes == 0 || pixels == nullptr)
        return kInvalidEnum;
    const GLint limit = std::max<GLint>(1, getInteger(GL_MAX_TEXTURE_SIZE, 1024));
    int32_t levelWidth = std::min(nearestPowerOfTwo(width), limit);
    int32_t levelHeight = std::min(nearestPowerOfTwo(height), limit);

    static constexpr GLenum kStores[] = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
                                         GL_UNPACK_ALIGNMENT,  GL_PACK_ROW_LENGTH,  GL_PACK_SKIP_ROWS,
                                         GL_PACK_SKIP_PIXELS,  GL_PACK_ALIGNMENT};
    GLint saved[std::size(kStores)] = {};
    for (size_t i = 0; i < std::size(kStores); ++i)
        saved[i] = getInteger(kStores[i], i % 4 == 3 ? 4 : 0);
    auto restore = [&] {
        for (size_t i = 0; i < std::size(kStores); ++i)
            glPixelStorei(kStores[i], saved[i]);
    };
    for (size_t i = 0; i < std::size(kStores); ++i)
        glPixelStorei(kStores[i], i % 4 == 3 ? 1 : 0);

    const bool byteChannels = type == GL_UNSIGNED_BYTE || packed;
    std::unique_ptr<uint8_t[]> current;
    const uint8_t* level = static_cast<const uint8_t*>(pixels);
    if (levelWidth != width || levelHeight != height) {
        current = allocatePixels(int64_t(bytes) * (width + 4) * height);
        std::unique_ptr<uint8_t[]> first = allocatePixels(int64_t(bytes) * levelWidth * levelHeight);
        if (!current || !first) {
            restore();
            return kOutOfMemory;
        }
        scalePixels(level, width, height, first.get(), levelWidth, levelHeight, bytes, byteChannels);
        current = std::move(first);
        level = current.get();
    }
    for (GLint index = 0;; ++index) {
        glTexImage2D(GL_TEXTURE_2D, index, internal, levelWidth, levelHeight, 0, format, type, level);
        if (levelWidth == 1 && levelHeight == 1)
            break;
        const int32_t nextWidth = std::max(1, levelWidth / 2);
        const int32_t nextHeight = std::max(1, levelHeight / 2);
        std::unique_ptr<uint8_t[]> next = allocatePixels(int64_t(bytes) * nextWidth * nextHeight);
        if (!next) {
            restore();
            return kOutOfMemory;
        }
        scalePixels(level, levelWidth, levelHeight, next.get(), nextWidth, nextHeight, bytes, byteChannels);
        current = std::move(next);
        level = current.get();
        levelWidth = nextWidth;
        levelHeight = nextHeight;
    }
    restore();
    return 0;
}
