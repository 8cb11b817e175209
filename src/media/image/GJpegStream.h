#pragma once

// The JPEG library's data source over an IStream: 4096-byte pieces, an inserted end-of-image marker when
// the stream ends or fails after its start. It holds a reference on the stream until the library
// terminates the source; a reader whose decompression ends through an error releases it itself.

#include <cstdio>

#include <jpeglib.h>

struct IStream;

void jpegStreamSource(j_decompress_ptr library, IStream* stream);
