#include "platform/openexr/ExrReader.h"

#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// OpenEXR reads through this view of the bytes; reads past the end throw, as its file streams do.
class ExrMemoryStream : public Imf::IStream {
public:
    ExrMemoryStream(const uint8_t* data, size_t size) : Imf::IStream("memory"), data_(data), size_(size) {}
    bool read(char c[], int n) override
    {
        if (n < 0 || size_t(n) > size_ - at_)
            throw std::runtime_error("read past the end of the EXR data");
        std::memcpy(c, data_ + at_, size_t(n));
        at_ += size_t(n);
        return at_ < size_;
    }
    uint64_t tellg() override { return at_; }
    void seekg(uint64_t pos) override { at_ = std::min<uint64_t>(pos, size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

bool telvoraReadExrRgba(const uint8_t* data, size_t size, int64_t width, int64_t height, uint16_t* pixels)
{
    static_assert(sizeof(Imf::Rgba) == 8);
    try {
        ExrMemoryStream stream(data, size);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i window = file.dataWindow();
        if (int64_t(window.max.x) - window.min.x + 1 != width || int64_t(window.max.y) - window.min.y + 1 != height)
            return false;
        auto* rgba = reinterpret_cast<Imf::Rgba*>(pixels);
        file.setFrameBuffer(rgba - window.min.x - int64_t(window.min.y) * width, 1, size_t(width));
        file.readPixels(window.min.y, window.max.y);
        return true;
    } catch (...) {
        // Nothing may pass the library's C boundary.
        return false;
    }
}
