/*
 * Stores, converts and edits an uncompressed image held as three dimensions and one block of
 * bytes. Dimensions handed in from outside go through classify first, which decides whether they
 * are refused, empty or need pixels; new pixels are mostly built in a separate block that install
 * then swaps in under the field's lock. Setters call touchAfterSet only after the lock's scope has
 * ended, so nothing the touch sets off runs inside it. Packed integers and bytes are converted by
 * packPixel and unpackPixel. Non-zero dimensions do not prove that there are pixels, so the
 * pointer has to be tested.
 */
#include "vrml/GvSFImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvSFImage, GvSField)

namespace {

// kEmpty is a valid outcome: most callers install the dimensions as given, without pixels.
// setFromBytes and setPixelsFromBuffer accept only kPixels.
enum class ImageSize { kRefused, kEmpty, kPixels };

// Classifies an image's dimensions without overflow: negative dimensions, more than four components and
// more than kMaxPixels pixels are refused; any dimension of 0 is the empty image.
ImageSize classify(int64_t width, int64_t height, int64_t components, int64_t& pixelCount)
{
    pixelCount = 0;
    // Refusal is tested before emptiness, so 0 x 5 with 5 components is refused and not taken as
    // an empty image.
    if (width < 0 || height < 0 || components < 0 || components > GvSFImage::kMaxComponents)
        return ImageSize::kRefused;
    if (width == 0 || height == 0 || components == 0)
        return ImageSize::kEmpty;
    // Dividing the limit avoids a product that could overflow. For width 20000 the quotient is
    // 13421, so height 13421 passes and 13422 is refused. An accepted image needs at most 2^28 x 4
    // = 2^30 bytes, which also fits a 32-bit size_t.
    if (width > GvSFImage::kMaxPixels || height > GvSFImage::kMaxPixels / width)
        return ImageSize::kRefused;
    pixelCount = width * height;
    return ImageSize::kPixels;
}

// What a read takes before its values show that the image needs more.
constexpr int64_t kFirstReadBytes = int64_t{64} << 10;

// Zero-filled, or null when the memory is not there.
std::unique_ptr<uint8_t[]> allocatePixels(int64_t bytes)
{
    // The trailing parentheses zero the bytes; setImage without values, setValue with too few
    // bytes and writeValue in read mode rely on that.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
}

// Writes the most significant component first: 0x112233 with 3 components uses shifts 16, 8 and 0
// and gives 0x11, 0x22, 0x33. Bits above the components are dropped, so 0xFF112233 gives the same
// three bytes.
void unpackPixel(uint32_t packed, int32_t components, uint8_t* out)
{
    for (int32_t j = 0; j < components; ++j)
        out[j] = static_cast<uint8_t>(packed >> (8 * (components - 1 - j)));
}

// "%#x" without allocating: "0" for zero, else "0x" and lower-case digits.
const wchar_t* formatHex(uint32_t value, wchar_t (&buffer)[11])
{
    if (value == 0) {
        buffer[0] = L'0';
        buffer[1] = 0;
        return buffer;
    }
    // Digits are produced from the lowest up, so the text is built backwards from the end. Eleven
    // characters hold the longest case: "0x", eight digits and the terminator.
    wchar_t* p = buffer + 10;
    *p = 0;
    while (value != 0) {
        *--p = L"0123456789abcdef"[value & 0xF];
        value >>= 4;
    }
    *--p = L'x';
    *--p = L'0';
    // The result points into the caller's buffer, usually not at its start: 0x1f begins at index
    // 6. It is valid until the buffer is used again.
    return p;
}

// trunc(value x 255) limited to 0 to 255; NaN gives 0.
uint8_t clampedByte(float value)
{
    const float scaled = value * 255.0f;
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends
    // here. Both limits are tested before the cast because converting an out-of-range float to an
    // integer is undefined. 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

// value x 255 truncated to its low 8 bits, so that in-range values outside 0 to 1 wrap around as the
// packing has always done; NaN gives 0 and products beyond the 32-bit range saturate.
uint8_t wrappedByte(float value)
{
    const float scaled = value * 255.0f;
    if (std::isnan(scaled))
        return 0;
    // The saturated results are the low bytes of the nearest 32-bit limits: 0x7FFFFFFF ends in 255
    // and 0x80000000 in 0.
    if (scaled >= 2147483648.0f)
        return 255;
    if (scaled < -2147483648.0f)
        return 0;
    // The cast goes through int32_t because converting a negative float straight to an unsigned
    // type is undefined. 1.5 gives 382 and is stored as 126; -0.5 gives -127 and is stored as 129.
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)));
}

