/*
 * Builds device textures for texture nodes from files, data URLs, image fields, memory buffers or
 * existing GL textures, and sets them up for drawing. The parameter strings are first read into
 * creation flags, sampler settings and a pixel format; the image is converted where a format asks
 * for it and goes to the render state, which fills handle. takeCreatedTexture then records the
 * outcome in textureFlags, whose kApplied bit means that no load is due; field changes and device
 * loss clear it. applyToRenderState binds handle at draw time and reports what it set as result
 * bits. A device texture can also be copied back into a pixel texture node.
 */
#include "nodes/texturing/GvTexture.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "base/GCodeTable.h"
#include "io/GFileFunctions.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GTextEncoding.h"
#include "io/GUrl.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageFile.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTexture.h"
#include "traversal/GTextureParams.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvTextureServices.h"

RT_DEFINE_ABSTRACT_TYPE(GvTexture, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvTexture)

namespace {

constexpr int32_t kCompareGreater = 5;
// Data URLs longer than this count as failed urls when the browser sets no limit of its own.
constexpr int64_t kDefaultDataUrlLimit = int64_t{64} << 20;

// Two names may share one code, as POINT and NEAREST do here and WRAP and REPEAT do below. The
// null name ends the table. The codes go unchanged into the sampler parameters.
const GCodeName kFilterNames[] = {{1, L"POINT"},        {1, L"NEAREST"},      {2, L"LINEAR"}, {3, L"ANISOTROPIC"},
                                  {6, L"PYRAMIDALQUAD"}, {7, L"GAUSSIANQUAD"}, {0, nullptr}};
// NONE has the code 0, which is a real choice here; that is why setFromTable refuses negative
// codes and not zero.
const GCodeName kMipFilterNames[] = {{0, L"NONE"}, {1, L"POINT"}, {1, L"NEAREST"}, {2, L"LINEAR"}, {0, nullptr}};
const GCodeName kWrapNames[] = {{1, L"WRAP"},          {1, L"REPEAT"},
                                {2, L"MIRROR"},        {3, L"CLAMP"},
                                {4, L"BORDER"},        {5, L"MIRRORONCE"},
                                {6, L"CLAMP_TO_EDGE"}, {7, L"MIRROR_CLAMP_TO_EDGE"},
                                {8, L"MIRROR_CLAMP_TO_BORDER"}, {0, nullptr}};

// Tells applyWord which sampler parameter a word writes. A word of kind flag writes none of them
// and just adds its creation flag.
enum class WordKind { flag, minFilter, magFilter, mipFilter, anisotropy, wrapS, wrapT, wrapR };

// Ties a word of the parameter field to its effect. The sampler words all carry
// kCreateSamplerParams, so one accepted sampler value is enough to have the whole parameter set
// applied and kept.
struct ParameterWord {
    const wchar_t* word;
    WordKind kind;
    uint32_t flag;
};

// These spellings are matched letter by letter, case included, against the text in scene files, so
// altering one stops existing content from being recognised. Order does not matter: matchWord
// wants "=" or the end after the word, so a word that is a prefix of another cannot take its
// entries.
const ParameterWord kParameterWords[] = {
    {L"animated", WordKind::flag, GvTexture::kCreateAnimated},
    {L"colorkey", WordKind::flag, GvTexture::kCreateColorKey},
    {L"compress", WordKind::flag, GvTexture::kCreateCompress},
    {L"flip", WordKind::flag, GvTexture::kCreateFlip},
    {L"forcemipmap", WordKind::flag, GvTexture::kCreateForceMipmaps},
    {L"keep", WordKind::flag, GvTexture::kCreateKeep},
    {L"minFilter", WordKind::minFilter, GvTexture::kCreateSamplerParams},
    {L"magFilter", WordKind::magFilter, GvTexture::kCreateSamplerParams},
    {L"mipFilter", WordKind::mipFilter, GvTexture::kCreateSamplerParams},
    {L"managed", WordKind::flag, GvTexture::kCreateManaged},
    {L"maxAnisotropy", WordKind::anisotropy, GvTexture::kCreateSamplerParams},
    {L"nomipmap", WordKind::flag, GvTexture::kCreateNoMipmaps},
    {L"noalphablend", WordKind::flag, GvTexture::kCreateNoAlphaBlend},
    {L"preload", WordKind::flag, GvTexture::kCreatePreload},
    {L"subtexture", WordKind::flag, GvTexture::kCreateSubtexture},
    {L"systemMem", WordKind::flag, GvTexture::kCreateSystemMemory},
    {L"scale2power_sqare", WordKind::flag, GvTexture::kCreateSquarePowerOfTwo},
    {L"wrapS", WordKind::wrapS, GvTexture::kCreateSamplerParams},
    {L"wrapT", WordKind::wrapT, GvTexture::kCreateSamplerParams},
    {L"wrapR", WordKind::wrapR, GvTexture::kCreateSamplerParams},
};

// Whether entry begins with word followed by "=" or by its end; value gets what follows "=" (blanks
// around it skipped), or the whole entry.
bool matchWord(const wchar_t* entry, const wchar_t* word, GString& value)
{
    // For example "format = BGRA" gives "BGRA", while a bare "format" gives "format" itself;
    // callers that need a value compare the result with the word to tell the two apart.
    // "formats=1" fails for the word "format", since neither "=" nor the end follows. value is
    // untouched when the answer is false.
    const size_t length = std::wcslen(word);
    if (std::wcsncmp(entry, word, length) != 0)
        return false;
    const wchar_t* rest = entry + length;
    if (*rest == 0) {
        value = GString(entry);
        return true;
    }
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    if (*rest != L'=')
        return false;
    ++rest;
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    value = GString(rest);
    return true;
}

// Names a value table holds set the parameter (and the word's flag); others change nothing.
bool setFromTable(const GCodeName* table, const GString& value, int32_t& target)
{
    const int32_t code = codeTableFind(table, value.text());
    if (code < 0)
        return false;
    target = code;
    return true;
}

// Flag words count by their presence, and whatever follows "=" is not read. For the table words
// the && sets the flag only after the value was accepted, so a bare "wrapS" or an unknown name
// leaves both params and flags as they were.
bool applyWord(const ParameterWord& word, const GString& value, uint32_t& flags, GTextureParams& params)
{
    switch (word.kind) {
    case WordKind::flag: flags |= word.flag; return true;
    case WordKind::minFilter: return setFromTable(kFilterNames, value, params.minFilter) && (flags |= word.flag);
    case WordKind::magFilter: return setFromTable(kFilterNames, value, params.magFilter) && (flags |= word.flag);
    case WordKind::mipFilter: return setFromTable(kMipFilterNames, value, params.mipFilter) && (flags |= word.flag);
    case WordKind::wrapS: return setFromTable(kWrapNames, value, params.addressU) && (flags |= word.flag);
    case WordKind::wrapT: return setFromTable(kWrapNames, value, params.addressV) && (flags |= word.flag);
    case WordKind::wrapR: return setFromTable(kWrapNames, value, params.addressW) && (flags |= word.flag);
    case WordKind::anisotropy: {
        wchar_t* end = nullptr;
        const float number = std::wcstof(value.text(), &end);
        // wcstof leaves end at the start when it finds no number, as with a bare maxAnisotropy,
        // whose value is the word itself.
        if (end == value.text())
            return false;
        params.maxAnisotropy = number;
        flags |= word.flag;
        return true;
    }
    }
    return false;
}

// A file in the temporary folder that is deleted when the holder goes.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile()
    {
        if (!path_.isEmpty())
            removeFile(path_.text());
    }
    // The destructor deletes the file by its path, so a copy would delete it while the other
    // holder still needed it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Fills path_, which also arms the deletion in the destructor; a holder with an empty path
    // deletes nothing.
    bool create() { return makeTempFileName(path_); }
    const GString& path() const { return path_; }

private:
    GString path_;
};

