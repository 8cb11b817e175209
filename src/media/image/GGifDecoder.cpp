#include "media/image/GGifDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/GString.h"
#include "media/image/GFileCloser.h"
#include "media/image/GGifAnimation.h"
#include "media/image/GImageBuffer.h"
#include "platform/posix/PosixFile.h"

namespace {

uint16_t littleEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr int32_t kTrailer = 0x3B;
constexpr int32_t kExtension = 0x21;
constexpr int32_t kImage = 0x2C;
constexpr int32_t kGraphicControl = 0xF9;

}  // namespace

std::FILE* openGifFile(const wchar_t* path)
{
    std::FILE* file = path ? openRegularFileForReading(stringToUtf8(path).c_str()) : nullptr;
    if (file)
        std::setvbuf(file, nullptr, _IOFBF, 16 * 1024);
    return file;
}

int32_t GGifDecoder::readByte()
{
    const int c = std::fgetc(file_);
    return c == EOF ? -1 : c;
}

int32_t GGifDecoder::readHeader()
{
    uint8_t signature[6];
    if (std::fread(signature, 1, 6, file_) != 6 || std::memcmp(signature, "GIF", 3) != 0 ||
        (std::memcmp(signature + 3, "87a", 3) != 0 && std::memcmp(signature + 3, "89a", 3) != 0))
        return -5;
    uint8_t screen[7];
    if (std::fread(screen, 1, 7, file_) != 7)
        return -7;
    screenWidth_ = littleEndian16(screen);
    screenHeight_ = littleEndian16(screen + 2);
    globalTableSize_ = 2 << (screen[4] & 7);
    colorResolution_ = ((screen[4] >> 3) & 0x0E) + 1;
    background_ = screen[5];
    aspect_ = screen[6];
    hasGlobalTable_ = (screen[4] & 0x80) != 0;
    if (hasGlobalTable_ && readColorMap(globalTableSize_, globalTable_) != 0)
        return -7;
    return 0;
}

int32_t GGifDecoder::readColorMap(int32_t count, uint8_t (*table)[3])
{
    for (int32_t i = 0; i < count; ++i)
        if (std::fread(table[i], 1, 3, file_) != 3)
            return 1;
    return 0;
}

int32_t GGifDecoder::getDataBlock(uint8_t* target)
{
    const int32_t count = readByte();
    if (count < 0)
        return -1;
    lastBlockEmpty_ = count == 0;
    if (count > 0 && std::fread(target, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count))
        return -1;
    return count;
}

void GGifDecoder::doExtension(int32_t label)
{
    uint8_t data[256];
    if (label == kGraphicControl) {
        const int32_t count = getDataBlock(data);
        if (count < 0)
            return;
        if (count >= 4) {
            control_.disposal = (data[0] >> 2) & 7;
            control_.userInput = (data[0] >> 1) & 1;
            control_.delay = data[1] | data[2] << 8;
            control_.transparent = (data[0] & 1) ? data[3] : -1;
        }
        if (count == 0)
            return;
    }
    while (getDataBlock(data) > 0) {
    }
}

int32_t GGifDecoder::readDescriptor(Descriptor& descriptor)
{
    uint8_t bytes[9];
    if (std::fread(bytes, 1, 9, file_) != 9)
        return -7;
    descriptor.left = littleEndian16(bytes);
    descriptor.top = littleEndian16(bytes + 2);
    descriptor.width = littleEndian16(bytes + 4);
    descriptor.height = littleEndian16(bytes + 6);
    descriptor.interlaced = (bytes[8] & 0x40) != 0;
    descriptor.localTable = (bytes[8] & 0x80) != 0;
    if (descriptor.localTable) {
        descriptor.tableSize = 1 << ((bytes[8] & 7) + 1);
        if (readColorMap(descriptor.tableSize, localTable_) != 0)
            return -7;
        descriptor.table = localTable_;
    } else {
        descriptor.tableSize = hasGlobalTable_ ? globalTableSize_ : 0;
        descriptor.table = globalTable_;
    }
    return 0;
}

void GGifDecoder::resetBits()
{
    blockLength_ = 0;
    blockPosition_ = 0;
    bitBuffer_ = 0;
    bitCount_ = 0;
    done_ = false;
}

