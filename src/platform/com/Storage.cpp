/*
 * Reads and writes compound storage files through libgsf, which is loaded at run time.
 * StgOpenStorage gives a read-only storage whose streams are copied into memory when opened.
 * StgCreateDocfile gives a write-only one that collects memory streams and writes them to disk
 * only on Commit. Both check that the library loaded before they build a storage, and the storage
 * methods rely on that check when they dereference gsfApi(). StgIsStorageFile needs no library, as
 * it only compares the first bytes.
 */
#include "platform/com/Storage.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/com/MemoryStream.h"
#include "platform/posix/LibrarySymbol.h"
#include "platform/posix/PosixFile.h"
#include "platform/win32/CodePage.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// libgsf's entry points (with GLib's that it brings), bound when a storage file is first opened: the
// programs do not link it, so a process that opens none maps neither library.
struct GsfApi {
    // decltype takes each type from the library's headers without evaluating the name, so calls
    // are type-checked but no link dependency arises.
    decltype(&::gsf_init) gsf_init = nullptr;
    decltype(&::g_object_unref) g_object_unref = nullptr;
    decltype(&::g_error_free) g_error_free = nullptr;
    decltype(&::gsf_input_stdio_new) gsf_input_stdio_new = nullptr;
    decltype(&::gsf_infile_msole_new) gsf_infile_msole_new = nullptr;
    decltype(&::gsf_infile_child_by_name) gsf_infile_child_by_name = nullptr;
    decltype(&::gsf_input_size) gsf_input_size = nullptr;
    decltype(&::gsf_input_read) gsf_input_read = nullptr;
    decltype(&::gsf_output_stdio_new) gsf_output_stdio_new = nullptr;
    decltype(&::gsf_outfile_msole_new) gsf_outfile_msole_new = nullptr;
    decltype(&::gsf_outfile_new_child) gsf_outfile_new_child = nullptr;
    decltype(&::gsf_output_write) gsf_output_write = nullptr;
    decltype(&::gsf_output_close) gsf_output_close = nullptr;
};

// Opens the library, binds its entry points and initialises it; null when any is missing. It stays loaded.
const GsfApi* loadGsf()
{
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's names out of later symbol lookups.
    void* library = dlopen(TELVORA_GSF_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr)
        return nullptr;
    // Static, because the returned pointer is used for the rest of the process.
    static GsfApi api;
// Uses one name both as the symbol text and as the member, so the two cannot drift apart.
#define TELVORA_BIND(name) bindLibrarySymbol(library, #name, api.name)
    const bool bound = TELVORA_BIND(gsf_init) && TELVORA_BIND(g_object_unref) && TELVORA_BIND(g_error_free) &&
                       TELVORA_BIND(gsf_input_stdio_new) && TELVORA_BIND(gsf_infile_msole_new) &&
                       TELVORA_BIND(gsf_infile_child_by_name) && TELVORA_BIND(gsf_input_size) &&
                       TELVORA_BIND(gsf_input_read) && TELVORA_BIND(gsf_output_stdio_new) &&
                       TELVORA_BIND(gsf_outfile_msole_new) && TELVORA_BIND(gsf_outfile_new_child) &&
                       TELVORA_BIND(gsf_output_write) && TELVORA_BIND(gsf_output_close);
#undef TELVORA_BIND
    if (!bound)
        return nullptr;
    api.gsf_init();
    return &api;
}

const GsfApi* gsfApi()
{
    // Loaded once, on first use. A failure is remembered too: later calls return null without
    // trying again.
    static const GsfApi* const kApi = loadGsf();
    return kApi;
}

// The library's objects as the classes they are (its cast macros would call into it to check).
template <class To>
To* as(gpointer object)
{
    return static_cast<To*>(object);
}

// Drops one GObject reference.
struct GObjectRef {
    // Takes over the caller's reference without adding one. Copying is deleted because two owners
    // would drop the same reference twice.
    explicit GObjectRef(gpointer object = nullptr) : object(object) {}
    ~GObjectRef()
    {
        if (object != nullptr)
            gsfApi()->g_object_unref(object);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    gpointer object;
};

class StorageBase : public IStorage {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IStorage*>(this), iid, IID_IStorage, object);
    }
};

class ReadStorage final : public StorageBase {
public:
    // Takes over the reference to file, so the caller must not drop it once construction has
    // succeeded.
    explicit ReadStorage(GsfInfile* file) : file_(file) {}
    COM_REFERENCE_COUNT();