// The bytes of a data URL ("data:<type>[;base64],<data>"): the text after the first ';' with ";base64,"
// skipped, decoded as Base64; the media type's file-type code. False when the text exceeds limit or does
// not decode.
bool decodeDataUrl(const wchar_t* url, int64_t limit, std::vector<uint8_t>& bytes, int32_t& fileType)
{
    // The caller must have checked the "data:" prefix, because the media type is cut from position
    // 5. For "data:image/png;base64,AAAA" the semicolon is at 14, the type is the 9 characters
    // "image/png" and the data left to decode is "AAAA". limit counts the characters of the whole
    // URL, not the decoded bytes.
    const std::wstring_view text(url);
    if (static_cast<int64_t>(text.size()) > limit)
        return false;
    const size_t semicolon = text.find(L';');
    // Without a semicolon the result is success with no bytes and fileType unchanged; loadFromFile
    // treats empty bytes as a failed url.
    if (semicolon == std::wstring_view::npos) {
        bytes.clear();
        return true;
    }
    const std::wstring mediaType(text.substr(5, semicolon - 5));
    fileType = fileTypeFromMime(mediaType.c_str());
    std::wstring_view data = text.substr(semicolon + 1);
    // The marker is 7 characters long. When another parameter comes first, such as a charset,
    // everything up to and including the first comma is dropped instead.
    if (data.starts_with(L"base64,"))
        data.remove_prefix(7);
    else if (const size_t comma = data.find(L','); comma != std::wstring_view::npos)
        data.remove_prefix(comma + 1);
    // The decoder takes its length as int32_t, so a longer text would be cut by the casts below.
    if (data.size() > static_cast<size_t>(INT32_MAX))
        return false;
    int32_t length = 0;
    // The first call has no destination and is there for the length. Its false answer counts as
    // failure only when no positive length came back; the second call then decodes into a buffer
    // of that size.
    if (!base64Decode(data.data(), static_cast<int32_t>(data.size()), nullptr, &length) && length <= 0)
        return false;
    bytes.resize(static_cast<size_t>(length));
    return length == 0 || base64Decode(data.data(), static_cast<int32_t>(data.size()), bytes.data(), &length);
}

