#pragma once

// File-type codes: one signed 32-bit code per file decides which reader or media path handles it. The
// code comes from the name's extension, from a MIME type, or from the first bytes of the content.
// 0 means unknown; every lookup answers 0 (or false) for what it does not know, null input included.

#include <cstdint>

constexpr int32_t kFileTypeUnknown = 0;
constexpr int32_t kFileTypeQxMedia = 9;
constexpr int32_t kFileTypeVrml = 10;          // VRML97 classic encoding
constexpr int32_t kFileTypeQxVrml = 11;        // the system's own VRML dialect
constexpr int32_t kFileTypeMpeg4Scene = 12;
constexpr int32_t kFileTypeX3dClassic = 13;    // X3D classic encoding
constexpr int32_t kFileTypeX3dXml = 14;
constexpr int32_t kFileTypeX3dXmlGzip = 15;
constexpr int32_t kFileTypeX3dBinary = 16;
constexpr int32_t kFileTypeX3dom = 17;
constexpr int32_t kFileTypeCollada = 18;
constexpr int32_t kFileTypeJt = 19;
constexpr int32_t kFileTypePlmXml = 20;
constexpr int32_t kFileTypeKml = 21;
constexpr int32_t kFileTypeCityGml = 22;
constexpr int32_t kFileTypeJson = 24;
constexpr int32_t kFileTypeBmp = 27;
constexpr int32_t kFileTypeJpeg = 32;
constexpr int32_t kFileTypeJpeg2000 = 34;
constexpr int32_t kFileTypeGif = 37;
constexpr int32_t kFileTypePng = 41;
constexpr int32_t kFileTypeDds = 42;
constexpr int32_t kFileTypePvr = 47;
constexpr int32_t kFileTypeMpegVideo = 51;
constexpr int32_t kFileTypeMediaFramework = 62;  // played by the platform's media framework
constexpr int32_t kFileTypeAsx = 67;
constexpr int32_t kFileTypeM3u = 72;
constexpr int32_t kFileTypePls = 73;
constexpr int32_t kFileTypeRealMedia = 82;
constexpr int32_t kFileTypeScript = 83;
constexpr int32_t kFileTypeUrlFile = 84;
constexpr int32_t kFileTypeShellLink = 85;
constexpr int32_t kFileTypeGzip = 87;
constexpr int32_t kFileTypeHtml = 89;          // HTML and other text
constexpr int32_t kFileTypeXml = 90;
constexpr int32_t kFileTypeGlsl = 101;
constexpr int32_t kFileTypeEffect = 102;
constexpr int32_t kFileTypeZip = 108;
constexpr int32_t kFileTypeKmz = 109;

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

// By MIME type (exact, case-sensitive; a few prefix rules such as "text/").
int32_t fileTypeFromMime(const wchar_t* mime);
int32_t fileTypeFromMime(const char* mime);

// By content: the first signature that the sample holds whole. The stream openers sniff 8 bytes, the
// file object 40.
int32_t sniffFileType(const void* bytes, int32_t count);

// By the root element of an XML document (its first up to 512 bytes, zero-terminated): 18 COLLADA,
// 22 CityGML, 14 X3D, 67 ASX, else 90.
int32_t sniffXmlDialect(const char* text);

bool isWindowsMediaFile(const wchar_t* url, int32_t fileType);
bool isStreamedMediaUrl(const wchar_t* url);
bool isWindowsMediaUrl(const wchar_t* url);
// The text behind a cached, streamed or plain Windows Media URN prefix, else url itself.
const wchar_t* stripMediaUrnPrefix(const wchar_t* url);
// True for the media-type letters 'H', 'I' and 'R' and for RealMedia URLs.
bool isRealMediaUrl(const wchar_t* url, wchar_t mediaType);
