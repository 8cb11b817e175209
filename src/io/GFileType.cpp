#include "io/GFileType.h"

#include "base/GString.h"
#include "io/GFile.h"
#include "io/GFileFunctions.h"
#include "platform/posix/PosixFile.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <string_view>

const wchar_t kMediaUrnWmCached[] = L"urn:inet:telvora.net:wm_cached:";
const wchar_t kMediaUrnWmStreamed[] = L"urn:inet:telvora.net:wm_streamed:";
const wchar_t kMediaUrnWm[] = L"urn:inet:telvora.net:wm:";
const wchar_t kMediaUrnRealMedia[] = L"urn:inet:telvora.net:rma:";

namespace {

struct ExtensionEntry {
    int32_t code;
    const wchar_t* extension;
};

// Scanned from the start; the first equal entry wins. Ends with a null extension.
constexpr ExtensionEntry kExtensions[] = {
    {1, L"hmf"}, {2, L"geo"}, {3, L"3dv"}, {3, L"3dz"}, {4, L"raw"}, {5, L"obj"}, {6, L"stl"}, {7, L"dxf"},
    {8, L"pov"}, {9, L"qxm"},
    {10, L"wrl"}, {10, L"wgz"}, {10, L"wrz"}, {10, L"vrml"}, {10, L"iv"}, {10, L"qx3"},
    {11, L"qxwrl"}, {11, L"qwwrl"},
    {12, L"scene"}, {12, L"bt"}, {12, L"mp4wrl"},
    {13, L"x3dv"}, {13, L"x3dvz"}, {14, L"x3d"}, {15, L"x3dz"}, {16, L"x3db"}, {17, L"x3dom"},
    {18, L"dae"}, {19, L"jt"}, {20, L"plmxml"}, {21, L"kml"}, {22, L"gml"}, {23, L"qwc"}, {24, L"json"},
    {25, L"qxx"},
    {27, L"dib"}, {27, L"bmp"}, {27, L"bms"}, {28, L"ico"}, {29, L"cur"}, {30, L"ani"},
    {31, L"rgb"}, {31, L"rgba"}, {31, L"bw"}, {31, L"bwa"},
    {32, L"jpg"}, {32, L"jpeg"}, {32, L"jpe"}, {33, L"jps"}, {34, L"jp2"}, {35, L"jpc"}, {36, L"j2k"},
    {37, L"gif"}, {37, L"gis"}, {38, L"tga"}, {38, L"tgs"}, {38, L"targa"}, {39, L"ppm"}, {40, L"pcx"},
    {41, L"png"}, {42, L"dds"}, {43, L"exr"}, {44, L"hdr"}, {45, L"pfm"}, {46, L"tif"}, {46, L"tiff"},
    {47, L"pvr"}, {48, L"wmp"},
    {49, L"avi"}, {50, L"divx"},
    {51, L"mpg"}, {51, L"mpeg"}, {51, L"mpe"}, {51, L"m1v"}, {51, L"m2v"}, {51, L"mp1"}, {51, L"mp2"},
    {51, L"mpv2"}, {51, L"mpv"}, {51, L"ts"}, {51, L"vob"}, {51, L"ivf"},
    {52, L"mov"}, {52, L"qt"}, {53, L"swf"}, {54, L"flv"}, {55, L"wav"}, {56, L"mid"}, {56, L"midi"},
    {57, L"au"}, {57, L"snd"}, {58, L"cda"}, {58, L"mpa"}, {58, L"lma"}, {59, L"mp3"}, {60, L"wma"},
    {61, L"wmv"}, {62, L"wm"}, {62, L"wmd"}, {63, L"ac3"}, {64, L"xgr"}, {65, L"grf"}, {66, L"asf"},
    {67, L"asx"}, {67, L"wvx"}, {67, L"wmx"}, {67, L"wax"},
    {68, L"plx"}, {69, L"bpl"}, {70, L"wpl"}, {72, L"m3u"}, {73, L"pls"}, {74, L"rss"}, {75, L"xtl"},
    {76, L"mp4"}, {76, L"mpg4"}, {76, L"mpeg4"}, {76, L"m4v"}, {76, L"trif"}, {77, L"3gp"}, {78, L"m4a"}, {80, L"mkv"},
    {80, L"webm"}, {62, L"ogv"},
    {81, L"ifo"},
    {82, L"ra"}, {82, L"ram"}, {82, L"rmm"}, {82, L"rav"}, {82, L"rm"}, {82, L"rmp"}, {82, L"rv"},
    {82, L"smil"}, {82, L"smi"}, {82, L"rms"}, {82, L"mns"}, {82, L"rmx"}, {82, L"rmi"}, {82, L"acp"},
    {83, L"js"}, {83, L"vs"}, {84, L"url"}, {85, L"lnk"}, {86, L"daf"}, {87, L"gz"}, {88, L"3dm"},
    {89, L"htm"}, {89, L"html"}, {89, L"hta"}, {89, L"mht"}, {90, L"xml"},
    {93, L"pso"}, {94, L"psh"}, {95, L"phl"}, {96, L"vso"}, {97, L"vsh"}, {98, L"vhl"}, {99, L"gsh"},
    {100, L"cg"}, {101, L"glsl"}, {101, L"vert"}, {101, L"frag"}, {102, L"fx"},
    {103, L"qwtile"}, {104, L"qwmap"}, {105, L"bin"}, {108, L"zip"}, {109, L"kmz"}, {110, L"hfz"},
    {111, L"tfw"}, {111, L"jpw"}, {112, L"prj"}, {113, L"shp"}, {114, L"shx"}, {115, L"dbf"},
    {116, L"xyz"}, {117, L"pts"}, {119, L"mdl"}, {120, L"mi"}, {121, L"mib"},
    {0, nullptr},
};

struct MimeEntry {
    const char* type;
    int32_t code;
};

// Exact, case-sensitive, in this order; the prefix rules sit between them in fileTypeFromMimeText.
constexpr MimeEntry kMimeTypes[] = {
    {"x-world/x-vrml", 10}, {"model/vrml", 10}, {"x-world/x-torvan", 10},
    {"application/x-MervikKT3D", 11}, {"application/x-Mervikkt3d", 11}, {"application/x-qwTelvoraVrml", 11},
    {"application/x-gzip-compressed", 87},
    {"model/x3d+xml", 14}, {"model/x3d+vrml", 13}, {"model/x3d+binary", 16},
    {"application/vnd.hzn-3d-crossword", 14},
    {"application/x-Mervikktpro", 25}, {"application/x-qxmedia", 9},
    {"image/gif", 37}, {"image/jpeg", 32}, {"image/pjpeg", 32}, {"image/jp2", 34}, {"image/x-rgb", 31},
    {"image/x-MS-bmp", 27}, {"image/x-bitmap", 27}, {"image/bmp", 27}, {"image/x-bmp", 27},
    {"image/x-ico", 27}, {"image/x-dds", 42},
};

constexpr MimeEntry kMimeTypesAfterPortable[] = {
    {"image/x-png", 41}, {"image/png", 41}, {"image/x-icon", 28},
    {"audio/wav", 55}, {"audio/x-wav", 55}, {"audio/basic", 57}, {"audio/midi", 56}, {"audio/x-midi", 56},
    {"application/x-javascript", 83}, {"application/x-vrmlscript", 83}, {"application/x-ecmascript", 83},
    {"video/mpeg", 51}, {"audio/x-ms-wma", 60}, {"audio/x-ms-wm", 62}, {"video/x-msvideo", 49},
    {"video/x-ms-wm", 62}, {"video/x-ms-wmv", 61}, {"video/x-ms-asf", 66},
    {"video/x-ms-asx", 67}, {"video/x-ms-wax", 67}, {"video/x-ms-wvx", 67},
    {"video/quicktime", 52}, {"video/mp4", 76}, {"video/webm", 80}, {"video/x-matroska", 80}, {"video/ogg", 62}, {"audio/mpeg", 58}, {"audio/x-ogg", 62}, {"application/x-ogg", 62},
    {"application/x-shockwave-flash", 53}, {"audio/mpegurl", 72},
    {"application/vnd.google-earth.kmz", 109}, {"application/zip", 108},
    {"application/x-zip-compressed", 108},
    {"application/x-fx", 102}, {"application/x-glsl", 101}, {"application/x-phl", 95},
    {"application/x-vhl", 98}, {"application/x-cg", 100},
};

int32_t fileTypeFromMimeText(std::string_view mime)
{
    if (mime == "text/xml")
        return 90;
    if (mime == "text/x-glsl-fs" || mime == "text/x-glsl-vs")
        return 101;
    if (mime.starts_with("text/"))
        return 89;
    for (const MimeEntry& entry : kMimeTypes) {
        if (mime == entry.type)
            return entry.code;
    }
    if (mime.starts_with("image/x-portable-"))
        return 39;
    for (const MimeEntry& entry : kMimeTypesAfterPortable) {
        if (mime == entry.type)
            return entry.code;
    }
    return 0;
}

bool startsWith(const wchar_t* text, const wchar_t* prefix)
{
    return text && std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

bool startsWithAny(const wchar_t* text, std::initializer_list<const wchar_t*> prefixes)
{
    for (const wchar_t* prefix : prefixes) {
        if (startsWith(text, prefix))
            return true;
    }
    return false;
}

bool sampleStartsWith(const uint8_t* bytes, int32_t count, const void* signature, int32_t length)
{
    return count >= length && std::memcmp(bytes, signature, size_t(length)) == 0;
}

// A world's type by its name; "world.x3d.gz" is an X3D world that its reader unpacks.
int32_t worldTypeFromName(const wchar_t* name)
{
    std::wstring bare(name, std::wcscspn(name, L"?#"));
    const int32_t type = fileTypeFromName(bare.c_str());
    if (type != fileTypeCode(GFileType::Gzip))
        return type;
    bare.resize(size_t(findExtension(bare.c_str()) - bare.c_str()));
    const int32_t inner = fileTypeFromName(bare.c_str());
    return inner >= fileTypeCode(GFileType::Vrml) && inner <= fileTypeCode(GFileType::X3dBinary) ? inner : type;
}

}

const wchar_t* findExtension(const wchar_t* name)
{
    if (!name)
        return nullptr;
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = name; *p; ++p) {
        if (*p == L'.')
            dot = p;
        else if (*p == L'_' || *p == L'/' || *p == L'\\')
            dot = nullptr;
    }
    return dot;
}