bool writeBytes(const GString& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(stringToUtf8(path.text()).c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its result counts too, since buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

bool oneOf(int32_t value, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        if (v == value)
            return true;
    return false;
}

}  // namespace

// Both repeat fields start as true, so a node that names neither wraps in both directions.
GvTexture::GvTexture()
{
    repeatS.setValue(true);
    repeatT.setValue(true);
    markOutput(isFlipped);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addTextureFields(table);
}

void GvTexture::addTextureFields(GvFieldTableBuilder& table)
{
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    addMetadataField(table, metadata);
}

void GvTexture::markOutput(GvField& field)
{
    field.setFlag(GvField::kReserved);
    field.clearFlag(GvField::kStreamable);
}

bool GvTexture::readBody(GvTextParser& parser)
{
    // Taken before the base class reads the body, so that it holds the line where the body begins
    // and not the one where it ends.
    sourceLine_ = parser.line;
    return GvAttribute::readBody(parser);
}

// Null for a traversal that is not a GglRenderTraversal as well as for one without a render state.
// The creation methods turn that into -1 or 0 instead of touching the device.
GRenderState* GvTexture::renderStateOf(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    return render != nullptr ? render->renderState : nullptr;
}

GvTextureServices* GvTexture::textureServices() const
{
    GvBrowserServices* browser = getBrowser();
    return browser != nullptr ? browser->getTextureServices() : nullptr;
}

// The bytes of the largest device texture at 4 bytes a pixel, or 0 when the state is null or
// reports no size; callers then fall back on a default cap. A limit of 16384 x 16384 gives 1 GiB.
// The factors are widened before multiplying, as the product can exceed 32 bits.
uint64_t GvTexture::deviceImageCap(GRenderState* state)
{
    int32_t width = 0;
    int32_t height = 0;
    if (state != nullptr)
        state->maxTextureSize(width, height);
    return width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) * 4 : 0;
}

// Parameters.

bool GvTexture::findParameter(const wchar_t* word, GString& value) const
{
    // The first matching entry wins here, whereas parseParameters applies the entries in order and
    // lets a later one replace an earlier one.
    for (int32_t i = 0; i < parameter.getCount(); ++i) {
        if (matchWord(parameter[i].text(), word, value))
            return true;
    }
    return false;
}

// Adds to flags and overwrites single members of params, so both must be initialised before the
// call. With "wrapS=CLAMP" followed by "wrapS=REPEAT", addressU ends as 1. Entries that match no
// word, such as format and lastModified, are passed over; formatParameter and getLastModified look
// those up themselves.
void GvTexture::parseParameters(uint32_t& flags, GTextureParams& params) const
{
    GString value;
    for (int32_t i = 0; i < parameter.getCount(); ++i) {
        const wchar_t* entry = parameter[i].text();
        for (const ParameterWord& word : kParameterWords) {
            // Comparing the first characters avoids most of the full matches. An empty entry has 0
            // there and so matches no word.
            if (word.word[0] != entry[0] || !matchWord(entry, word.word, value))
                continue;
            applyWord(word, value, flags, params);
            // A matched word ends the search even if its value was refused, as an entry can match
            // just one word of the table.
            break;
        }
    }
}

// Prepares the flags and sampler settings for one creation; flags must come in as 0 or with bits
// the caller wants kept. With no parameter entries kCreateSamplerParams is not added, and the
// repeat fields then reach the device through setTextureWrap in applyToRenderState.
void GvTexture::startParameters(GRenderState* renderState, uint32_t& flags, GTextureParams& params) const
{
    params.setDefaults();
    params.addressU = repeatS.getValue() ? GTextureParams::kAddressWrap : GTextureParams::kAddressClamp;
    params.addressV = repeatT.getValue() ? GTextureParams::kAddressWrap : GTextureParams::kAddressClamp;
    if (parameter.getCount() == 0)
        return;
    if (renderState != nullptr)
        renderState->setTextureParamsDefaults(params);
    else
        params.setDefaults();
    parseParameters(flags, params);
}

// Returns the pixel format code, mapped to one the device takes when there is a render state, or 0
// when the word is missing, bare or unknown. name keeps the text even if the table does not know
// it, because imageBufferFormat also decides by names such as DSDT.
int32_t GvTexture::formatParameter(GRenderState* renderState, GString& name) const
{
    name.clear();
    GString value;
    if (!findParameter(L"format", value) || value.equalsText(L"format"))
        return 0;
    name = value;
    int32_t code = codeTableFind(pixelFormatNames, value.text());
    if (code <= 0)
        return 0;
    return renderState != nullptr ? renderState->devicePixelFormat(code) : code;
}

// Gives the time in microseconds since the 1970 epoch, in UTC, and leaves time untouched when the
// entry is missing, bare or no date.
bool GvTexture::getLastModified(int64_t& time) const
{
    GString value;
    if (!findParameter(L"lastModified", value) || value.equalsText(L"lastModified"))
        return false;
    Poco::DateTime parsed;
    int zone = 0;
    // The format-detecting parser refuses text that is no date; the fixed-format one would not.
    if (!Poco::DateTimeParser::tryParse(stringToUtf8(value.text()), parsed, zone))
        return false;
    // zone is the offset in seconds that the text stated: 12:00 at +02:00 gives 7200 and becomes
    // 10:00 UTC.
    parsed.makeUTC(zone);
    time = parsed.timestamp().epochMicroseconds();
    return true;
}

