#pragma once

// An uncompressed image value: width, height, a component count (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA)
// and width x height x components bytes, pixel after pixel in file row order, one byte per component.
// Texture code on the render thread and scripts share the pixels, so every operation that reads or
// replaces them holds the field's own lock (modulate and modulateWithFactors leave locking to the caller).
//
// Sizes are checked before anything is allocated: component counts above 4 are refused, and so are images
// of more than kMaxPixels pixels (far beyond any real texture). Any dimension of 0 gives the empty image.

#include <cstdint>
#include <memory>

#include "base/GCriticalSection.h"
#include "base/GPoint.h"
#include "vrml/GvField.h"

class GvSFImage : public GvSField {
    RT_DECLARE_TYPE(GvSFImage);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFImageTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    static constexpr int32_t kMaxComponents = 4;
    static constexpr int64_t kMaxPixels = int64_t{1} << 28;

    GvSFImage() = default;
    ~GvSFImage() override = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFImage; }
    // copyFrom a when t < 0.5, else b.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // Width, height and components, then one number per pixel (decimal or 0x hexadecimal) whose low
    // component bytes are the pixel, the first component most significant. Clears 0x02, does not touch.
    bool readValue(GvTextParser& parser) override;
    // The dimensions through the stream's integer writer, then (writing, with pixels) each pixel's packed
    // form as "%#x" and a line break after each row. In read mode only the dimensions are read; the pixels
    // are then reallocated to match them, zero-filled.
    bool writeValue(AStream& stream) override;
    // "%d %d %d", then per row ", " and each pixel as " %#x".
    bool toText(GString& text) const override;
    bool fromText(const wchar_t* text) override;
    // Holds only this field's lock; other is not locked.
    const GvField& copyFrom(const GvField& other) override;

    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    int32_t getComponents() const { return components_; }
    // Null for the empty image. Read under lock() when other threads may replace the pixels.
    const uint8_t* getPixels() const { return pixels_.get(); }
    uint8_t* getPixels() { return pixels_.get(); }
    GCriticalSection& lock() const { return lock_; }

    // Pixel operations. Each takes the lock; on success it clears 0x02, touches and answers true; otherwise
    // it answers false and changes nothing.

    // Adopts buffer, which must hold width x height x components bytes; false for a null buffer or sizes
    // that are refused.
    bool setBuffer(int32_t width, int32_t height, int32_t components, std::unique_ptr<uint8_t[]> buffer);
    // Copies row by row; a stride of 0 means rows of width x components bytes. False when any dimension is
    // 0 or less.
    bool setFromBytes(int32_t width, int32_t height, int32_t components, int32_t rowStride, const uint8_t* bytes);
    // One packed integer per pixel; without values the pixels are zero.
    bool setImage(int32_t width, int32_t height, int32_t components, const uint32_t* packed);
    // Each float times 255, truncated, its low 8 bits stored (values outside 0 to 1 wrap around). NaN gives
    // 0; a product beyond the 32-bit range saturates to 0 or 255.
    bool setFromFloats(int32_t width, int32_t height, int32_t components, const float* values);
    // A negative width mirrors every row, a negative height turns the image upside down; bytes may be the
    // field's own pixels.
    bool setPixelsFromBuffer(int32_t width, int32_t height, int32_t components, const uint8_t* bytes);
    // New dimensions for the pixels there are: they stay when the new image needs no more bytes than the
    // old one, otherwise the image has none until pixels are set again. False for refused sizes.
    bool setSize(int32_t width, int32_t height, int32_t components);
    // Adds (1 and 3 components) or overwrites (2 and 4) the alpha channel; alpha 0 to 1, clamped.
    bool setAlpha(float alpha);
    // Alpha where the pixel equals the key colour, 255 elsewhere when the channel is new; existing alpha
    // elsewhere is kept. Grey images compare with the key's red byte.
    bool setColorKeyAlpha(const Point3<float>& key, float alpha);
    // The first n pixels in packed form (n clipped to the pixel count); false without pixels or output.
    bool getPixelsPacked(int32_t n, uint32_t* out) const;
    // The packed form of one pixel of this image's component count.
    uint32_t packPixel(const uint8_t* bytes) const;
    // Under this field's lock: equal dimensions and, when both have pixels, equal bytes.
    bool equals(const GvSFImage& other) const;

    // Multiply by another image of the same width and height (byte x other byte / 255, at most 255), either
    // component for component or by the other's grey when it has one component. Neither locks nor touches.
    bool modulate(const GvSFImage& other);
    // As modulate with each product also multiplied by the component's factor; with a grey other image,
    // pixels where the grey is 0 are left as they are.
    bool modulateWithFactors(const GvSFImage& other, const float* factors);

    // Typed automation access. getValue copies at most the image's bytes (nothing without an output buffer
    // or pixels). setValue copies min(n, size) bytes into a zeroed image: S_OK when installed or for an
    // empty image, E_OUTOFMEMORY when the allocation failed, E_FAIL for refused sizes or missing bytes.
    HRESULT getValue(int32_t* width, int32_t* height, int32_t* components, int32_t n, uint8_t* bytes) const;
    HRESULT setValue(int32_t width, int32_t height, int32_t components, int32_t n, const uint8_t* bytes);

private:
    // Replaces the image (caller holds the lock).
    void install(int32_t width, int32_t height, int32_t components, std::unique_ptr<uint8_t[]> pixels);
    int64_t byteCount() const;
    bool readLocked(GvTextParser& parser);
    bool setWithFill(int32_t width, int32_t height, int32_t components, const void* source,
                     void (*fill)(uint8_t* pixels, int64_t pixelCount, int32_t components, const void* source));
    bool modulateImpl(const GvSFImage& other, const float* factors);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t components_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
    mutable GCriticalSection lock_;
};