// Computes byte x other / 255 x factor and truncates once at the end. 200 and 128 give 100 with
// factor 1, 200 with factor 2, and 255 with factor 3, where the product is about 301. Negative and
// NaN products give 0.
uint8_t modulatedByte(uint8_t byte, uint8_t other, float factor)
{
    const float product = static_cast<float>(byte) * static_cast<float>(other) / 255.0f * factor;
    if (!(product > 0.0f))
        return 0;
    return product >= 255.0f ? 255 : static_cast<uint8_t>(product);
}

}  // namespace

// Answers 0 whenever there are no pixels, even if the dimensions are not 0, so copies sized by it
// never read through a null pointer. Widening the first operand makes the whole product 64-bit.
int64_t GvSFImage::byteCount() const
{
    return pixels_ ? int64_t{width_} * height_ * components_ : 0;
}

// Checks nothing: the caller must pass a block that matches the dimensions, or null. The previous
// block is freed here, so pointers obtained earlier from getPixels become invalid. It neither
// clears flags nor touches.
void GvSFImage::install(int32_t width, int32_t height, int32_t components, std::unique_ptr<uint8_t[]> pixels)
{
    width_ = width;
    height_ = height;
    components_ = components;
    pixels_ = std::move(pixels);
}

// The inverse of unpackPixel: bytes 0x11, 0x22, 0x33 become 0x112233. It reads components_, so a
// caller walking the pixels should hold the lock throughout.
uint32_t GvSFImage::packPixel(const uint8_t* bytes) const
{
    uint32_t packed = 0;
    for (int32_t j = 0; j < components_; ++j)
        packed = (packed << 8) | bytes[j];
    return packed;
}

// Images are not blended; the result jumps from a to b at t = 0.5, and a NaN t selects b. Both
// fields must be GvSFImage objects, because copyFrom casts without a check.
int32_t GvSFImage::interpolate(const GvField* a, const GvField* b, float t)
{
    copyFrom(t < 0.5f ? *a : *b);
    return 1;
}

// Holds the lock for the whole parse, so other users of the lock never see a half-read image. A
// failed read leaves the kDefault flag as it was.
bool GvSFImage::readValue(GvTextParser& parser)
{
    bool ok;
    {
        GCriticalSectionLock guard(lock_);
        ok = readLocked(parser);
    }
    if (ok)
        clearFlag(kDefault);
    return ok;
}