// Picks the buffer format for 1 to 4 components, or -1 for other counts. A named code is used
// where its component count admits it; otherwise the name may choose, and last comes the plain
// format for that count. Four components with no format word give kPixelRGBA, for instance. The
// order of the tests matters: with four components an admitted code beats the name, while with two
// the name DSDT beats the code.
int32_t GvTexture::imageBufferFormat(int32_t components, int32_t formatCode, const GString& formatName,
                                     int32_t bumpFormat)
{
    const bool named = formatCode > 0;
    switch (components) {
    case 2:
        if (formatName.equalsText(L"DSDT"))
            return bumpFormat;
        if (named && oneOf(formatCode, {23, 24, 25, 26, 51, 61, 80, 81, 111, 117, kPixelV8U8, kFormatGlBump}))
            return formatCode;
        return kPixelGrayAlpha;
    case 3:
        if (formatName.equalsText(L"BGR"))
            return kPixelBGR;
        // Three components have no list of admitted codes. setFromImage checks the bytes per pixel
        // itself before it wraps the field's memory in the chosen format.
        return named ? formatCode : kPixelRGB;
    case 4:
        if (named && oneOf(formatCode, {21, 22, 31, 34, 63, 64, 67, 71, 75, 77, 79, 82, 83, 112, 114, kFormatGlBump}))
            return formatCode;
        if (formatName.equalsText(L"BGRA"))
            return kPixelBGRA;
        if (formatName.equalsText(L"X8L8V8U8") || formatName.equalsText(L"DSDTL"))
            return kPixelX8L8V8U8;
        return kPixelRGBA;
    case 1:
        if (oneOf(formatCode, {60, 61, 62, 63, 64, kFormatGlBump}))
            return formatCode;
        if (formatName.equalsText(L"A"))
            return kPixelA8;
        if (oneOf(formatCode, {27, 28, 41, 52}))
            return formatCode;
        return kPixelGray;
    default: return -1;
    }
}

// Creation.

void GvTexture::takeCreatedTexture(uint32_t creationFlags)
{
    // Run this after the device texture is in handle, as all state is derived from it. The old
    // alpha and grey bits go first, so nothing of the previous image survives a reload.
    textureFlags &= ~(kAlphaBlends | kAlphaTested | kGreyscale);
    creationFlags_ = creationFlags;
    if (GTexture* texture = handle.texture()) {
        // kCreateNoAlphaBlend does not clear kAlphaBlends; it adds kAlphaTested, which
        // applyToRenderState examines first and answers with an alpha test.
        if (texture->blendsTexels())
            textureFlags |= (creationFlags & kCreateNoAlphaBlend) != 0 ? kAlphaBlends | kAlphaTested : kAlphaBlends;
        if (texture->isGrey())
            textureFlags |= kGreyscale;
        texture->priority = priority;
    }
    const bool flipped = handle.isFlipped();
    // The default mark is saved and put back, so that storing the outcome of a load does not
    // change whether the field counts as set.
    const bool wasDefault = isFlipped.isDefault();
    isFlipped.setValue(flipped);
    isFlipped.setDefault(wasDefault);
    textureFlags |= kApplied;
}

// Needs a texture in handle. The parameters are kept because applyToRenderState applies them again
// at each bind; the reset drops those of an earlier creation when the new one has none.
void GvTexture::applySamplerParams(GRenderState& state, uint32_t flags, const GTextureParams& params)
{
    samplerParams_.reset();
    if ((flags & kCreateSamplerParams) == 0)
        return;
    samplerParams_ = params;
    state.applyTextureParams(handle, params);
}

// The shortest way from file or buffer to device, used when no conversion is needed. When loading
// fails it returns 0 before any node state changes, so kApplied stays as it was.
int32_t GvTexture::createFromFileNow(GRenderState& state, const wchar_t* localFile, const wchar_t* url,
                                     int32_t fileType, int32_t flag, GImageBuffer* buffer, uint32_t flags,
                                     const GTextureParams& params)
{
    if (!state.loadTexture(handle, url, localFile, fileType, flag, buffer, flags, 0))
        return 0;
    applySamplerParams(state, flags, params);
    takeCreatedTexture(flags);
    return 1;
}

// Returns 1 for a created texture, 0 when the image could not be loaded or converted, and -1
// without a render state or for a data URL that gives no image. The old texture is released before
// loading, so a failed load leaves the node without one.
int32_t GvTexture::loadFromFile(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType,
                                int32_t flag, GImageBuffer* buffer)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return -1;
    uint32_t flags = 0;
    GTextureParams params;
    startParameters(state, flags, params);
    handle.release();

    // A data URL is decoded through a temporary file that goes as soon as its image is read.
    GImageBuffer decoded;
    // Bounds what a decoded image may allocate: the smaller of the largest device texture and the
    // default cap. If the device reports no size, the buffer keeps the cap it was built with.
    if (const uint64_t cap = deviceImageCap(state); cap != 0)
        decoded.allocationCap = std::min(cap, GImageBuffer::kDefaultAllocationCap);
    if (buffer == nullptr && (localFile == nullptr || localFile[0] == 0) && url != nullptr &&
        std::wcsncmp(url, L"data:", 5) == 0) {
        GvTextureServices* services = textureServices();
        const int64_t limit = services != nullptr ? services->dataUrlLimit() : kDefaultDataUrlLimit;
        std::vector<uint8_t> bytes;
        int32_t dataType = 0;
        if (!decodeDataUrl(url, limit, bytes, dataType) || bytes.empty())
            return -1;
        // Must outlive loadFile, which reads by path; the file goes at the end of this block, when
        // the pixels are already in decoded.
        TemporaryFile temporary;
        if (!temporary.create() || !writeBytes(temporary.path(), bytes))
            return -1;
        // The type in the URL wins; the caller's type fills in when the media type gave no code.
        if (dataType == 0)
            dataType = fileType;
        if (decoded.loadFile(dataType, temporary.path().text(), nullptr) < 0)
            return -1;
        // From here on the data URL looks like an image the caller had already decoded. decoded
        // lives until the method returns, so the pointer stays valid through conversion and
        // upload.
        buffer = &decoded;
        localFile = nullptr;
        fileType = dataType;
    }

    if (parameter.getCount() == 0)
        return createFromFileNow(*state, localFile, url, fileType, flag, buffer, flags, params);

    GString formatName;
    const int32_t format = formatParameter(state, formatName);
    if (format <= 0)
        return createFromFileNow(*state, localFile, url, fileType, flag, buffer, flags, params);
    // Conversion works on pixels in memory, so a file that would otherwise go straight to the
    // render state is decoded here first.
    if (buffer == nullptr) {
        if (localFile == nullptr || localFile[0] == 0 || decoded.loadFile(fileType, localFile, nullptr) < 0)
            return 0;
        buffer = &decoded;
    }
    // The buffer may belong to the caller and is converted in place, so its lock is held through
    // both the conversion and the upload.
    GCriticalSectionLock hold(buffer->lock());
    const int32_t converted =
        format == kFormatGlBump || oneOf(format, {60, 61, 62, 64}) ? buffer->convertToBump(format) : buffer->convertTo(format);
    if (converted < 0)
        return 0;
    return setFromImageBuffer(traversal, *buffer, flags, params);
}