int32_t GGifDecoder::getCode(int32_t size)
{
    // Bits are taken least significant first, across sub-block ends.
    while (bitCount_ < size) {
        if (blockPosition_ == blockLength_) {
            if (done_)
                return -1;
            const int32_t count = getDataBlock(block_);
            if (count <= 0) {
                done_ = true;
                return -1;
            }
            blockLength_ = count;
            blockPosition_ = 0;
        }
        bitBuffer_ |= uint32_t{block_[blockPosition_++]} << bitCount_;
        bitCount_ += 8;
    }
    const int32_t code = static_cast<int32_t>(bitBuffer_ & ((1u << size) - 1));
    bitBuffer_ >>= size;
    bitCount_ -= size;
    return code;
}

void GGifDecoder::resetTables()
{
    for (int32_t i = 0; i < kMaxCodes; ++i) {
        prefix_[i] = 0;
        suffix_[i] = i < clearCode_ ? i : 0;
    }
    codeSize_ = initialCodeSize_ + 1;
    codeLimit_ = 2 * clearCode_;
    nextCode_ = clearCode_ + 2;
    stackTop_ = 0;
}

int32_t GGifDecoder::initLzw(int32_t minimumCodeSize)
{
    // Codes are at most 12 bits, so the first code size is at most 12.
    if (minimumCodeSize < 0 || minimumCodeSize > 11)
        return -7;
    initialCodeSize_ = minimumCodeSize;
    clearCode_ = 1 << minimumCodeSize;
    endCode_ = clearCode_ + 1;
    resetTables();
    resetBits();
    fresh_ = true;
    return 0;
}

int32_t GGifDecoder::lzwReadByte()
{
    if (fresh_) {
        fresh_ = false;
        do {
            firstCode_ = oldCode_ = getCode(codeSize_);
        } while (firstCode_ == clearCode_);
        return firstCode_;
    }
    if (stackTop_ > 0)
        return stack_[--stackTop_];
    for (;;) {
        int32_t code = getCode(codeSize_);
        if (code < 0)
            return code;
        if (code == clearCode_) {
            resetTables();
            do {
                firstCode_ = oldCode_ = getCode(codeSize_);
            } while (firstCode_ == clearCode_);
            return firstCode_;
        }
        if (code == endCode_) {
            if (!lastBlockEmpty_) {
                uint8_t data[256];
                while (getDataBlock(data) > 0) {
                }
            }
            return -2;
        }
        const int32_t incoming = code;
        if (code >= nextCode_) {
            stack_[stackTop_++] = firstCode_;
            code = oldCode_;
        }
        // A damaged table may chain codes in a loop; the stack bounds the walk.
        while (code >= clearCode_) {
            if (code >= kMaxCodes || code == prefix_[code] || stackTop_ >= kStackSize - 1)
                return -1;
            stack_[stackTop_++] = suffix_[code];
            code = prefix_[code];
        }
        firstCode_ = suffix_[code];
        stack_[stackTop_++] = firstCode_;
        if (nextCode_ < kMaxCodes) {
            prefix_[nextCode_] = oldCode_;
            suffix_[nextCode_] = firstCode_;
            ++nextCode_;
            if (nextCode_ >= codeLimit_ && codeLimit_ < kMaxCodes) {
                codeLimit_ *= 2;
                ++codeSize_;
            }
        }
        oldCode_ = incoming;
        if (stackTop_ > 0)
            return stack_[--stackTop_];
    }
}

