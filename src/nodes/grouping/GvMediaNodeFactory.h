#pragma once

// Ready-made scene nodes for one media file (an image or a movie), so that a picture or a movie can stand
// where a world was expected: a texture, a textured Shape sized by the picture, a Background or a
// Background2D. The caller adds the answered node to its scene.

#include <cstdint>
#include <vector>

#include "vrml/GvNode.h"

namespace GvMediaKind {
constexpr uint32_t kImageTexture = 0;
constexpr uint32_t kMovieTexture = 1;
constexpr uint32_t kPixelTexture = 2;
constexpr uint32_t kImageTextureToo = 3;
constexpr uint32_t kShape = 4;
constexpr uint32_t kBackground = 5;
constexpr uint32_t kBackground2D = 6;
// Decoded, then nothing made.
constexpr uint32_t kDecodeOnly = 9;

// Options above the kind's 16 bits.
constexpr uint32_t kBitmap = 0x10000;
constexpr uint32_t kRectangle = 0x20000;
constexpr uint32_t kMovie = 0x40000;
constexpr uint32_t kReuseTexture = 0x80000;
constexpr uint32_t kPixelSize = 0x100000;
}  // namespace GvMediaKind

// A new node of the kind in flags' low 16 bits for the media file url (decoded from localFile, or from url
// when localFile is null, as fileType, 0 for the type of the name); null for a kind that makes nothing or
// a PixelTexture without pixels. Every texture or background made is appended to nodes. size is the quad
// of a Shape: computed from the decoded image when there is one, otherwise kept as given.
GvNodeHandle createMediaNode(const wchar_t* url, const wchar_t* localFile, int32_t fileType, uint32_t flags,
                             std::vector<GvNodeHandle>& nodes, float size[2]);