// Creates the texture from the pixels of an image field, under the field's lock because they are
// read through a raw pointer. Returns 1 when done, 0 when the device refuses the texture, and -1
// without a render state or for a component count or format that does not fit.
int32_t GvTexture::setFromImage(GTraversal& traversal, GvSFImage& image)
{
    GCriticalSectionLock hold(image.lock());
    const int32_t width = image.getWidth();
    const int32_t height = image.getHeight();
    const int32_t components = image.getComponents();
    uint8_t* pixels = image.getPixels();
    // An empty image is a valid state and not an error: the texture is dropped and kApplied set,
    // so the node does not ask for a load again until something changes.
    if (pixels == nullptr || width <= 0 || height <= 0 || components <= 0) {
        handle.release();
        textureFlags &= ~(kAlphaBlends | kAlphaTested);
        textureFlags |= kApplied;
        return 1;
    }
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return -1;
    uint32_t flags = 0;
    GTextureParams params;
    startParameters(state, flags, params);
    if (parameter.getCount() == 0) {
        static constexpr int32_t kFormats[] = {kPixelGray, kPixelGrayAlpha, kPixelRGB, kPixelRGBA};
        if (components > 4)
            return -1;
        // The table is indexed by component count less one, so 3 components take kPixelRGB. The
        // check above keeps the index within the four entries.
        return setFromPixels(traversal, kFormats[components - 1], width, height, components, pixels, flags, params);
    }

    GString formatName;
    const int32_t named = formatParameter(state, formatName);
    const int32_t format = imageBufferFormat(components, named, formatName, state->devicePixelFormat(kPixelV8U8));
    if (format < 0)
        return -1;
    GImageBuffer buffer;
    const bool bump = format == kFormatGlBump || oneOf(format, {60, 61, 62, 63, 64});
    // Naming RGB or RGBA for 3 or 4 components asks for the first and third byte of each pixel to
    // be exchanged before the upload.
    const bool swap = (components == 3 || components == 4) &&
                      (formatName.equalsText(L"RGB") || formatName.equalsText(L"RGBA"));
    if (components == 1 && bump) {
        // One byte a pixel spread into the first byte of each pixel of the bump format.
        const int32_t stored = format == kFormatGlBump ? kPixelV8U8 : format;
        if (buffer.allocate(stored, width, height) < 0)
            return -1;
        const int32_t bytes = buffer.bytesPerPixel;
        // Only the first byte of each pixel is written below, so the others must be cleared. With
        // 2 bytes a pixel, source pixel x = 3 lands at byte 6 of its row. Rows step by pitch in
        // the buffer but by width in the field.
        std::memset(buffer.pixels, 0, static_cast<size_t>(buffer.pitch) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                buffer.pixels[static_cast<size_t>(y) * buffer.pitch + static_cast<size_t>(x) * bytes] =
                    pixels[static_cast<size_t>(y) * width + x];
    } else if (swap) {
        // The field's own pixels stay as they are: the swap works on a copy.
        if (buffer.allocate(components == 3 ? kPixelRGB : kPixelRGBA, width, height) < 0)
            return -1;
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* in = pixels + i * components;
            uint8_t* out = buffer.pixels + i * components;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (components == 4)
                out[3] = in[3];
        }
        // The buffer was allocated in the plain layout for its component count; after the exchange
        // it is labelled with the chosen format, which is what the creation reads.
        buffer.format = format;
    } else {
        const int32_t wrapped = format == kFormatGlBump ? kPixelV8U8 : format;
        // The field's pixels are tightly packed with one byte per component. A format of 4 bytes a
        // pixel over a 3-component image would run past their end, so a mismatch gives -1.
        if (bytesPerPixelOfFormat(wrapped) != components || buffer.wrapMemory(pixels, wrapped, width, height) < 0)
            return -1;
    }
    // kFormatGlBump is not a layout to allocate or wrap here: the bytes are first described as
    // kPixelV8U8 and then converted.
    if (format == kFormatGlBump && buffer.format != kFormatGlBump && buffer.convertToBump(kFormatGlBump) < 0)
        return -1;
    return setFromImageBuffer(traversal, buffer, flags, params);
}