int32_t GGifDecoder::readImage(GImageBuffer* image, const Descriptor& descriptor, bool skip)
{
    const int32_t minimumCodeSize = readByte();
    if (minimumCodeSize < 0 || initLzw(minimumCodeSize) != 0)
        return -7;
    if (skip) {
        while (lzwReadByte() >= 0) {
        }
        return 0;
    }
    if (descriptor.width == 0 || descriptor.height == 0)
        return -7;
    // A code of at least three bits stands for at most 4096 pixels.
    constexpr double kPixelsPerByte = 4096.0 * 8.0 / 3.0;
    if (!image->claimFits(descriptor.width, descriptor.height, imageBytesLeft(file_), kPixelsPerByte))
        return GImageBuffer::kClaimRefused;
    const int32_t allocated = image->allocate(kPixelPalette8, descriptor.width, descriptor.height);
    if (allocated < 0)
        return allocated;
    if (image->allocPalette(descriptor.tableSize) < 0)
        return -2;
    for (int32_t i = 0; i < descriptor.tableSize; ++i)
        image->setPaletteEntry(i, descriptor.table[i][0], descriptor.table[i][1], descriptor.table[i][2]);
    image->backgroundIndex = background_;
    image->hasColorKey = false;
    if (control_.transparent >= 0) {
        image->hasColorKey = true;
        image->colorKeyIndex = control_.transparent;
        if (control_.transparent < descriptor.tableSize)
            std::memcpy(image->colorKey, descriptor.table[control_.transparent], 3);
    }

    static constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kPassStep[4] = {8, 8, 4, 2};
    const int32_t width = descriptor.width;
    const int32_t height = descriptor.height;
    int32_t pass = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool complete = false;
    while (!complete) {
        const int32_t index = lzwReadByte();
        if (index < 0)
            return -1;
        image->pixels[static_cast<size_t>(y) * static_cast<size_t>(image->pitch) + static_cast<size_t>(x)] =
            static_cast<uint8_t>(index);
        if (++x < width)
            continue;
        x = 0;
        if (!descriptor.interlaced) {
            complete = ++y >= height;
            continue;
        }
        y += kPassStep[pass];
        while (y >= height && pass < 3)
            y = kPassStart[++pass];
        complete = y >= height;
    }
    lzwReadByte();
    return 0;
}

int32_t GGifDecoder::readStill(GImageBuffer& image)
{
    const int32_t header = readHeader();
    if (header < 0)
        return header;
    int32_t result = -7;
    for (;;) {
        const int32_t c = readByte();
        if (c < 0)
            return -7;
        if (c == kTrailer)
            return result;
        if (c == kExtension) {
            const int32_t label = readByte();
            if (label < 0)
                return -7;
            doExtension(label);
        } else if (c == kImage) {
            Descriptor descriptor;
            if (readDescriptor(descriptor) < 0)
                return -7;
            const bool first = !sawImage_;
            sawImage_ = true;
            const int32_t read = readImage(&image, descriptor, !first);
            if (read == GImageBuffer::kClaimRefused)
                return read;
            if (first) {
                if (read < 0)
                    return -7;
                result = 0;
            } else if (read < 0) {
                return -7;
            }
        }
    }
}

int32_t blitIndexed(const GImageBuffer& source, int32_t width, int32_t height, GImageBuffer& target, int32_t x,
                    int32_t y, bool useKey)
{
    if (!source.pixels || !target.pixels || x < 0 || y < 0 || source.bytesPerPixel != target.bytesPerPixel)
        return -1;
    width = std::min({width, target.width - x, source.width});
    height = std::min({height, target.height - y, source.height});
    if (width <= 0 || height <= 0)
        return -1;
    const bool keyed = useKey && source.hasColorKey && source.format == kPixelPalette8;
    const uint8_t key = static_cast<uint8_t>(source.colorKeyIndex & 0xFF);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(source.bytesPerPixel);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* from = source.pixels + static_cast<size_t>(row) * static_cast<size_t>(source.pitch);
        uint8_t* to = target.pixels + static_cast<size_t>(y + row) * static_cast<size_t>(target.pitch) +
                      static_cast<size_t>(x) * static_cast<size_t>(target.bytesPerPixel);
        if (!keyed) {
            std::memcpy(to, from, bytes);
            continue;
        }
        for (size_t i = 0; i < bytes; ++i)
            if (from[i] != key)
                to[i] = from[i];
    }
    return 0;
}

int32_t fillRectIndexed(GImageBuffer& image, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t value)
{
    if (!image.pixels || image.bytesPerPixel != 1 || x < 0 || y < 0)
        return -1;
    width = std::min(width, image.width - x);
    height = std::min(height, image.height - y);
    if (width <= 0 || height <= 0)
        return -1;
    for (int32_t row = y; row < y + height; ++row)
        std::memset(image.pixels + static_cast<size_t>(row) * static_cast<size_t>(image.pitch) + x, value,
                    static_cast<size_t>(width));
    return 0;
}