int32_t fileTypeFromExtension(const wchar_t* extension)
{
    if (!extension)
        return 0;
    if (*extension == L'.')
        ++extension;
    GString lower(extension);
    wchar_t* units = lower.getBuffer(0);
    for (int32_t i = 0; units[i]; ++i) {
        if (units[i] >= L'A' && units[i] <= L'Z')
            units[i] = wchar_t(units[i] - L'A' + L'a');
    }
    for (const ExtensionEntry* entry = kExtensions; entry->extension; ++entry) {
        if (lower.equalsText(entry->extension))
            return entry->code;
    }
    return 0;
}

int32_t fileTypeFromName(const wchar_t* name)
{
    const wchar_t* dot = findExtension(name);
    return dot ? fileTypeFromExtension(dot) : 0;
}

int32_t fileTypeFromMime(const char* mime)
{
    return mime ? fileTypeFromMimeText(mime) : 0;
}

int32_t fileTypeFromMime(const wchar_t* mime)
{
    if (!mime)
        return 0;
    // Every known type is ASCII; anything else cannot match.
    std::string narrow;
    for (const wchar_t* p = mime; *p; ++p) {
        if (static_cast<uint32_t>(*p) > 0x7F)
            return 0;
        narrow += static_cast<char>(*p);
    }
    return fileTypeFromMimeText(narrow);
}