// Takes over a GL texture that already exists. The parameter field is not consulted; the caller's
// flags alone decide the alpha handling. Returns 1, 0 when the state refuses the name, or -1
// without a render state.
int32_t GvTexture::wrapGlTexture(GTraversal& traversal, uint32_t glName, uint32_t flags)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return -1;
    if (!state->adoptDeviceTexture(handle, glName, flags))
        return 0;
    takeCreatedTexture(flags);
    return 1;
}

// The common end of the paths that hold a converted image. The caller has already run
// startParameters and holds whatever lock the buffer needs. Returns 0 both without a render state
// and when creation fails.
int32_t GvTexture::setFromImageBuffer(GTraversal& traversal, GImageBuffer& buffer, uint32_t flags,
                                      const GTextureParams& params)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr || !state->createTexture(handle, &buffer, flags, 0))
        return 0;
    // A subtexture fills only part of its device texture: repeating would show the rest.
    if ((flags & kCreateSubtexture) != 0)
        state->setTextureWrap(false, false);
    // The sampler settings come after the wrap call above, so explicit wrap parameters have the
    // last word.
    applySamplerParams(*state, flags, params);
    takeCreatedTexture(flags);
    return 1;
}

int32_t GvTexture::setFromPixels(GTraversal& traversal, int32_t format, int32_t width, int32_t height,
                                 int32_t components, const void* pixels, uint32_t flags, const GTextureParams& params)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr ||
        !state->createTextureFromData(handle, width, height, format, components, pixels, flags, 0))
        return 0;
    applySamplerParams(*state, flags, params);
    takeCreatedTexture(flags);
    return 1;
}

// Creates the texture from a file that is already decoded, sharing its image buffer. A format
// word, even a bare one, gives 0 at once, since this path uploads the image without converting it;
// loadFromFile is the one that converts.
int32_t GvTexture::setFromImageFile(GTraversal& traversal, GImageFile& file)
{
    GString value;
    if (findParameter(L"format", value))
        return 0;
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    uint32_t flags = 0;
    GTextureParams params;
    startParameters(state, flags, params);
    // The file's fields are copied under its own lock, which is released before the image's lock
    // is taken, so the two are not held together here.
    file.lock();
    const GString url = file.getUrl();
    const GString local = file.localPath;
    const int32_t type = file.type;
    file.unlock();
    GCriticalSectionLock hold(file.image.lock());
    if (file.image.pixels == nullptr)
        return 0;
    return createFromFileNow(*state, local.text(), url.text(), type, 0, &file.image, flags, params) >= 1 ? 1 : 0;
}

// Null while the handle holds no valid device texture, which can be so even with kApplied set, as
// after an empty image.
GTextureHandle* GvTexture::deviceTexture()
{
    return handle.isValid() ? &handle : nullptr;
}

// Tells a texture whose creation failed from one that was merely lost; applyToRenderState does not
// retry the former. A handle without a texture does not count as failed.
bool GvTexture::isFailed()
{
    const GTexture* texture = handle.texture();
    return texture != nullptr && texture->creationFailed();
}

// Has nothing to load, yet sets kApplied so that doRender does not call it again at each
// traversal.
int32_t GvTexture::load(GTraversal&)
{
    textureFlags |= kApplied;
    return 0;
}

int32_t GvTexture::apply(GTraversal&)
{
    return 0;
}

GvTexture* GvTexture::resolve(GTraversal&)
{
    return this;
}

// Reads level 0 back from the device, scales it and stores it in target as 3 or 4 bytes a pixel. A
// width or height of 0 or less stands for the texture's own size.
HRESULT GvTexture::copyToPixelTexture(GRenderState* renderState, int32_t, int32_t width, int32_t height,
                                      GvPixelTexture* target)
{
    std::vector<uint32_t> argb;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t format = 0;
    if (renderState == nullptr || target == nullptr || !handle.isValid() ||
        !renderState->deviceTextures().readTextureLevel0(handle, argb, sourceWidth, sourceHeight, format))
        return E_FAIL;
    const int32_t outWidth = width > 0 ? width : sourceWidth;
    const int32_t outHeight = height > 0 ? height : sourceHeight;
    // A script names the size: it stays within what the device's largest texture holds.
    const uint64_t deviceCap = deviceImageCap(renderState);
    const uint64_t cap = deviceCap != 0 ? deviceCap : GImageBuffer::kDefaultAllocationCap;
    // Tested before scaling, which would allocate this much. The product is formed in 64 bits so
    // that large sizes cannot wrap around and pass.
    if (uint64_t(outWidth) * uint64_t(outHeight) * 4 > cap) {
        GvBrowserServices* browser = getBrowser();
        reportError(browser != nullptr ? browser->getReporter() : nullptr,
                    L"A PixelTexture of %d x %d pixels is larger than the largest texture.", outWidth, outHeight);
        return E_OUTOFMEMORY;
    }
    GImageBuffer image;
    // image refers to the memory of argb, which therefore has to stay alive until the rows are
    // copied. The format is tested again after scaling because the loop below relies on 4 bytes a
    // pixel in BGRA order.
    if (image.wrapMemory(reinterpret_cast<uint8_t*>(argb.data()), kPixelBGRA, sourceWidth, sourceHeight) < 0 ||
        image.scaleTo(outWidth, outHeight, true) < 0 || image.format != kPixelBGRA)
        return E_FAIL;
    const bool alpha = pixelFormatHasAlpha(format);
    // Chosen by the device format and not by the texel values: a format with alpha gives 4
    // components even if all texels are opaque.
    const int32_t components = alpha ? 4 : 3;
    auto bytes = std::make_unique<uint8_t[]>(size_t(outWidth) * size_t(outHeight) * size_t(components));
    uint8_t* out = bytes.get();
    // The image's first row is the texture's bottom row.
    for (int32_t y = outHeight - 1; y >= 0; --y) {
        const uint8_t* row = image.pixels + size_t(y) * size_t(image.pitch);
        for (int32_t x = 0; x < outWidth; ++x, row += 4) {
            *out++ = row[2];
            *out++ = row[1];
            *out++ = row[0];
            if (alpha)
                *out++ = row[3];
        }
    }
    if (!target->image.setBuffer(outWidth, outHeight, components, std::move(bytes)))
        return E_FAIL;
    target->repeatS.setValue(false);
    target->repeatT.setValue(false);
    const wchar_t* name = codeTableLookup(pixelFormatNames, format);
    // The name comes from the same table that formatParameter searches, so target can look up the
    // format of the source texture.
    GString word(L"format=");
    word.append(name != nullptr ? name : L"");
    target->parameter.setValue(word);
    return S_OK;
}

