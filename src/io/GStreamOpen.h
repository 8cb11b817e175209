#pragma once
// The stream openers: they read the first bytes, sniff the file type and build either a plain buffered
// stream or a decompressing chain in front of the content.

#include "platform/com/IStream.h"

#include <cstdint>

class GBufferedInputStream;

// Bits of the openers' flags.
constexpr uint32_t kStreamFlagLocalFile = 0x2;
constexpr uint32_t kStreamFlagGzip = 0x8;

// Both openers release what *holder held, store the finished stream there with a reference of its own
// and set *flags from 0. type receives the sniffed file-type code (of the decompressed bytes for gzip).

// Opens a local file. A failed open is returned and leaves the holder empty.
HRESULT openLocalStream(const wchar_t* path, GBufferedInputStream** holder, uint32_t* flags, int32_t* type);

// Opens a stream over source (a data: URL stream, an HTTP stream). A type of 0 on entry is sniffed; XML
// (90) is looked at more closely to tell its dialect, which needs a seekable source.
HRESULT openSourceStream(IStream* source, GBufferedInputStream** holder, uint32_t* flags, int32_t* type);