// Failure has two outcomes: if one of the three dimensions cannot be read, the old image stays;
// any later failure leaves the empty image. The caller holds the lock.
bool GvSFImage::readLocked(GvTextParser& parser)
{
    int32_t width = 0, height = 0, components = 0;
    if (!parser.readInt32(width) || !parser.readInt32(height) || !parser.readInt32(components))
        return false;
    int64_t pixelCount;
    switch (classify(width, height, components, pixelCount)) {
    case ImageSize::kRefused:
        install(0, 0, 0, nullptr);
        return false;
    case ImageSize::kEmpty:
        install(width, height, components, nullptr);
        return true;
    case ImageSize::kPixels:
        break;
    }
    // The pixels grow as values arrive, each growth charged to the world: a header cannot make the reader
    // take memory its text does not fill.
    const int64_t total = pixelCount * components;
    // Small images get their exact size at once; larger ones start with 64 KiB.
    int64_t capacity = std::min<int64_t>(total, kFirstReadBytes);
    auto pixels = allocatePixels(capacity);
    // When this first charge is refused there is nothing to give back. From here on, each failure
    // exit returns the full capacity charged so far, while a successful read leaves the charge in
    // place.
    if (!pixels || !parser.chargeMemory(capacity)) {
        install(0, 0, 0, nullptr);
        return false;
    }
    for (int64_t k = 0; k < pixelCount; ++k) {
        uint32_t packed;
        parser.skipSpace();
        if (!parser.readUInt32(packed)) {
            parser.chargeMemory(-capacity);
            install(0, 0, 0, nullptr);
            return false;
        }
        const int64_t offset = k * components;
        // With 3 components the first block of 65536 bytes ends inside a pixel: pixel 21845 starts
        // at 65535 and needs bytes up to 65538, so the block grows before that pixel is stored.
        if (offset + components > capacity) {
            // One doubling is enough, since a pixel adds at most 4 bytes beyond the capacity. The
            // limit keeps the last growth exact: a 200 x 200 image with 3 components goes from
            // 65536 to 120000 bytes, not 131072.
            const int64_t grown = std::min(total, capacity * 2);
            auto larger = allocatePixels(grown);
            if (!larger || !parser.chargeMemory(grown - capacity, capacity)) {
                // Only the old capacity is returned, because the additional charge did not go
                // through or its block could not be allocated.
                parser.chargeMemory(-capacity);
                install(0, 0, 0, nullptr);
                return false;
            }
            // Only the offset bytes filled so far are copied; the rest of the larger block is
            // already zero.
            std::memcpy(larger.get(), pixels.get(), static_cast<size_t>(offset));
            pixels = std::move(larger);
            capacity = grown;
        }
        unpackPixel(packed, components, pixels.get() + offset);
    }
    install(width, height, components, std::move(pixels));
    return true;
}

bool GvSFImage::writeValue(AStream& stream)
{
    GCriticalSectionLock guard(lock_);
    int32_t width = width_, height = height_, components = components_;
    const bool ok = gvStreamMoved(stream, stream.ioInt(width)) && gvStreamMoved(stream, stream.ioInt(height)) &&
                    gvStreamMoved(stream, stream.ioInt(components));
    if (stream.isReading()) {
        // Only the dimensions travel; the pixels are made to match them again.
        int64_t pixelCount;
        // classify runs only when all three numbers were read. Otherwise pixelCount stays unset,
        // which is harmless because the refusal returns before it is used.
        const ImageSize size = ok ? classify(width, height, components, pixelCount) : ImageSize::kRefused;
        if (size == ImageSize::kRefused)
            return false;
        std::unique_ptr<uint8_t[]> pixels;
        // The allocation comes before install, so a failed read keeps the previous image and its
        // dimensions.
        if (size == ImageSize::kPixels && !(pixels = allocatePixels(pixelCount * components)))
            return false;
        install(width, height, components, std::move(pixels));
        return true;
    }
    if (stream.isWriting() && pixels_) {
        wchar_t buffer[11];
        const uint8_t* p = pixels_.get();
        for (int32_t row = 0; row < height_; ++row) {
            // The pointer runs on from one row to the next, since rows are stored without padding.
            for (int32_t column = 0; column < width_; ++column, p += components_)
                stream.writeWord(formatHex(packPixel(p), buffer));
            stream.newLine();
        }
    }
    return true;
}

bool GvSFImage::toText(GString& text) const
{
    GCriticalSectionLock guard(lock_);
    text.format(L"%d %d %d", width_, height_, components_);
    if (pixels_) {
        wchar_t buffer[11];
        const uint8_t* p = pixels_.get();
        // A 2 x 1 RGB image of red and green becomes "2 1 3,  0xff0000 0xff00": the row's comma
        // and space are followed by the space in front of the first pixel.
        for (int32_t row = 0; row < height_; ++row) {
            text.appendText(L", ");
            for (int32_t column = 0; column < width_; ++column, p += components_) {
                text.appendChar(L' ');
                text.appendText(formatHex(packPixel(p), buffer));
            }
        }
    }
    return !text.isEmpty();
}

