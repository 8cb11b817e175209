#pragma once
// A read-only stream over a local file.

#include "base/GString.h"
#include "io/GStream.h"
#include "platform/posix/PosixFile.h"

#include <cstdint>

class GFileStream : public GStream {
public:
    // Opens name (wide path, UTF-8 on disk) for reading. result receives 0 or the system error as an
    // HRESULT; the object exists either way, and a stream whose open failed fails every operation.
    GFileStream(const wchar_t* name, HRESULT* result, IUnknown* observer = nullptr);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* src, uint32_t count, uint32_t* written) override;
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override;
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;

    // Keeps a counted reference to a progress observer (nothing in the engine calls it yet).
    virtual HRESULT setProgressSink(IUnknown* observer);

    bool isOpen() const { return file_.isOpen(); }
    uint32_t bytesRead() const { return bytesRead_; }
    int64_t fileSize() const { return fileSize_; }
    const GString& name() const { return name_; }

protected:
    ~GFileStream() override;

private:
    PosixFile file_;
    uint32_t bytesRead_ = 0;
    int64_t fileSize_ = 0;
    GString name_;
    IUnknown* observer_ = nullptr;
};
