#pragma once

// GIF decoding without an image library: the header and colour tables, the graphic-control extension and
// the LZW image data (codes of up to 12 bits). One decoder serves one call; its tables live inside it, so a
// decode allocates nothing beyond its images. Results: 0 success, -1 a broken code stream or data that
// ends early, -2 out of memory, -5 bad signature, -6 file not opened, -7 damaged or empty file.

#include <cstdint>
#include <cstdio>

class GImageBuffer;
class GGifAnimation;

class GGifDecoder {
public:
    // The file stays the caller's; it is read from its current position.
    explicit GGifDecoder(std::FILE* file) : file_(file) {}

    // Reads the first image at its own size, later images skipped.
    int32_t readStill(GImageBuffer& image);
    // Decodes every frame into the animation; 2 when frames were decoded and the file ended, 3 cancelled.
    int32_t readAnimation(GGifAnimation& animation);

private:
    struct Control {
        int32_t transparent = -1;
        int32_t delay = -1;
        int32_t userInput = -1;
        int32_t disposal = -1;
    };
    struct Descriptor {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool interlaced = false;
        int32_t tableSize = 0;
        // Points at the global table or at localTable_.
        const uint8_t (*table)[3] = nullptr;
        bool localTable = false;
    };

    int32_t readHeader();
    // 0, or -7 for a short read or an unusable descriptor.
    int32_t readDescriptor(Descriptor& descriptor);
    int32_t readColorMap(int32_t count, uint8_t (*table)[3]);
    void doExtension(int32_t label);
    int32_t getDataBlock(uint8_t* target);
    int32_t readByte();

    void resetBits();
    int32_t getCode(int32_t size);
    // 0, or -7 for a minimum code size the tables have no room for.
    int32_t initLzw(int32_t minimumCodeSize);
    void resetTables();
    int32_t lzwReadByte();
    int32_t readImage(GImageBuffer* image, const Descriptor& descriptor, bool skip);

    std::FILE* file_;
    bool lastBlockEmpty_ = false;
    Control control_;
    Control firstControl_;
    bool sawImage_ = false;

    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    uint8_t globalTable_[256][3] = {};
    uint8_t localTable_[256][3] = {};
    bool hasGlobalTable_ = false;
    int32_t globalTableSize_ = 0;
    int32_t colorResolution_ = 0;
    int32_t background_ = 0;
    int32_t aspect_ = 0;

    // Bit reader over the data sub-blocks.
    uint8_t block_[280] = {};
    int32_t blockLength_ = 0;
    int32_t blockPosition_ = 0;
    uint32_t bitBuffer_ = 0;
    int32_t bitCount_ = 0;
    bool done_ = false;

    // LZW state.
    bool fresh_ = false;
    int32_t codeSize_ = 0;
    int32_t initialCodeSize_ = 0;
    int32_t nextCode_ = 0;
    int32_t codeLimit_ = 0;
    int32_t firstCode_ = 0;
    int32_t oldCode_ = 0;
    int32_t clearCode_ = 0;
    int32_t endCode_ = 0;
    static constexpr int32_t kMaxCodes = 4096;
    static constexpr int32_t kStackSize = 8192;
    int32_t prefix_[kMaxCodes] = {};
    int32_t suffix_[kMaxCodes] = {};
    int32_t stack_[kStackSize] = {};
    int32_t stackTop_ = 0;
};

// Opens the file with a 16 KB stream buffer; null when it cannot be opened.
std::FILE* openGifFile(const wchar_t* path);

// The first image of a GIF, rows top-first (the dispatcher flips them).
int32_t readGifFile(GImageBuffer& image, const wchar_t* path);

// Copies source rows (top-first) to target row y on at column x, clipped to the target; with useKey, a
// keyed palette source leaves out its key index. -1 when nothing is left after clipping.
int32_t blitIndexed(const GImageBuffer& source, int32_t width, int32_t height, GImageBuffer& target, int32_t x,
                    int32_t y, bool useKey);
// Sets the clipped rectangle of a one-byte-a-pixel image to value; -1 when nothing is left.
int32_t fillRectIndexed(GImageBuffer& image, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t value);