bool GvSFImage::fromText(const wchar_t* text)
{
    {
        // Emptying the image first means that text with unreadable dimensions also leaves the
        // empty image, as readLocked alone would keep the old one. The lock is released before
        // readValue takes it again, so another thread can see the empty image in between.
        GCriticalSectionLock guard(lock_);
        install(0, 0, 0, nullptr);
    }
    GvTextParser parser;
    parser.setInputString(text != nullptr ? text : L"");
    parser.version = 2.0f;
    parser.vrml2 = 1;
    parser.reporter = nullptr;
    const bool ok = readValue(parser);
    // Touches after a failed parse too, because the previous image is gone in either case.
    touchAfterSet();
    return ok;
}

const GvField& GvSFImage::copyFrom(const GvField& other)
{
    const auto& source = static_cast<const GvSFImage&>(other);
    // Copying a field onto itself leaves the pixels alone but still touches.
    if (&source != this) {
        GCriticalSectionLock guard(lock_);
        const int64_t bytes = source.byteCount();
        std::unique_ptr<uint8_t[]> pixels;
        if (bytes > 0 && (pixels = allocatePixels(bytes)))
            std::memcpy(pixels.get(), source.pixels_.get(), static_cast<size_t>(bytes));
        // When the copy's memory is not available, the field becomes the empty image instead of
        // claiming dimensions it has no bytes for. A source without pixels passes on its
        // dimensions with a null block.
        if (bytes > 0 && !pixels)
            install(0, 0, 0, nullptr);
        else
            install(source.width_, source.height_, source.components_, std::move(pixels));
    }
    touchAfterSet();
    return other;
}

// Takes ownership in every case: on refusal the buffer is freed with the parameter. For empty
// dimensions it is freed as well, and only the dimensions are kept.
bool GvSFImage::setBuffer(int32_t width, int32_t height, int32_t components, std::unique_ptr<uint8_t[]> buffer)
{
    int64_t pixelCount;
    const ImageSize size = classify(width, height, components, pixelCount);
    if (!buffer || size == ImageSize::kRefused)
        return false;
    {
        GCriticalSectionLock guard(lock_);
        install(width, height, components, size == ImageSize::kPixels ? std::move(buffer) : nullptr);
    }
    touchAfterSet();
    return true;
}

bool GvSFImage::setFromBytes(int32_t width, int32_t height, int32_t components, int32_t rowStride,
                             const uint8_t* bytes)
{
    int64_t pixelCount;
    if (bytes == nullptr || classify(width, height, components, pixelCount) != ImageSize::kPixels)
        return false;
    // Rows are packed tightly in the field while the source may be padded: 3 RGB pixels make 9
    // bytes per row, and a source stride of 12 skips 3 bytes after each. A negative stride steps
    // backwards from bytes, which must then point at the row that becomes row 0.
    const int64_t rowBytes = int64_t{width} * components;
    const int64_t stride = rowStride == 0 ? rowBytes : rowStride;
    auto pixels = allocatePixels(pixelCount * components);
    if (!pixels)
        return false;
    // This copy runs before the lock is taken, so bytes must stay valid and unchanged without its
    // help.
    for (int64_t row = 0; row < height; ++row)
        std::memcpy(pixels.get() + row * rowBytes, bytes + row * stride, static_cast<size_t>(rowBytes));
    {
        GCriticalSectionLock guard(lock_);
        install(width, height, components, std::move(pixels));
    }
    touchAfterSet();
    return true;
}

