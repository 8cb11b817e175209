#pragma once

// File-type codes: one signed 32-bit code per file decides which reader or media path handles it. The
// code comes from the name's extension, from a MIME type, or from the first bytes of the content.
// 0 means unknown; every lookup answers 0 (or false) for what it does not know, null input included.

#include <cstdint>

#include "base/GString.h"

enum class GFileType : int32_t {
    Unknown = 0,
    Obj = 5,
    Stl = 6,
    QxMedia = 9,
    Vrml = 10,  // VRML97 classic encoding
    QxVrml = 11,  // the system's own VRML dialect
    Mpeg4Scene = 12,
    X3dClassic = 13,  // X3D classic encoding
    X3dXml = 14,
    X3dXmlGzip = 15,
    X3dBinary = 16,
    X3dom = 17,
    Collada = 18,
    Jt = 19,
    PlmXml = 20,
    Kml = 21,
    CityGml = 22,
    Qwc = 23,
    Json = 24,
    Bmp = 27,
    Icon = 28,
    Cursor = 29,
    AnimatedCursor = 30,
    Sgi = 31,
    Jpeg = 32,
    JpegStereo = 33,
    Jpeg2000 = 34,
    Jpeg2000CodeStream = 35,
    J2k = 36,
    Gif = 37,
    Tga = 38,
    Ppm = 39,
    Png = 41,
    Dds = 42,
    Tiff = 46,
    Pvr = 47,
    MpegVideo = 51,
    MediaFramework = 62,  // played by the platform's media framework
    Asx = 67,
    M3u = 72,
    Pls = 73,
    RealMedia = 82,
    Script = 83,
    UrlFile = 84,
    ShellLink = 85,
    Gzip = 87,
    Html = 89,  // HTML and other text
    Xml = 90,
    Glsl = 101,
    Effect = 102,
    Zip = 108,
    Kmz = 109,
    RipCpixml = 118,
};

// The code a file type has where codes are stored and compared as numbers.
constexpr int32_t fileTypeCode(GFileType type)
{
    return static_cast<int32_t>(type);
}

// Media URN prefixes: cached, streamed and plain Windows Media content, and RealMedia.
extern const wchar_t kMediaUrnWmCached[];
extern const wchar_t kMediaUrnWmStreamed[];
extern const wchar_t kMediaUrnWm[];
extern const wchar_t kMediaUrnRealMedia[];

// The last '.' of name, provided no '_', '/' or '\' follows it; null otherwise. The '_' rule keeps a
// cached name whose query was rewritten ('?' to '_') from lending the name an extension.
const wchar_t* findExtension(const wchar_t* name);

// By extension (lower-cased): the built-in table, else the MIME type registered for it, else 62 when
// the platform's media framework plays it, else 0.
int32_t fileTypeFromName(const wchar_t* name);
// The same lookup for a bare extension, with or without its dot.
int32_t fileTypeFromExtension(const wchar_t* extension);

// The movie files the movie layer plays: MPEG, AVI, QuickTime, MPEG-4, Matroska (WebM), Windows Media, ...
bool isMovieFileType(int32_t type);
// The pictures and movies a world may be: shown on a textured quad.
bool isMediaWorldFileType(int32_t type);

// By MIME type (exact, case-sensitive; a few prefix rules such as "text/").
int32_t fileTypeFromMime(const wchar_t* mime);
int32_t fileTypeFromMime(const char* mime);

// By content: the first signature that the sample holds whole. The stream openers sniff 8 bytes, the
// file object 40.
int32_t sniffFileType(const void* bytes, int32_t count);

// By the root element of an XML document (its first up to 512 bytes, zero-terminated): 18 COLLADA,
// 22 CityGML, 14 X3D, 67 ASX, else 90.
int32_t sniffXmlDialect(const char* text);

// How many bytes of a world's content worldFileType looks at.
constexpr int32_t kWorldSniffBytes = 512;

// The type of a world handed over whole, as the service and the tools settle it. A MIME type decides
// unless it is weak: none, "text/plain", "application/octet-stream", gzip or one no reader takes. Then
// the name (a URL or a path; query and fragment ignored) decides; a weak MIME type that still names a
// type comes next; only then the content's first bytes, plain XML narrowed to its dialect. Gzip and
// nothing known read as VRML 97: the readers unpack gzip themselves.
int32_t worldFileType(const wchar_t* name, const wchar_t* contentType, const void* head, int32_t count);
// The same with the first kWorldSniffBytes bytes of the file at path (none when it may not be opened;
// sessionFolder as for mayOpenLocalPath).
int32_t worldFileTypeOfFile(const wchar_t* name, const wchar_t* contentType, const wchar_t* path,
                            const GString& sessionFolder = GString());

bool isWindowsMediaFile(const wchar_t* url, int32_t fileType);
bool isStreamedMediaUrl(const wchar_t* url);
bool isWindowsMediaUrl(const wchar_t* url);
// The text behind a cached, streamed or plain Windows Media URN prefix, else url itself.
const wchar_t* stripMediaUrnPrefix(const wchar_t* url);
// True for the media-type letters 'H', 'I' and 'R' and for RealMedia URLs.
bool isRealMediaUrl(const wchar_t* url, wchar_t mediaType);
