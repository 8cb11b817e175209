#include "platform/win32/Registry.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kHeader[] = "telvora-registry 1";

struct Value {
    std::wstring name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

struct Key {
    std::wstring path;  // as first written, root name included
    std::vector<Value> values;
};

// Keys by folded path.
using KeyMap = std::map<std::wstring, Key>;

struct OpenKey {
    std::wstring path;
    REGSAM access;
};

std::wstring foldCase(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out) {
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    }
    return out;
}

const wchar_t* rootName(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return L"HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER)
        return L"HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return L"HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS)
        return L"HKEY_USERS";
    return nullptr;
}

// base + sub-key, with empty components dropped.
std::wstring joinKeyPath(const std::wstring& base, const wchar_t* subKey)
{
    std::wstring path = base;
    if (!subKey)
        return path;
    std::wstring_view rest(subKey);
    while (!rest.empty()) {
        const size_t cut = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, cut);
        if (!part.empty()) {
            path += L'\\';
            path += part;
        }
        if (cut == std::wstring_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return path;
}

bool isRootPath(const std::wstring& path) { return path.find(L'\\') == std::wstring::npos; }

bool isStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Store text: UTF-8 with '%', '"' and control characters as %XX. Units that are no scalar values
// (lone surrogates, values above U+10FFFF) are stored as U+FFFD.
void appendEscapedUtf8(std::string& out, std::string_view utf8)
{
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%' || c == '"') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
}

void appendEscapedWide(std::string& out, std::wstring_view text)
{
    std::wstring clean(text);
    for (wchar_t& c : clean) {
        const auto u = static_cast<uint32_t>(c);
        if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
            c = wchar_t(0xFFFD);
    }
    appendEscapedUtf8(out, stdWideToUtf8(clean));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape(std::string_view in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size())
            return false;
        const int hi = hexDigit(in[i + 1]);
        const int lo = hexDigit(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string serialize(const KeyMap& keys)
{
    std::string out = kHeader;
    out += '\n';
    for (const auto& [folded, key] : keys) {
        out += "key ";
        appendEscapedWide(out, key.path);
        out += '\n';
        for (const Value& value : key.values) {
            out += "value \"";
            appendEscapedWide(out, value.name);
            out += "\" ";
            out += std::to_string(value.type);
            out += ' ';
            if (isStringType(value.type) && value.data.size() % sizeof(wchar_t) == 0) {
                std::wstring units(value.data.size() / sizeof(wchar_t), L'\0');
                std::memcpy(units.data(), value.data.data(), value.data.size());
                out += '"';
                appendEscapedWide(out, units);
                out += '"';
            } else {
                out += 'x';
                for (uint8_t b : value.data) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02x", b);
                    out += hex;
                }
            }
            out += '\n';
        }
    }
    return out;
}

// Reads a quoted token at the start of rest and moves past it and one blank.
bool takeQuoted(std::string_view& rest, std::wstring& out)
{
    if (rest.empty() || rest[0] != '"')
        return false;
    const size_t end = rest.find('"', 1);
    if (end == std::string_view::npos)
        return false;
    std::string raw;
    if (!unescape(rest.substr(1, end - 1), raw))
        return false;
    out = utf8ToStdWide(raw);
    rest.remove_prefix(end + 1);
    if (!rest.empty() && rest[0] == ' ')
        rest.remove_prefix(1);
    return true;
}

bool parseValue(std::string_view rest, Value& value)
{
    if (!takeQuoted(rest, value.name))
        return false;
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos)
        return false;
    uint32_t type = 0;
    for (char c : rest.substr(0, blank)) {
        if (c < '0' || c > '9' || type > 0x0FFFFFFF)
            return false;
        type = type * 10 + uint32_t(c - '0');
    }
    value.type = type;
    rest.remove_prefix(blank + 1);
    value.data.clear();
    if (!rest.empty() && rest[0] == '"') {
        std::wstring units;
        if (!takeQuoted(rest, units))
            return false;
        value.data.resize(units.size() * sizeof(wchar_t));
        std::memcpy(value.data.data(), units.data(), value.data.size());
        return true;
    }
    if (rest.empty() || rest[0] != 'x' || rest.size() % 2 != 1)
        return false;
    for (size_t i = 1; i + 1 < rest.size(); i += 2) {
        const int hi = hexDigit(rest[i]);
        const int lo = hexDigit(rest[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        value.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Lines that do not parse are dropped: a damaged store loses those entries, not all of them.
KeyMap parse(std::string_view text)
{
    KeyMap keys;
    Key* current = nullptr;
    bool first = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first) {
            first = false;
            if (line != kHeader)
                return keys;
            continue;
        }
        if (line.starts_with("key ")) {
            std::string raw;
            current = nullptr;
            if (!unescape(line.substr(4), raw))
                continue;
            const std::wstring path = utf8ToStdWide(raw);
            if (path.empty())
                continue;
            Key& key = keys[foldCase(path)];
            if (key.path.empty())
                key.path = path;
            current = &key;
        } else if (line.starts_with("value ") && current) {
            Value value;
            if (!parseValue(line.substr(6), value))
                continue;
            const std::wstring folded = foldCase(value.name);
            bool replaced = false;
            for (Value& existing : current->values) {
                if (foldCase(existing.name) == folded) {
                    existing = value;
                    replaced = true;
                }
            }
            if (!replaced)
                current->values.push_back(std::move(value));
        }
    }
    return keys;
}

bool makeFolders(const std::string& folder)
{
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string storeFolder() { return knownFolderPath(KnownFolder::RoamingAppData) + "/telvora"; }

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim;
    }
    return stamp;
}

bool readWhole(const std::string& path, std::string& out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        out.append(buffer, size_t(n));
    }
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Holds an exclusive lock on the store's lock file, so that writers of several processes take turns.
class FileLock {
public:
    explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                break;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

class Store {
public:
    LSTATUS open(HKEY base, const wchar_t* subKey, REGSAM access, bool create, HKEY* result, uint32_t* disposition)
    {
        if (!result)
            return LSTATUS(ERROR_INVALID_PARAMETER);
        *result = nullptr;
        std::lock_guard guard(mutex_);
        std::wstring basePath;
        REGSAM baseAccess = 0;
        if (!pathOf(base, basePath, baseAccess))
            return LSTATUS(ERROR_INVALID_HANDLE);
        const std::wstring path = joinKeyPath(basePath, subKey);
        bool created = false;
        refresh();
        const bool exists = isRootPath(path) || keys_.count(foldCase(path));
        if (create && !exists) {
            if (!(baseAccess & KEY_CREATE_SUB_KEY))
                return LSTATUS(ERROR_ACCESS_DENIED);
            const LSTATUS status = mutate([&](KeyMap& keys) { return ensureKey(keys, path, created); });
            if (status != LSTATUS(ERROR_SUCCESS))
                return status;
        } else if (!exists) {
            return LSTATUS(ERROR_FILE_NOT_FOUND);
        }
        auto* handle = new OpenKey{path, access};
        handles_.insert(handle);
        *result = reinterpret_cast<HKEY>(handle);
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return LSTATUS(ERROR_SUCCESS);
    }

    LSTATUS close(HKEY key)
    {
        std::lock_guard guard(mutex_);
        if (rootName(key))
            return LSTATUS(ERROR_SUCCESS);
        auto* handle = reinterpret_cast<OpenKey*>(key);
        if (!handles_.erase(handle))
            return LSTATUS(ERROR_INVALID_HANDLE);
        delete handle;
        return LSTATUS(ERROR_SUCCESS);
    }

    LSTATUS query(HKEY key, const wchar_t* valueName, uint32_t* type, uint8_t* data, uint32_t* dataSize)
    {
        if (data && !dataSize)
            return LSTATUS(ERROR_INVALID_PARAMETER);
        std::lock_guard guard(mutex_);
        std::wstring path;
        REGSAM access = 0;
        if (!pathOf(key, path, access))
            return LSTATUS(ERROR_INVALID_HANDLE);
        if (!(access & KEY_QUERY_VALUE))
            return LSTATUS(ERROR_ACCESS_DENIED);
        refresh();
        const auto found = keys_.find(foldCase(path));
        if (found == keys_.end())
            return LSTATUS(ERROR_FILE_NOT_FOUND);
        const Value* value = findValue(found->second, valueName);
        if (!value)
            return LSTATUS(ERROR_FILE_NOT_FOUND);
        if (type)
            *type = value->type;
        const auto size = static_cast<uint32_t>(value->data.size());
        if (!dataSize)
            return LSTATUS(ERROR_SUCCESS);
        if (data) {
            if (*dataSize < size) {
                *dataSize = size;
                return LSTATUS(ERROR_MORE_DATA);
            }
            if (size)
                std::memcpy(data, value->data.data(), size);
        }
        *dataSize = size;
        return LSTATUS(ERROR_SUCCESS);
    }

    LSTATUS set(HKEY key, const wchar_t* valueName, uint32_t type, const uint8_t* data, uint32_t dataSize)
    {
        if (!data && dataSize)
            return LSTATUS(ERROR_INVALID_PARAMETER);
        std::lock_guard guard(mutex_);
        std::wstring path;
        REGSAM access = 0;
        if (!pathOf(key, path, access))
            return LSTATUS(ERROR_INVALID_HANDLE);
        if (!(access & KEY_SET_VALUE))
            return LSTATUS(ERROR_ACCESS_DENIED);
        Value value{valueName ? valueName : L"", type, std::vector<uint8_t>(data, data + dataSize)};
        return mutate([&](KeyMap& keys) {
            bool created = false;
            ensureKey(keys, path, created);
            Key& target = keys[foldCase(path)];
            if (Value* existing = findValue(target, valueName))
                *existing = value;
            else
                target.values.push_back(value);
            return LSTATUS(ERROR_SUCCESS);
        });
    }

    LSTATUS remove(HKEY key, const wchar_t* valueName)
    {
        std::lock_guard guard(mutex_);
        std::wstring path;
        REGSAM access = 0;
        if (!pathOf(key, path, access))
            return LSTATUS(ERROR_INVALID_HANDLE);
        if (!(access & KEY_SET_VALUE))
            return LSTATUS(ERROR_ACCESS_DENIED);
        return mutate([&](KeyMap& keys) {
            const auto found = keys.find(foldCase(path));
            if (found == keys.end())
                return LSTATUS(ERROR_FILE_NOT_FOUND);
            auto& values = found->second.values;
            const std::wstring folded = foldCase(valueName ? valueName : L"");
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (foldCase(it->name) == folded) {
                    values.erase(it);
                    return LSTATUS(ERROR_SUCCESS);
                }
            }
            return LSTATUS(ERROR_FILE_NOT_FOUND);
        });
    }

private:
    bool pathOf(HKEY key, std::wstring& path, REGSAM& access) const
    {
        if (const wchar_t* root = rootName(key)) {
            path = root;
            access = KEY_ALL_ACCESS;
            return true;
        }
        auto* handle = reinterpret_cast<OpenKey*>(key);
        if (!key || !handles_.count(handle))
            return false;
        path = handle->path;
        access = handle->access;
        return true;
    }

    static Value* findValue(Key& key, const wchar_t* name)
    {
        const std::wstring folded = foldCase(name ? name : L"");
        for (Value& value : key.values) {
            if (foldCase(value.name) == folded)
                return &value;
        }
        return nullptr;
    }

    static LSTATUS ensureKey(KeyMap& keys, const std::wstring& path, bool& created)
    {
        for (size_t cut = path.find(L'\\'); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1)) {
            const size_t end = path.find(L'\\', cut + 1);
            const std::wstring prefix = path.substr(0, end);
            Key& key = keys[foldCase(prefix)];
            if (key.path.empty()) {
                key.path = prefix;
                created = true;
            }
        }
        return LSTATUS(ERROR_SUCCESS);
    }

    // Re-reads the file when it changed since the last look (another process may have written it).
    void refresh()
    {
        const std::string path = storeFolder() + "/registry.txt";
        const FileStamp stamp = stampOf(path);
        if (path == loadedPath_ && stamp == loadedStamp_)
            return;
        std::string text;
        keys_ = stamp.exists && readWhole(path, text) ? parse(text) : KeyMap();
        loadedPath_ = path;
        loadedStamp_ = stamp;
    }

    template <class Change>
    LSTATUS mutate(Change change)
    {
        const std::string folder = storeFolder();
        if (!makeFolders(folder))
            return LSTATUS(win32ErrorFromErrno(errno));
        FileLock lock(folder + "/registry.lock");
        if (lock.error())
            return LSTATUS(win32ErrorFromErrno(lock.error()));
        loadedPath_.clear();
        refresh();
        KeyMap next = keys_;
        const LSTATUS status = change(next);
        if (status != LSTATUS(ERROR_SUCCESS))
            return status;
        const std::string text = serialize(next);
        const std::string path = folder + "/registry.txt";
        std::string temp = path + ".XXXXXX";
        const int fd = mkstemp(temp.data());
        if (fd < 0)
            return LSTATUS(win32ErrorFromErrno(errno));
        const bool written = writeAll(fd, text) && fsync(fd) == 0;
        const int writeError = errno;
        ::close(fd);
        if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
            const int err = written ? errno : writeError;
            unlink(temp.c_str());
            return LSTATUS(win32ErrorFromErrno(err ? err : EIO));
        }
        keys_ = std::move(next);
        loadedPath_ = path;
        loadedStamp_ = stampOf(path);
        return LSTATUS(ERROR_SUCCESS);
    }

    std::mutex mutex_;
    std::set<OpenKey*> handles_;
    KeyMap keys_;
    std::string loadedPath_;
    FileStamp loadedStamp_;
};

Store& store()
{
    // Never destroyed: keys may be closed from static destructors of other files.
    static Store* instance = new Store;
    return *instance;
}

}

LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, uint32_t, REGSAM access, HKEY* result)
{
    return store().open(key, subKey, access, false, result, nullptr);
}

LSTATUS RegOpenKeyW(HKEY key, const wchar_t* subKey, HKEY* result)
{
    return store().open(key, subKey, KEY_ALL_ACCESS, false, result, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, uint32_t, wchar_t*, uint32_t, REGSAM access, const void*,
                        HKEY* result, uint32_t* disposition)
{
    return store().open(key, subKey, access, true, result, disposition);
}

LSTATUS RegCloseKey(HKEY key)
{
    return store().close(key);
}

LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, uint32_t*, uint32_t* type, uint8_t* data,
                         uint32_t* dataSize)
{
    return store().query(key, valueName, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, const wchar_t* valueName, uint32_t, uint32_t type, const uint8_t* data,
                       uint32_t dataSize)
{
    return store().set(key, valueName, type, data, dataSize);
}

LSTATUS RegDeleteValueW(HKEY key, const wchar_t* valueName)
{
    return store().remove(key, valueName);
}

std::string registryStorePath()
{
    return storeFolder() + "/registry.txt";
}