// Shared path of setImage and setFromFloats: fill converts the source into a new block outside the
// lock, which is then held only for the exchange. fill is not called for empty dimensions or a
// null source.
bool GvSFImage::setWithFill(int32_t width, int32_t height, int32_t components, const void* source,
                            void (*fill)(uint8_t* pixels, int64_t pixelCount, int32_t components, const void* source))
{
    int64_t pixelCount;
    const ImageSize size = classify(width, height, components, pixelCount);
    if (size == ImageSize::kRefused)
        return false;
    std::unique_ptr<uint8_t[]> pixels;
    if (size == ImageSize::kPixels) {
        if (!(pixels = allocatePixels(pixelCount * components)))
            return false;
        if (source != nullptr)
            fill(pixels.get(), pixelCount, components, source);
    }
    {
        GCriticalSectionLock guard(lock_);
        install(width, height, components, std::move(pixels));
    }
    touchAfterSet();
    return true;
}

bool GvSFImage::setImage(int32_t width, int32_t height, int32_t components, const uint32_t* packed)
{
    return setWithFill(width, height, components, packed,
                       [](uint8_t* pixels, int64_t pixelCount, int32_t n, const void* source) {
                           const auto* values = static_cast<const uint32_t*>(source);
                           for (int64_t k = 0; k < pixelCount; ++k)
                               unpackPixel(values[k], n, pixels + k * n);
                       });
}

bool GvSFImage::setFromFloats(int32_t width, int32_t height, int32_t components, const float* values)
{
    // setWithFill would accept the null pointer and install zeroed pixels, so it is refused here.
    if (values == nullptr)
        return false;
    return setWithFill(width, height, components, values,
                       [](uint8_t* pixels, int64_t pixelCount, int32_t n, const void* source) {
                           const auto* floats = static_cast<const float*>(source);
                           for (int64_t k = 0; k < pixelCount * n; ++k)
                               pixels[k] = wrappedByte(floats[k]);
                       });
}

bool GvSFImage::setPixelsFromBuffer(int32_t width, int32_t height, int32_t components, const uint8_t* bytes)
{
    // Widening before abs keeps the most negative 32-bit value from overflowing; its magnitude of
    // 2^31 is then refused by classify.
    const int64_t columns = std::abs(int64_t{width});
    const int64_t rows = std::abs(int64_t{height});
    int64_t pixelCount;
    if (bytes == nullptr || classify(columns, rows, components, pixelCount) != ImageSize::kPixels)
        return false;
    auto pixels = allocatePixels(pixelCount * components);
    if (!pixels)
        return false;
    {
        // The source may be this field's own pixels: they are replaced only after the copy.
        GCriticalSectionLock guard(lock_);
        for (int64_t row = 0; row < rows; ++row) {
            // With height -2, row 0 is taken from source row 1; with width -4, column 0 comes from
            // source column 3. The components within a pixel keep their order.
            const int64_t sourceRow = height < 0 ? rows - 1 - row : row;
            for (int64_t column = 0; column < columns; ++column) {
                const int64_t sourceColumn = width < 0 ? columns - 1 - column : column;
                std::memcpy(pixels.get() + (row * columns + column) * components,
                            bytes + (sourceRow * columns + sourceColumn) * components, static_cast<size_t>(components));
            }
        }
        install(static_cast<int32_t>(columns), static_cast<int32_t>(rows), components, std::move(pixels));
    }
    touchAfterSet();
    return true;
}

bool GvSFImage::setSize(int32_t width, int32_t height, int32_t components)
{
    int64_t pixelCount;
    const ImageSize size = classify(width, height, components, pixelCount);
    if (size == ImageSize::kRefused)
        return false;
    {
        GCriticalSectionLock guard(lock_);
        // A smaller image reads the front of the bytes it has; a larger one must not read past them.
        const bool fits = int64_t{width} * height * components <= int64_t{width_} * height_ * components_;
        // 4 x 4 x 3 holds 48 bytes: changing to 4 x 4 x 1 keeps the block and reads its first 16
        // bytes as grey, while 4 x 4 x 4 needs 64 and drops it. The comparison uses the current
        // dimensions, so going back from 16 to 48 bytes also drops the pixels.
        install(width, height, components, size == ImageSize::kPixels && fits ? std::move(pixels_) : nullptr);
    }
    touchAfterSet();
    return true;
}