// Reads options such as "width=64,height=32". Pairs without "=" and unknown names are skipped, and
// names must match exactly, so a blank after the comma makes a name unknown. A size that is no
// number becomes 0, meaning the texture's own size.
bool GvTexture::toPixelTexture(const wchar_t* options, GvNodeHandle& out)
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    std::wstring_view text(options != nullptr ? options : L"");
    while (!text.empty()) {
        const size_t comma = text.find(L',');
        const std::wstring_view pair = text.substr(0, comma);
        text = comma == std::wstring_view::npos ? std::wstring_view() : text.substr(comma + 1);
        const size_t equals = pair.find(L'=');
        if (equals == std::wstring_view::npos)
            continue;
        const std::wstring name(pair.substr(0, equals));
        const std::wstring value(pair.substr(equals + 1));
        if (name == L"width")
            width = static_cast<int32_t>(std::wcstol(value.c_str(), nullptr, 10));
        else if (name == L"height")
            height = static_cast<int32_t>(std::wcstol(value.c_str(), nullptr, 10));
        else if (name == L"format")
            format = codeTableFind(pixelFormatNames, value.c_str());
    }
    // An empty handle gets a new node, which stays there even if the copy fails. A node already
    // present must be a GvPixelTexture, or the answer is false.
    if (!out)
        out.set(new GvPixelTexture);
    auto* target = rtCast<GvPixelTexture>(out.get());
    GvTextureServices* services = textureServices();
    GRenderState* state = services != nullptr ? services->textureRenderState() : nullptr;
    return target != nullptr && SUCCEEDED(copyToPixelTexture(state, format, width, height, target));
}

// Application.

