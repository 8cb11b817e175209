#pragma once
// Writing the content of compressed files and archives to disk, for local copies of worlds.

class GReporter;

// Decompresses the gzip file source into target. 0 on success; -1 when source cannot be opened or a read,
// write or close fails; -3 when target cannot be created. target is replaced only on success: a failure
// never leaves a partial file there. Errors go to reporter (none: no message).
int gunzipFile(const wchar_t* source, const wchar_t* target, GReporter* reporter);

// Extracts every entry of a zip archive below folder (created when missing). Entries whose names are
// absolute or climb out with ".." are skipped; nothing is written outside folder. An entry whose file
// already exists with the entry's time as its creation time is not extracted again. 0 once the archive
// was walked (also when an entry failed), -1 when it cannot be opened, -2 when folder cannot be made.
int unzipToFolder(const wchar_t* archive, const wchar_t* folder, GReporter* reporter);

// A test's window on unpacking: called with the source's path before each gunzipFile and unzipToFolder,
// on the unpacking thread. Null removes it.
using GUnpackHook = void (*)(void* context, const wchar_t* source);
void setUnpackHook(GUnpackHook hook, void* context);