bool GvSFImage::setAlpha(float alpha)
{
    const uint8_t a = clampedByte(alpha);
    {
        GCriticalSectionLock guard(lock_);
        if (!pixels_)
            return false;
        const int64_t pixelCount = int64_t{width_} * height_;
        // Adding a channel moves every pixel, so a new block is needed: two RGB pixels grow from 6
        // to 8 bytes. With 2 or 4 components the last byte of each pixel is overwritten in place.
        if (components_ == 1 || components_ == 3) {
            const int32_t withAlpha = components_ + 1;
            auto pixels = allocatePixels(pixelCount * withAlpha);
            if (!pixels)
                return false;
            for (int64_t k = 0; k < pixelCount; ++k) {
                std::memcpy(pixels.get() + k * withAlpha, pixels_.get() + k * components_,
                            static_cast<size_t>(components_));
                pixels[k * withAlpha + components_] = a;
            }
            install(width_, height_, withAlpha, std::move(pixels));
        } else if (components_ == 2 || components_ == 4) {
            for (int64_t k = 0; k < pixelCount; ++k)
                pixels_[k * components_ + components_ - 1] = a;
        } else {
            return false;
        }
    }
    touchAfterSet();
    return true;
}

bool GvSFImage::setColorKeyAlpha(const Point3<float>& key, float alpha)
{
    const uint8_t a = clampedByte(alpha);
    // The key is truncated to bytes like any clamped value and then compared exactly: a key
    // component of 0.5 matches only the byte 127.
    const uint8_t keyBytes[3] = {clampedByte(key.x), clampedByte(key.y), clampedByte(key.z)};
    {
        GCriticalSectionLock guard(lock_);
        if (!pixels_)
            return false;
        const int64_t pixelCount = int64_t{width_} * height_;
        // Grey images compare their one colour byte with the key's red.
        const int32_t colourBytes = components_ <= 2 ? 1 : 3;
        auto matches = [&](const uint8_t* pixel) { return std::memcmp(pixel, keyBytes, colourBytes) == 0; };
        if (components_ == 1 || components_ == 3) {
            const int32_t withAlpha = components_ + 1;
            auto pixels = allocatePixels(pixelCount * withAlpha);
            if (!pixels)
                return false;
            for (int64_t k = 0; k < pixelCount; ++k) {
                const uint8_t* source = pixels_.get() + k * components_;
                std::memcpy(pixels.get() + k * withAlpha, source, static_cast<size_t>(components_));
                pixels[k * withAlpha + components_] = matches(source) ? a : 255;
            }
            install(width_, height_, withAlpha, std::move(pixels));
        } else if (components_ == 2 || components_ == 4) {
            for (int64_t k = 0; k < pixelCount; ++k) {
                uint8_t* pixel = pixels_.get() + k * components_;
                if (matches(pixel))
                    pixel[components_ - 1] = a;
            }
        } else {
            return false;
        }
    }
    touchAfterSet();
    return true;
}

bool GvSFImage::getPixelsPacked(int32_t n, uint32_t* out) const
{
    GCriticalSectionLock guard(lock_);
    if (!pixels_ || out == nullptr)
        return false;
    // A negative n copies nothing and still succeeds. When n exceeds the pixel count, the
    // remaining entries of out are left untouched.
    const int64_t count = std::clamp<int64_t>(n, 0, int64_t{width_} * height_);
    for (int64_t k = 0; k < count; ++k)
        out[k] = packPixel(pixels_.get() + k * components_);
    return true;
}

bool GvSFImage::equals(const GvSFImage& other) const
{
    GCriticalSectionLock guard(lock_);
    if (width_ != other.width_ || height_ != other.height_ || components_ != other.components_)
        return false;
    // Equal dimensions are enough when either side has no pixels, which also covers empty images.
    if (!pixels_ || !other.pixels_)
        return true;
    return std::memcmp(pixels_.get(), other.pixels_.get(), static_cast<size_t>(byteCount())) == 0;
}