    HRESULT OpenStream(const wchar_t* name, void*, uint32_t, uint32_t, IStream** stream) override
    {
        if (name == nullptr || stream == nullptr)
            return E_POINTER;
        *stream = nullptr;
        const GsfApi& gsf = *gsfApi();
        GObjectRef child(gsf.gsf_infile_child_by_name(as<GsfInfile>(file_.object), stdWideToUtf8(name).c_str()));
        if (child.object == nullptr)
            return STG_E_FILENOTFOUND;
        GsfInput* input = as<GsfInput>(child.object);
        const gsf_off_t size = gsf.gsf_input_size(input);
        // The size comes from the file, so it is checked before memory is allocated for it.
        if (size < 0 || size > static_cast<gsf_off_t>(kStorageStreamLimit))
            return STG_E_MEDIUMFULL;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // An empty stream skips the read and ends as an empty memory stream.
        if (size != 0 && gsf.gsf_input_read(input, static_cast<size_t>(size), bytes.data()) == nullptr)
            return STG_E_INVALIDHEADER;
        // The result is an independent copy: it outlives this storage, and writes to it do not
        // reach the file.
        return createMemoryStream(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    HRESULT CreateStream(const wchar_t*, uint32_t, uint32_t, uint32_t, IStream**) override
    {
        return STG_E_ACCESSDENIED;
    }
    HRESULT Commit(uint32_t) override { return S_OK; }

private:
    ~ReadStorage() = default;
    GObjectRef file_;
};

class WriteStorage final : public StorageBase {
public:
    explicit WriteStorage(std::string path) : path_(std::move(path)) {}
    COM_REFERENCE_COUNT();

    HRESULT OpenStream(const wchar_t*, void*, uint32_t, uint32_t, IStream**) override { return STG_E_ACCESSDENIED; }
    HRESULT CreateStream(const wchar_t* name, uint32_t, uint32_t, uint32_t, IStream** stream) override
    {
        if (name == nullptr || stream == nullptr)
            return E_POINTER;
        *stream = nullptr;
        const HRESULT hr = createMemoryStream(stream);
        if (FAILED(hr))
            return hr;
        Child child{stdWideToUtf8(name), {}};
        // The caller and the storage share one stream object. Whatever the caller writes up to
        // Commit, even long after this call, ends up in the file.
        child.stream.assign(*stream);
        children_.push_back(std::move(child));
        return S_OK;
    }
    // Writes the complete file anew from all the collected streams. A storage released without
    // Commit leaves nothing on disk.
    HRESULT Commit(uint32_t) override
    {
        const GsfApi& gsf = *gsfApi();
        GError* error = nullptr;
        GObjectRef sink(gsf.gsf_output_stdio_new(path_.c_str(), &error));
        if (error != nullptr)
            gsf.g_error_free(error);
        if (sink.object == nullptr)
            return STG_E_ACCESSDENIED;
        // Declared after sink, so it is destroyed first, while the output it writes to is still
        // held.
        GObjectRef file(gsf.gsf_outfile_msole_new(as<GsfOutput>(sink.object)));
        bool written = file.object != nullptr;
        for (const Child& child : children_) {
            if (!written)
                break;
            std::vector<uint8_t> bytes;
            LARGE_INTEGER start{};
            // The caller's writes left the position at their end, so reading from there would miss
            // them. As the stream object is shared, a complete read leaves the caller's position
            // at the end too.
            child.stream.get()->Seek(start, STREAM_SEEK_SET, nullptr);
            written = SUCCEEDED(readRestOfStream(child.stream.get(), bytes, kStorageStreamLimit));
            // FALSE asks for a stream rather than a directory. The reference is dropped at the end
            // of each pass, after the child was closed.
            GObjectRef output(gsf.gsf_outfile_new_child(as<GsfOutfile>(file.object), child.name.c_str(), FALSE));
            written = written && output.object != nullptr &&
                      gsf.gsf_output_write(as<GsfOutput>(output.object), bytes.size(), bytes.data()) &&
                      gsf.gsf_output_close(as<GsfOutput>(output.object));
        }
        // The close stands before written in the condition, so the container is closed even when a
        // child failed, and the earlier failure still decides the result.
        written = file.object != nullptr && gsf.gsf_output_close(as<GsfOutput>(file.object)) && written;
        return written ? S_OK : STG_E_MEDIUMFULL;
    }

private:
    ~WriteStorage() = default;
    struct Child {
        std::string name;
        ComRef<IStream> stream;
    };
    std::string path_;
    std::vector<Child> children_;
};

}  // namespace

HRESULT StgIsStorageFile(const wchar_t* path)
{
    if (path == nullptr)
        return E_POINTER;
    FILE* file = openRegularFileForReading(stdWideToUtf8(path).c_str());
    if (file == nullptr)
        return STG_E_FILENOTFOUND;
    uint8_t head[sizeof kSignature] = {};
    const size_t read = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // S_FALSE also counts as success, so callers must compare with S_OK rather than use SUCCEEDED.
    // A file shorter than the signature gives S_FALSE.
    return read == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

HRESULT StgOpenStorage(const wchar_t* path, IStorage*, uint32_t mode, void*, uint32_t, IStorage** storage)
{
    if (path == nullptr || storage == nullptr)
        return E_POINTER;
    *storage = nullptr;
    // Refused before the library is loaded, since the storage returned here cannot write.
    if ((mode & (STGM_WRITE | STGM_READWRITE)) != 0)
        return STG_E_ACCESSDENIED;
    const GsfApi* gsf = gsfApi();
    if (gsf == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    GError* error = nullptr;
    GObjectRef input(gsf->gsf_input_stdio_new(stdWideToUtf8(path).c_str(), &error));
    if (error != nullptr)
        gsf->g_error_free(error);
    if (input.object == nullptr)
        return STG_E_FILENOTFOUND;
    // GLib expects the error pointer to be null on entry, so it is reset before its second use.
    error = nullptr;
    GsfInfile* file = gsf->gsf_infile_msole_new(as<GsfInput>(input.object), &error);
    if (error != nullptr)
        gsf->g_error_free(error);
    if (file == nullptr)
        return STG_E_INVALIDHEADER;
    *storage = new (std::nothrow) ReadStorage(file);
    if (*storage == nullptr) {
        // No storage took over the reference, so it is dropped here. On success it belongs to
        // ReadStorage, which is why file is a plain pointer rather than a GObjectRef.
        gsf->g_object_unref(file);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT StgCreateDocfile(const wchar_t* path, uint32_t, uint32_t, IStorage** storage)
{
    if (path == nullptr || storage == nullptr)
        return E_POINTER;
    // Checked now because Commit uses the library without testing for it. The path itself is not
    // touched before Commit, so an unwritable one is reported only there.
    if (gsfApi() == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    *storage = new (std::nothrow) WriteStorage(stdWideToUtf8(path));
    return *storage != nullptr ? S_OK : E_OUTOFMEMORY;
}
