#pragma once

// The load sequence of a file: brings a file from "URL set" to "content available here", or hands the
// request on to the page's request hook or the background loader. It reads URL files, serves data: and
// file: URLs, finds copies in the download cache, makes decompressed or extracted copies and decides the
// file type. GFile::load and GFile::completeLoad run these functions.
//
// Documents the engine cannot show are never handed to an outside program: such hand-offs answer -1.

#include <cstdint>

class GFile;

// GFile::load: a result code (0 or more done, -1 failed, -99992 empty name, -99994 scheme not served,
// -100000 content arrives later through deliver).
int32_t loadFile(GFile& file);
// GFile::completeLoad: finishes a load whose content arrived later.
int32_t completeFileLoad(GFile& file, int32_t result);

// Asking a running web browser to show name is not available on this platform: -1.
int32_t openUrlInWebBrowser(const wchar_t* name);
// The text for a failed shell hand-off code; empty for codes without one.
const wchar_t* shellExecuteErrorText(int32_t code);

// Passes the load sequence may restart (file: URLs, URL files) before a load gives up.
constexpr int32_t kMaxLoadPasses = 8;