int32_t sniffFileType(const void* sample, int32_t count)
{
    if (!sample || count <= 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(sample);
    auto has = [&](const char* signature, int32_t length) {
        return sampleStartsWith(bytes, count, signature, length);
    };
    auto hasText = [&](const char* signature) { return has(signature, int32_t(std::strlen(signature))); };
    auto hasWithBom = [&](const char* signature) {
        return hasText(signature) ||
               (has("\xEF\xBB\xBF", 3) && sampleStartsWith(bytes + 3, count - 3, signature,
                                                           int32_t(std::strlen(signature))));
    };

    if (has("\x89PNG\r\n\x1A\n", 8))
        return 41;
    if (has("\xFF\xD8", 2))
        return 32;
    if (has("\x1F\x8B", 2))
        return 87;
    if (has("PK\x03\x04", 4))
        return 108;
    if (has("\x00\x00\x00\x0C\x6A\x50\x20\x20", 8))
        return 34;
    if (has("\xE0\x00\x00\x01", 4))
        return 16;
    if (hasText("#VRML V2.0 utf8 MervikKT3D"))
        return 11;
    if (hasWithBom("#VRML"))
        return 10;
    if (hasWithBom("#X3D V3.0 utf8"))
        return 13;
    if (hasText("GIF"))
        return 37;
    // Movies: MPEG-4 and QuickTime boxes, Matroska and WebM, Ogg, AVI, ASF, MPEG program streams.
    if (sampleStartsWith(bytes + std::min(count, 4), count - 4, "ftyp", 4))
        return 76;
    if (has("\x1A\x45\xDF\xA3", 4))
        return 80;
    if (hasText("OggS"))
        return 62;
    if (hasText("RIFF") && sampleStartsWith(bytes + std::min(count, 8), count - 8, "AVI ", 4))
        return 49;
    if (has("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8))
        return 66;
    if (has("\x00\x00\x01\xBA", 4))
        return 51;
    if (hasText("<ASX "))
        return 67;
    if (hasText("#EXTM3U"))
        return 72;
    if (hasText("[playlist]"))
        return 73;
    if (hasText("<?xml"))
        return 90;
    if (bytes[0] == '<' && !sampleStartsWith(bytes + 1, count - 1, "HTML>", 5))
        return 90;
    if (hasText("PK"))
        return 108;
    if (hasText("BM"))
        return 27;
    if (hasText("PVR!"))
        return 47;
    if (hasText("Version"))
        return 19;
    return 0;
}

int32_t sniffXmlDialect(const char* text)
{
    if (!text)
        return 0;
    if (std::strstr(text, "<COLLADA"))
        return fileTypeCode(GFileType::Collada);
    if (std::strstr(text, "<CityModel"))
        return fileTypeCode(GFileType::CityGml);
    if (std::strstr(text, "<X3D"))
        return fileTypeCode(GFileType::X3dXml);
    if (std::strstr(text, "<ASX"))
        return fileTypeCode(GFileType::Asx);
    return fileTypeCode(GFileType::Xml);
}

int32_t worldFileType(const wchar_t* name, const wchar_t* contentType, const void* head, int32_t count)
{
    const GString mime(contentType ? contentType : L"");
    int32_t mimeType = 0;
    if (!mime.equalsText(L"text/plain") && !mime.equalsText(L"application/octet-stream"))
        mimeType = fileTypeFromMime(mime.text());
    const int32_t gzip = fileTypeCode(GFileType::Gzip);
    int32_t type = mimeType != 0 && mimeType != gzip && mimeType <= 88 ? mimeType : 0;
    if (type == 0 && name)
        type = worldTypeFromName(name);
    if (type == 0)
        type = mimeType;
    const int32_t length = head && count > 0 ? (count < kWorldSniffBytes ? count : kWorldSniffBytes) : 0;
    if (type == 0 && length > 0)
        type = sniffFileType(head, length);
    // A generic XML type, whatever gave it, says less than the document's root element.
    if (type == fileTypeCode(GFileType::Xml) && length > 0) {
        const std::string text(static_cast<const char*>(head), size_t(length));
        type = sniffXmlDialect(text.c_str());
    }
    return type == 0 || type == gzip ? fileTypeCode(GFileType::Vrml) : type;
}

int32_t worldFileTypeOfFile(const wchar_t* name, const wchar_t* contentType, const wchar_t* path,
                            const GString& sessionFolder)
{
    char head[kWorldSniffBytes];
    int32_t count = 0;
    PosixFile input;
    if (path && *path && mayOpenLocalPath(path, sessionFolder) && input.openRead(stringToUtf8(path))) {
        while (count < kWorldSniffBytes) {
            const int64_t read = input.read(head + count, size_t(kWorldSniffBytes - count));
            if (read <= 0)
                break;
            count += int32_t(read);
        }
    }
    return worldFileType(name, contentType, head, count);
}

bool isMovieFileType(int32_t type)
{
    constexpr int32_t kMovieTypes[] = {49, 50, 51, 52, 54, 61, 62, 66, 76, 77, 80};
    return std::find(std::begin(kMovieTypes), std::end(kMovieTypes), type) != std::end(kMovieTypes);
}

bool isMediaWorldFileType(int32_t type)
{
    constexpr int32_t kPictureTypes[] = {27, 31, 32, 34, 36, 37, 38, 39, 41, 46};
    return isMovieFileType(type) ||
           std::find(std::begin(kPictureTypes), std::end(kPictureTypes), type) != std::end(kPictureTypes);
}

bool isWindowsMediaFile(const wchar_t* url, int32_t fileType)
{
    if (fileType >= 49 && fileType <= 67)
        return true;
    return startsWithAny(url, {L"mms://", kMediaUrnWmCached, kMediaUrnWmStreamed, kMediaUrnWm});
}

bool isStreamedMediaUrl(const wchar_t* url)
{
    return startsWithAny(url, {L"mms://", kMediaUrnWmStreamed, L"wmpcd:", L"capture:", L"stereocapture:",
                               L"videocapture:", L"audiocapture:", L"avcapture:", L"wmsource:", L"@device:",
                               L"dvd:"});
}

bool isWindowsMediaUrl(const wchar_t* url)
{
    return startsWithAny(url, {L"mms://", kMediaUrnWmCached, kMediaUrnWmStreamed, kMediaUrnWm, L"wmpcd:",
                               L"capture:", L"stereocapture:", L"videocapture:", L"audiocapture:",
                               L"wmsource:", L"@device:", L"dvd:"});
}

const wchar_t* stripMediaUrnPrefix(const wchar_t* url)
{
    for (const wchar_t* prefix : {kMediaUrnWmCached, kMediaUrnWmStreamed, kMediaUrnWm}) {
        if (startsWith(url, prefix))
            return url + std::wcslen(prefix);
    }
    return url;
}

bool isRealMediaUrl(const wchar_t* url, wchar_t mediaType)
{
    if (mediaType == L'H' || mediaType == L'I' || mediaType == L'R')
        return true;
    return startsWithAny(url, {L"rtsp://", kMediaUrnRealMedia, L"pnm://", L"sdp://"});
}