bool GvSFImage::modulate(const GvSFImage& other)
{
    return modulateImpl(other, nullptr);
}

bool GvSFImage::modulateWithFactors(const GvSFImage& other, const float* factors)
{
    return factors != nullptr && modulateImpl(other, factors);
}

// Changes this image's bytes in place. With factors, the array must hold one entry for each of
// this image's components, the alpha channel included.
bool GvSFImage::modulateImpl(const GvSFImage& other, const float* factors)
{
    if (width_ != other.width_ || height_ != other.height_ || !pixels_ || !other.pixels_)
        return false;
    // Two grey images take this path too, so the exception below for a grey of 0 does not apply to
    // them and their pixel becomes 0.
    const bool perComponent = other.components_ == components_;
    if (!perComponent && other.components_ != 1)
        return false;
    const int64_t pixelCount = int64_t{width_} * height_;
    for (int64_t k = 0; k < pixelCount; ++k) {
        uint8_t* pixel = pixels_.get() + k * components_;
        if (perComponent) {
            const uint8_t* source = other.pixels_.get() + k * components_;
            for (int32_t j = 0; j < components_; ++j)
                pixel[j] = modulatedByte(pixel[j], source[j], factors ? factors[j] : 1.0f);
        } else {
            const uint8_t grey = other.pixels_[k];
            // Without factors a grey of 0 turns the pixel to 0; with factors the pixel keeps its
            // bytes.
            if (factors != nullptr && grey == 0)
                continue;
            for (int32_t j = 0; j < components_; ++j)
                pixel[j] = modulatedByte(pixel[j], grey, factors ? factors[j] : 1.0f);
        }
    }
    return true;
}

HRESULT GvSFImage::getValue(int32_t* width, int32_t* height, int32_t* components, int32_t n, uint8_t* bytes) const
{
    if (width == nullptr || height == nullptr || components == nullptr)
        return E_POINTER;
    GCriticalSectionLock guard(lock_);
    *width = width_;
    *height = height_;
    *components = components_;
    // n counts bytes, not pixels, and negative values count as 0. The dimensions are reported
    // without an output buffer as well, so a caller can ask for them first and size its buffer
    // from them.
    const int64_t copied = std::clamp<int64_t>(n, 0, byteCount());
    if (bytes != nullptr && copied > 0)
        std::memcpy(bytes, pixels_.get(), static_cast<size_t>(copied));
    return S_OK;
}

HRESULT GvSFImage::setValue(int32_t width, int32_t height, int32_t components, int32_t n, const uint8_t* bytes)
{
    int64_t pixelCount;
    const ImageSize size = classify(width, height, components, pixelCount);
    if (size == ImageSize::kRefused)
        return E_FAIL;
    if (n > 0 && bytes == nullptr)
        return E_POINTER;
    // Handled here because setBuffer refuses a null buffer, even for an empty image. n and bytes
    // have no effect on the result.
    if (size == ImageSize::kEmpty) {
        {
            GCriticalSectionLock guard(lock_);
            install(width, height, components, nullptr);
        }
        touchAfterSet();
        return S_OK;
    }
    const int64_t bytesWanted = pixelCount * components;
    auto pixels = allocatePixels(bytesWanted);
    if (!pixels)
        return E_OUTOFMEMORY;
    // For a 2 x 2 RGB image 12 bytes are wanted: n = 5 fills the first 5 and leaves 7 at zero, and
    // n = 20 copies only 12.
    const int64_t copied = std::clamp<int64_t>(n, 0, bytesWanted);
    if (copied > 0)
        std::memcpy(pixels.get(), bytes, static_cast<size_t>(copied));
    // setBuffer takes the lock and touches, so neither is done here for an image with pixels.
    return setBuffer(width, height, components, std::move(pixels)) ? S_OK : E_FAIL;
}
