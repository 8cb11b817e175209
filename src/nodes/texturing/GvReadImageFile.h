#pragma once

// Reads an image file into a node's SFImage value: the file object resolves path against base and loads
// it synchronously (its allowed-folder policy decides what may be opened); the local copy is decoded with
// grey, alpha, RGB and grey-with-alpha kept. Status and error messages go to the reporter of the node's
// browser. The load's own result when loading fails, -1 without a local copy or for an unknown type, else
// the decoder's result.

#include <cstdint>

class GvNode;
class GvSFImage;

// The local file decoded into image (grey, grey and alpha, RGB or RGBA kept); type 0 takes the type from
// the name; cap, when not 0, bounds the decoded bytes (the device's largest texture). The decoder's result,
// -8 for an unknown type, below 0 when image was left as it was.
int32_t decodeImageIntoField(int32_t type, const wchar_t* localPath, GvSFImage& image, uint64_t cap = 0);
// An image past cap is reported with its size and the cap.
int32_t readImageFile(int32_t type, const wchar_t* path, const wchar_t* base, GvNode* node, GvSFImage& image,
                      uint64_t cap = 0);
