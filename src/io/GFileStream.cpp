#include "io/GFileStream.h"

#include "platform/win32/CodePage.h"

#include <cstring>

GFileStream::GFileStream(const wchar_t* name, HRESULT* result, IUnknown* observer) : name_(name)
{
    HRESULT hr = S_OK;
    if (!name || !*name)
        hr = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    else if (!file_.openRead(stdWideToUtf8(name)))
        hr = hresultFromErrno(file_.error());
    else
        fileSize_ = file_.size() < 0 ? 0 : file_.size();
    setProgressSink(observer);
    if (result)
        *result = hr;
}

GFileStream::~GFileStream()
{
    if (observer_)
        observer_->Release();
}

HRESULT GFileStream::QueryInterface(REFIID iid, void** object)
{
    return queryStreamInterface(iid, object);
}

HRESULT GFileStream::Read(void* dst, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (!file_.isOpen())
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    const int64_t got = file_.read(dst, count);
    if (got < 0)
        return hresultFromErrno(file_.error());
    bytesRead_ += uint32_t(got);
    if (read)
        *read = uint32_t(got);
    return S_OK;
}

HRESULT GFileStream::Write(const void* src, uint32_t count, uint32_t* written)
{
    // The file is opened read-only, so this only succeeds for an empty write.
    const size_t put = count ? file_.write(src, count) : 0;
    if (written)
        *written = uint32_t(put);
    return put == count ? S_OK : E_FAIL;
}

HRESULT GFileStream::Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition)
{
    if (origin > STREAM_SEEK_END)
        return E_INVALIDARG;
    const int64_t pos = file_.seek(move.QuadPart, PosixFile::Whence(origin));
    if (pos < 0) {
        if (newPosition)
            newPosition->QuadPart = ~uint64_t(0);
        return E_FAIL;
    }
    if (newPosition)
        newPosition->QuadPart = uint64_t(pos);
    return S_OK;
}

HRESULT GFileStream::Stat(STATSTG* stat, uint32_t)
{
    if (!stat)
        return E_POINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    const int64_t size = file_.size();
    stat->cbSize.QuadPart = size < 0 ? 0 : uint64_t(size);
    return S_OK;
}

HRESULT GFileStream::setProgressSink(IUnknown* observer)
{
    if (observer)
        observer->AddRef();
    if (observer_)
        observer_->Release();
    observer_ = observer;
    return S_OK;
}