int32_t GvTexture::applyToRenderState(GTraversal& traversal, bool repeatSValue, bool repeatTValue, bool textureHasAlpha,
                                      bool materialTransparent)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    // A unit outside the valid range falls back to 0, which keeps the index into unitTexturing in
    // bounds.
    const int32_t unit = state->textureUnit >= 0 && state->textureUnit < GRenderState::kMaxTextureUnits
                             ? state->textureUnit
                             : 0;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render != nullptr && render->textureOverride.object != nullptr && unit == 0)
        return handToOverride(*render, *state, repeatSValue, repeatTValue);
    // A device texture that went is made again where the back end can, before the node loads it anew.
    const bool restored = !handle.isValid() && isApplied() && !handle.isEmpty() && !isFailed() &&
                          state->deviceTextures().restoreTexture(handle);
    if ((handle.isValid() || restored) && state->bindTexture(handle)) {
        state->setTexturing(true);
        // The count is only ever raised here: binding on unit 2 makes it at least 3, while a lower
        // unit leaves it alone.
        if (state->textureUnitsInUse < unit + 1)
            state->setTextureUnitsInUse(unit + 1);
    } else if (isApplied() && !handle.isEmpty() && !isFailed()) {
        // The device texture went: the next application loads it again.
        textureFlags &= ~kApplied;
        // Clearing kApplied together with the release is what leads to a new load; this draw goes
        // on untextured.
        handle.release();
        state->setTexturing(false);
    } else {
        state->setTexturing(false);
    }
    if (!state->unitTexturing[unit])
        return 0;

    int32_t result = 0;
    const GTexture* texture = handle.texture();
    // A padded image fills just part of its texture and an upside-down one has its rows reversed,
    // so the coordinates need a matrix. kResultOwnMatrix tells the caller that textureNodeMatrix
    // now holds it.
    if (texture != nullptr && (texture->flags & (GTexture::kPadded | GTexture::kUpsideDown)) != 0 &&
        render != nullptr) {
        texture->textureMatrix(render->textureNodeMatrix);
        result |= kResultOwnMatrix;
    }
    const bool subtexture = (creationFlags_ & kCreateSubtexture) != 0;
    // Without sampler parameters the wrap follows the repeat values passed in, switched off for a
    // subtexture. With them the stored set is applied instead and the repeat values are ignored.
    if ((creationFlags_ & kCreateSamplerParams) == 0)
        state->setTextureWrap(repeatSValue && !subtexture, repeatTValue && !subtexture);
    else if (samplerParams_)
        state->applyTextureParams(handle, *samplerParams_);
    result |= kResultApplied;

    auto* renderTraversal = rtCast<GRenderTraversal>(&traversal);
    // A traversal that does not want texture alpha stops here, so neither the alpha test nor
    // blending is touched and no alpha or greyscale bits are reported.
    if (renderTraversal != nullptr && !renderTraversal->textureAlpha)
        return result;
    // Three cases follow. Without alpha the test is switched off and blending left alone; an
    // alpha-tested texture on an opaque material gets a hard cut-out; anything else is blended.
    if (!textureHasAlpha && (textureFlags & kAlphaTested) == 0) {
        state->setTextureAlphaTest(false);
    } else if ((textureFlags & kAlphaTested) != 0 && !materialTransparent) {
        if (state->textureAlphaTestOffered && unit == 0) {
            // Fragments pass above 0.6: an alpha of 0.5 is dropped and 0.7 is drawn. The cut-out
            // writes whole pixels and needs no blending unless the state asks for it.
            state->setAlphaFunc(kCompareGreater, 0.6f);
            state->setTextureAlphaTest(true);
            if (state->blendAlphaTestedTextures) {
                state->setBlending(true);
                result |= kResultAlphaBlends;
            }
        } else {
            state->setBlending(true);
        }
    } else {
        if (state->textureAlphaTestOffered) {
            // With the bound at 0 just the fully transparent fragments are dropped; the rest are
            // blended.
            state->setAlphaFunc(kCompareGreater, 0.0f);
            state->setTextureAlphaTest(true);
        }
        state->setBlending(true);
    }
    // These bits come from textureFlags, as recorded at creation, and not from textureHasAlpha, so
    // they describe this texture and not what the caller passed in.
    if ((textureFlags & kAlphaTested) != 0) {
        result |= kResultAlphaTested;
        if (state->blendAlphaTestedTextures)
            result |= kResultAlphaBlends;
    } else if ((textureFlags & kAlphaBlends) != 0) {
        result |= kResultAlphaBlends;
    }
    if ((textureFlags & kGreyscale) != 0)
        result |= kResultGreyscale;
    return result;
}

// Replaces the normal binding on unit 0 when the traversal carries an override object. That object
// receives the handle and wrap values instead of the state, and the alpha set-up is skipped, so no
// alpha bits come back.
int32_t GvTexture::handToOverride(GglRenderTraversal& traversal, GRenderState& state, bool repeatSValue,
                                  bool repeatTValue)
{
    const GTextureOverrideRecord& slot = traversal.textureOverride;
    slot.object->setTexture(state, slot.argument, &handle);
    slot.object->setWrap(state, slot.argument, repeatSValue, repeatTValue);
    state.setTexturing(true);
    const GTexture* texture = handle.texture();
    if (texture == nullptr || (texture->flags & (GTexture::kPadded | GTexture::kUpsideDown)) == 0)
        return kResultApplied;
    texture->textureMatrix(traversal.textureNodeMatrix);
    // The matrix is always left in textureNodeMatrix; a target of 0 means that the override object
    // does not take one.
    if (slot.matrixTarget != 0)
        slot.object->setTextureMatrix(slot.matrixTarget, traversal.textureNodeMatrix);
    return kResultOwnMatrix | kResultApplied;
}

// Events and node operations.

void GvTexture::onSetPriority()
{
    // Kept in the node as well as passed on, so that takeCreatedTexture can give the same priority
    // to a texture made later.
    priority = setPriority.getValue();
    if (GTexture* texture = handle.texture())
        texture->priority = priority;
}

// Acts on the current texture alone. The level is not kept in the node, so a texture created later
// does not receive it.
void GvTexture::setLod(int32_t level)
{
    if (GTexture* texture = handle.texture())
        texture->setLOD(level);
}

// Loads in a traversal that does not apply textures, and just while a load is due. Otherwise it
// does nothing.
int32_t GvTexture::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render != nullptr && !render->applyTextures && !isApplied())
        return load(traversal);
    return 0;
}

int32_t GvTexture::doAction(GTraversal&)
{
    releaseResources(nullptr);
    return 1;
}

// Clears kApplied so that the next use loads again; the old texture stays in handle until then.
// Priority is passed on without a reload. Outputs are skipped because takeCreatedTexture writes
// isFlipped itself, and treating that as a change would undo the load just finished.
int32_t GvTexture::fieldChanged(GvField* field)
{
    if (field == &setPriority) {
        onSetPriority();
        return 0;
    }
    if (isOutput(field))
        return 0;
    textureFlags &= ~kApplied;
    setRedraw();
    return setChanged();
}

// Both steps belong together: with kApplied still set and the handle empty, nothing would ask for
// a new load and the node would stay untextured.
void GvTexture::deviceLost(GRenderState*)
{
    textureFlags &= ~kApplied;
    handle.release();
}

// May be called with a null state, as doAction does. The node stays usable, since clearing
// kApplied makes a load due again.
void GvTexture::releaseResources(GRenderState*)
{
    textureFlags &= ~kApplied;
    handle.release();
}