int32_t GGifDecoder::readAnimation(GGifAnimation& animation)
{
    const int32_t header = readHeader();
    if (header < 0)
        return header;
    if (screenWidth_ == 0 || screenHeight_ == 0)
        return -5;
    const int32_t side = animation.maxScreenSide;
    if (side > 0 && (screenWidth_ > side || screenHeight_ > side)) {
        // The size refused, for the caller's message.
        animation.width = screenWidth_;
        animation.height = screenHeight_;
        return -8;
    }
    GImageBuffer canvas;
    const int32_t allocated = canvas.allocate(kPixelPalette8, screenWidth_, screenHeight_);
    if (allocated < 0)
        return allocated;
    const auto fillCanvas = [&] {
        std::memset(canvas.pixels, background_ & 0xFF, static_cast<size_t>(canvas.byteSize));
        canvas.backgroundIndex = background_;
    };
    fillCanvas();
    int64_t hundredths = std::llround(static_cast<double>(animation.duration) * 100.0);
    for (;;) {
        if (animation.cancelLoad.load(std::memory_order_relaxed))
            return 3;
        const int32_t c = readByte();
        const int32_t endResult = animation.frames.empty() ? -7 : 2;
        if (c < 0 || c == kTrailer)
            return endResult;
        if (c == kExtension) {
            const int32_t label = readByte();
            if (label < 0)
                return endResult;
            doExtension(label);
            if (label == kGraphicControl && !sawImage_) {
                firstControl_ = control_;
                if (control_.transparent >= 0) {
                    background_ = control_.transparent;
                    fillCanvas();
                }
            }
            continue;
        }
        if (c != kImage)
            continue;
        Descriptor descriptor;
        if (readDescriptor(descriptor) < 0)
            return endResult;
        const bool first = !sawImage_;
        sawImage_ = true;
        auto frame = std::make_unique<GImageBuffer>();
        const int32_t read = readImage(frame.get(), descriptor, false);
        if (read < 0)
            return read == -7 && !animation.frames.empty() ? 2 : read;

        GImageBuffer composite;
        const int32_t made = composite.allocate(kPixelPalette8, canvas.width, canvas.height);
        if (made < 0)
            return made;
        std::memcpy(composite.pixels, canvas.pixels, static_cast<size_t>(canvas.byteSize));
        blitIndexed(*frame, frame->width, frame->height, composite, descriptor.left, descriptor.top,
                    !descriptor.localTable);
        if (control_.disposal == 2) {
            fillRectIndexed(canvas, descriptor.left, descriptor.top, descriptor.width, descriptor.height,
                            static_cast<uint8_t>(background_ & 0xFF));
        } else if (first || (control_.disposal != 0 && control_.disposal != 3)) {
            std::memcpy(canvas.pixels, composite.pixels, static_cast<size_t>(canvas.byteSize));
        }
        frame->takePixels(composite);
        if (hasGlobalTable_) {
            frame->hasColorKey = firstControl_.transparent >= 0;
            if (frame->hasColorKey) {
                frame->colorKeyIndex = firstControl_.transparent;
                if (firstControl_.transparent < frame->paletteCount)
                    std::memcpy(frame->colorKey, &frame->palette[static_cast<size_t>(firstControl_.transparent) * 4],
                                3);
            }
        }
        frame->flipVertical();
        if (animation.frames.empty()) {
            if (animation.powerOfTwo) {
                const int32_t fitted =
                    frame->fitToTextureSize(animation.minWidth, animation.minHeight, animation.maxWidth,
                                            animation.maxHeight, true, animation.square != 0, true, 128);
                if (fitted < 0)
                    return fitted;
            }
            animation.width = frame->width;
            animation.height = frame->height;
        } else if (frame->width != animation.width || frame->height != animation.height) {
            const int32_t resized = frame->scaleTo(animation.width, animation.height, true);
            if (resized < 0)
                return resized;
        }
        if (animation.chargeFrame && !animation.chargeFrame(static_cast<uint64_t>(frame->byteSize)))
            return 4;
        animation.frames.push_back(std::move(frame));
        // Counted in hundredths, so that start times do not drift below whole milliseconds.
        animation.startTimes.push_back(static_cast<int32_t>(std::min<int64_t>(hundredths * 10, INT32_MAX)));
        if (control_.delay <= 0)
            control_.delay = 10;
        hundredths += control_.delay;
        animation.duration = static_cast<float>(hundredths) / 100.0f;
    }
}

int32_t readGifFile(GImageBuffer& image, const wchar_t* path)
{
    std::unique_ptr<std::FILE, GFileCloser> file(openGifFile(path));
    if (!file)
        return -6;
    GGifDecoder decoder(file.get());
    return decoder.readStill(image);
}
