#include "nodes/texturing/GvProceduralTexture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <random>

#include "base/GNoise.h"
#include "media/image/GImageBuffer.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvProceduralTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvProceduralTexture)

namespace {

struct ProceduralModeWord {
    const wchar_t* word;
    int32_t code;
};

constexpr ProceduralModeWord kProceduralModeWords[] = {
    {L"NOISE", GvProceduralTexture::kModeNoise},         {L"ABSNOISE", GvProceduralTexture::kModeAbsNoise},
    {L"VEINS", GvProceduralTexture::kModeVeins},         {L"RAW", GvProceduralTexture::kModeRaw},
    {L"DISTANCE", GvProceduralTexture::kModeDistance},   {L"X", GvProceduralTexture::kModeX},
    {L"Y", GvProceduralTexture::kModeY},                 {L"TURBULENCE", GvProceduralTexture::kModeTurbulence},
    {L"TILE", GvProceduralTexture::kModeTile},
};

// A lattice coordinate of any float: NaN as 0, the rest clamped so that the conversion is defined.
int64_t latticeCoordinate(double value)
{
    constexpr double kLimit = 4.0e18;
    if (!(value == value))
        return 0;
    return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

// The cubic convolution kernel of parameter -1.
float cubicWeight(float s)
{
    s = std::fabs(s);
    if (s <= 1.0f)
        return s * s * s - 2.0f * s * s + 1.0f;
    if (s < 2.0f)
        return -s * s * s + 5.0f * s * s - 8.0f * s + 4.0f;
    return 0.0f;
}

// Weights of the lattice points at offsets -1, 0, 1 and 2 for a fraction t.
void cubicWeights(float t, float (&w)[4])
{
    w[0] = cubicWeight(1.0f + t);
    w[1] = cubicWeight(t);
    w[2] = cubicWeight(1.0f - t);
    w[3] = cubicWeight(2.0f - t);
}

// Position t in [0, 1] along a ramp of count values, as entry j and fraction f towards entry j + 1.
void rampPosition(int32_t entry, int32_t count, int32_t& j, float& f)
{
    const auto t = static_cast<float>(static_cast<double>(entry) * (1.0 / 255.0) * static_cast<double>(count - 1));
    j = static_cast<int32_t>(t);
    f = static_cast<float>(std::fmod(t, 1.0f));
    if (j >= count - 1) {
        j = count - 1;
        f = 0.0f;
    }
}

float rampAlpha(const GvMFFloat& alpha, int32_t entry)
{
    int32_t j = 0;
    float f = 0.0f;
    rampPosition(entry, alpha.getCount(), j, f);
    const float upper = j + 1 < alpha.getCount() ? alpha[j + 1] : alpha[j];
    return alpha[j] * (1.0f - f) + upper * f;
}

// The wrapped fraction of a stripe coordinate.
float stripeFraction(double value)
{
    double v = std::fmod(value, 1.0);
    if (v < 0.0)
        v += 1.0;
    return static_cast<float>(v);
}

}  // namespace

GvProceduralTexture::GvProceduralTexture()
{
    pixelWidth.setValue(64);
    pixelHeight.setValue(64);
    pixelDepth.setValue(1);
    scale.setValue(1.0f, 1.0f, 1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"format", format, GvFieldEntry::kExposedField);
    table.addField(L"pixelWidth", pixelWidth, GvFieldEntry::kExposedField);
    table.addField(L"pixelHeight", pixelHeight, GvFieldEntry::kExposedField);
    table.addField(L"pixelDepth", pixelDepth, GvFieldEntry::kExposedField);
    table.addField(L"mode", mode, GvFieldEntry::kExposedField);
    table.addField(L"parameter", generatorParameters, GvFieldEntry::kExposedField);
    table.addField(L"scale", scale, GvFieldEntry::kExposedField);
    table.addField(L"color", color, GvFieldEntry::kExposedField);
    table.addField(L"alpha", alpha, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

int32_t GvProceduralTexture::modeCode(const GString& word)
{
    for (const ProceduralModeWord& entry : kProceduralModeWords) {
        if (word.equals(GString(entry.word)))
            return entry.code;
    }
    return kModeNoise;
}

bool GvProceduralTexture::prepareLattice(int32_t width, int32_t height, int32_t depth)
{
    if (!lattice_.empty() && latticeWidth_ == width && latticeHeight_ == height && latticeDepth_ == depth)
        return true;
    lattice_.clear();
    latticeWidth_ = latticeHeight_ = latticeDepth_ = 0;
    const int64_t count = int64_t{width} * height * depth;
    if (width < 1 || height < 1 || depth < 1 || count > kMaxLatticeValues)
        return false;
    try {
        lattice_.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A fixed seed: the same node draws the same image on every run.
    std::mt19937 generator(1u);
    for (float& value : lattice_)
        value = static_cast<float>(static_cast<double>(generator()) * (2.0 / 4294967295.0) - 1.0);
    latticeWidth_ = width;
    latticeHeight_ = height;
    latticeDepth_ = depth;
    return true;
}

float GvProceduralTexture::latticeValue(int64_t x, int64_t y, int64_t z) const
{
    if (lattice_.empty())
        return 0.0f;
    // Masking keeps any size inside the lattice; powers of two wrap evenly.
    const int64_t ix = x & (latticeWidth_ - 1);
    const int64_t iy = y & (latticeHeight_ - 1);
    const int64_t iz = z & (latticeDepth_ - 1);
    return lattice_[static_cast<size_t>((iz * latticeHeight_ + iy) * latticeWidth_ + ix)];
}

float GvProceduralTexture::noise3(float x, float y, float z) const
{
    const double fx = std::floor(static_cast<double>(x));
    const double fy = std::floor(static_cast<double>(y));
    const double fz = std::floor(static_cast<double>(z));
    float wx[4];
    float wy[4];
    float wz[4];
    cubicWeights(std::isfinite(x) ? static_cast<float>(x - fx) : 0.0f, wx);
    cubicWeights(std::isfinite(y) ? static_cast<float>(y - fy) : 0.0f, wy);
    cubicWeights(std::isfinite(z) ? static_cast<float>(z - fz) : 0.0f, wz);
    const int64_t bx = latticeCoordinate(fx);
    const int64_t by = latticeCoordinate(fy);
    const int64_t bz = latticeCoordinate(fz);
    float planes = 0.0f;
    for (int32_t k = 0; k < 4; ++k) {
        float rows = 0.0f;
        for (int32_t j = 0; j < 4; ++j) {
            float row = 0.0f;
            for (int32_t i = 0; i < 4; ++i)
                row += wx[i] * latticeValue(bx + i - 1, by + j - 1, bz + k - 1);
            rows += wy[j] * row;
        }
        planes += wz[k] * rows;
    }
    return std::clamp(planes, -1.0f, 1.0f);
}

bool GvProceduralTexture::fillPalette(GImageBuffer& buffer)
{
    if (buffer.allocFloatPalette() < 0)
        return false;
    float* entries = buffer.floatPalette.get();
    const int32_t colours = color.getCount();
    const int32_t alphas = alpha.getCount();
    for (int32_t i = 0; i < 256; ++i) {
        float* entry = entries + static_cast<size_t>(i) * 4;
        if (colours > 0) {
            int32_t j = 0;
            float f = 0.0f;
            rampPosition(i, colours, j, f);
            const Point3<float>& upper = j + 1 < colours ? color[j + 1] : color[j];
            Point3<float> rgb;
            blendColorHsv(1.0f - f, color[j], upper, f, rgb);
            entry[0] = rgb.x;
            entry[1] = rgb.y;
            entry[2] = rgb.z;
        } else {
            entry[0] = entry[1] = entry[2] = static_cast<float>(i) / 255.0f;
        }
        entry[3] = alphas > 0 ? rampAlpha(alpha, i) : 1.0f;
    }
    if (buffer.paletteFromFloat() < 0)
        return false;
    buffer.hasColorKey = false;
    buffer.colorKeyIndex = -1;
    if (alphas > 0)
        buffer.hasAlpha = true;
    return true;
}

int32_t GvProceduralTexture::generate(GImageBuffer& buffer)
{
    const int32_t width = pixelWidth.getValue();
    const int32_t height = pixelHeight.getValue();
    const int32_t depth = std::max(pixelDepth.getValue(), 1);
    const int32_t code = modeCode(mode.getValue());
    float p[4] = {1.0f, 1.0f, 0.9f, 0.5f};
    for (int32_t i = 0; i < 4 && i < generatorParameters.getCount(); ++i)
        p[i] = generatorParameters[i];
    const float octaves = std::isfinite(p[1]) ? std::trunc(p[1]) : 0.0f;
    const Point3<float> extent = scale.getValue();

    const bool paletted = color.getCount() > 0 || alpha.getCount() > 0;
    const int32_t imageFormat = paletted                              ? kPixelPalette8
                                : format.getValue().equals(GString(L"ALPHA")) ? kPixelA8
                                                                      : kPixelGray;
    const int32_t allocated = buffer.allocate(imageFormat, width, height);
    if (allocated < 0)
        return allocated;
    if (paletted && !fillPalette(buffer))
        return -2;
    if (alpha.getCount() > 0)
        textureFlags |= kAlphaBlends;
    else
        textureFlags &= ~kAlphaBlends;

    if (code <= kModeRaw && !prepareLattice(width, height, depth)) {
        buffer.freePixels();
        return -2;
    }

    const double centreX = static_cast<double>(width / 2) + 0.5;
    const double centreY = static_cast<double>(height / 2) + 0.5;
    const double centreZ = static_cast<double>(depth / 2) + 0.5;
    // A side of one pixel has no span: its divisor is 1.
    const double stepX = static_cast<double>(extent.x) / (width > 1 ? width - 1 : 1);
    const double stepY = static_cast<double>(extent.y) / (height > 1 ? height - 1 : 1);
    const auto sampleZ = static_cast<float>((0.0 - centreZ) * static_cast<double>(extent.z) / depth);
    const double gain = static_cast<double>(p[0]) * 255.0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = buffer.pixels + static_cast<size_t>(y) * static_cast<size_t>(buffer.pitch);
        const auto sampleY = static_cast<float>((y - centreY) * stepY);
        for (int32_t x = 0; x < width; ++x) {
            const auto sampleX = static_cast<float>((x - centreX) * stepX);
            float v = 0.0f;
            switch (code) {
            case kModeAbsNoise: v = std::fabs(noise3(sampleX, sampleY, sampleZ)); break;
            case kModeVeins: v = 1.0f - 2.0f * std::fabs(noise3(sampleX, sampleY, sampleZ)); break;
            case kModeRaw:
                v = (latticeValue(latticeCoordinate(sampleX), latticeCoordinate(sampleY), latticeCoordinate(sampleZ)) +
                     1.0f) * 0.5f;
                break;
            case kModeDistance:
                v = static_cast<float>(
                    std::fmod(std::sqrt(static_cast<double>(sampleX) * sampleX + 2.0 * sampleY * sampleY), 1.0));
                break;
            case kModeX: v = stripeFraction(centreX + sampleX); break;
            case kModeY: v = stripeFraction(centreY + sampleY); break;
            case kModeTurbulence: v = fbmNoise(Point3<float>{sampleX, sampleY, sampleZ}, p[2], p[3], octaves); break;
            case kModeTile: v = stripeFraction((std::floor(sampleX) + std::floor(sampleY)) * 0.25); break;
            default: v = (noise3(sampleX, sampleY, sampleZ) + 1.0f) * 0.5f; break;
            }
            v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
            // A gain above 1 wraps around, as the low byte of the product.
            row[x] = static_cast<uint8_t>(latticeCoordinate(static_cast<double>(v) * gain) & 0xFF);
        }
    }
    if ((textureFlags & kAlphaBlends) != 0)
        return buffer.convertToRgba();
    return allocated;
}

int32_t GvProceduralTexture::load(GTraversal& traversal)
{
    // Asked in RGBA, as the device holds it, before the image is made.
    const int64_t width = std::max(pixelWidth.getValue(), 0);
    const int64_t height = std::max(pixelHeight.getValue(), 0);
    const GString what = GString::fromFormat(64, L"a %lldx%lld texture", static_cast<long long>(width),
                                             static_cast<long long>(height));
    if (!imageCharge_.take(*this, sourceLine_, width * height * 4, GvMemoryBudget::Refusal::kTexture, what.text()))
        return 0;
    GImageBuffer buffer;
    // No image larger than the device's largest texture, in RGBA.
    if (GRenderState* state = renderStateOf(traversal)) {
        int32_t maxWidth = 0;
        int32_t maxHeight = 0;
        state->maxTextureSize(maxWidth, maxHeight);
        if (maxWidth > 0 && maxHeight > 0)
            buffer.allocationCap = std::min<uint64_t>(buffer.allocationCap, uint64_t(maxWidth) * uint64_t(maxHeight) * 4);
    }
    generate(buffer);
    return loadFromFile(traversal, nullptr, nullptr, 0, 0, &buffer);
}

int32_t GvProceduralTexture::apply(GTraversal& traversal)
{
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    if (handle.isValid())
        return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                                  transparent);
    load(traversal);
    return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                              transparent) |
           kResultLoadedNow;
}

int32_t GvProceduralTexture::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render != nullptr && !render->applyTextures && !(isApplied() && handle.isValid()))
        return load(traversal);
    return 0;
}

int32_t GvProceduralTexture::fieldChanged(GvField* field)
{
    if (field == &setPriority || isOutput(field))
        return GvTexture::fieldChanged(field);
    setRedraw();
    const int32_t result = setChanged();
    textureFlags &= ~kApplied;
    return result;
}
