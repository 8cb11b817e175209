#include "platform/win32/Registry.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root_.empty());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? old : "", old != nullptr});
        }
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    }

    void TearDown() override
    {
        for (const Saved& s : saved_) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

    static HKEY create(HKEY root, const wchar_t* key, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY handle = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, access, nullptr, &handle, nullptr),
                  LSTATUS(ERROR_SUCCESS));
        return handle;
    }

    static LSTATUS setString(HKEY key, const wchar_t* name, const std::wstring& text)
    {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                              uint32_t((text.size() + 1) * sizeof(wchar_t)));
    }

    static std::wstring getString(HKEY key, const wchar_t* name)
    {
        wchar_t buffer[256] = {};
        uint32_t size = sizeof buffer;
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<uint8_t*>(buffer), &size) !=
            LSTATUS(ERROR_SUCCESS))
            return L"<absent>";
        return std::wstring(buffer, size / sizeof(wchar_t)).c_str();
    }

    // Replaces the store file by a copy of itself (a new file, as another process's write leaves it).
    static void touchStoreFromOutside(const std::string& text)
    {
        const std::string path = registryStorePath();
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path + ".outside", std::ios::binary) << text;
        fs::rename(path + ".outside", path);
    }

    static std::string storeText()
    {
        std::ifstream in(registryStorePath(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    testsupport::TempFolder folder_{"telvora-registry"};
    const std::string root_{folder_.path()};

private:
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> saved_;
};

}

TEST_F(Registry, KeysNeverWrittenAreAbsent)
{
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".wrl", 0, KEY_READ, &key), LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(fs::exists(registryStorePath()));

    // The roots themselves always open.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(getString(key, L"x"), L"<absent>");
    EXPECT_EQ(RegCloseKey(key), LSTATUS(ERROR_SUCCESS));
}

TEST_F(Registry, CreatesKeysWithTheirParentsAndReadsValuesBack)
{
    uint32_t disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quellwerk\\App", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(setString(key, L"Name", L"value"), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(setString(key, nullptr, L"default"), LSTATUS(ERROR_SUCCESS));
    const uint32_t number = 0x01020304;
    EXPECT_EQ(RegSetValueExW(key, L"n", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&number), 4),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(setString(key, L"NAME", L"replaced"), LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);

    HKEY again = create(HKEY_CURRENT_USER, L"software\\quellwerk\\APP");
    HKEY parent = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quellwerk", 0, KEY_READ, &parent),
              LSTATUS(ERROR_SUCCESS));
    RegCloseKey(parent);

    EXPECT_EQ(getString(again, L"name"), L"replaced");
    EXPECT_EQ(getString(again, L""), L"default");
    uint32_t type = 0, value = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(again, L"n", nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, number);

    // Size queries and short buffers.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(again, L"Name", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(size, 9 * sizeof(wchar_t));
    wchar_t small[2];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(again, L"Name", nullptr, nullptr, reinterpret_cast<uint8_t*>(small), &size),
              LSTATUS(ERROR_MORE_DATA));
    EXPECT_EQ(size, 9 * sizeof(wchar_t));
    EXPECT_EQ(RegQueryValueExW(again, L"gone", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(RegDeleteValueW(again, L"Name"), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(getString(again, L"Name"), L"<absent>");
    RegCloseKey(again);
}

TEST_F(Registry, HandlesAndAccessRights)
{
    HKEY writable = create(HKEY_LOCAL_MACHINE, L"Software\\T");
    RegCloseKey(writable);
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\T", 0, KEY_READ, &readOnly), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(setString(readOnly, L"x", L"y"), LSTATUS(ERROR_ACCESS_DENIED));
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(readOnly, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              LSTATUS(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegCloseKey(readOnly), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(readOnly), LSTATUS(ERROR_INVALID_HANDLE));
    EXPECT_EQ(setString(readOnly, L"x", L"y"), LSTATUS(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExW(nullptr, L"x", 0, KEY_READ, &child), LSTATUS(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"x", 0, KEY_READ, nullptr), LSTATUS(ERROR_INVALID_PARAMETER));
}

TEST_F(Registry, ValuesSurviveTheFileWithAwkwardCharacters)
{
    const std::wstring awkward = L"a \"quoted\" 100% \\path\\\n\t\x00E9\x20AC\x1F600 end";
    const wchar_t multi[] = L"one\0two\0";
    const uint8_t binary[] = {0x00, 0xFF, 0x25, 0x22, 0x0A};
    HKEY key = create(HKEY_CURRENT_USER, L"Software\\Odd Name %1\\\"x\"");
    EXPECT_EQ(setString(key, L"weird \"name\" %", awkward), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(RegSetValueExW(key, L"multi", 0, REG_MULTI_SZ, reinterpret_cast<const uint8_t*>(multi), sizeof multi),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(RegSetValueExW(key, L"bin", 0, REG_BINARY, binary, sizeof binary), LSTATUS(ERROR_SUCCESS));
    // A string value whose size is no whole number of units is kept as bytes.
    EXPECT_EQ(RegSetValueExW(key, L"odd", 0, REG_SZ, binary, 3), LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);

    const std::string text = storeText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\t'), std::string::npos);
    touchStoreFromOutside(text);

    key = create(HKEY_CURRENT_USER, L"Software\\Odd Name %1\\\"x\"");
    EXPECT_EQ(getString(key, L"weird \"name\" %"), awkward);

    wchar_t units[16] = {};
    uint32_t size = sizeof units, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"multi", nullptr, &type, reinterpret_cast<uint8_t*>(units), &size),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_MULTI_SZ);
    ASSERT_EQ(size, sizeof multi);
    EXPECT_EQ(std::memcmp(units, multi, sizeof multi), 0);

    uint8_t bytes[8] = {};
    size = sizeof bytes;
    ASSERT_EQ(RegQueryValueExW(key, L"bin", nullptr, &type, bytes, &size), LSTATUS(ERROR_SUCCESS));
    ASSERT_EQ(size, sizeof binary);
    EXPECT_EQ(std::memcmp(bytes, binary, sizeof binary), 0);

    size = sizeof bytes;
    ASSERT_EQ(RegQueryValueExW(key, L"odd", nullptr, &type, bytes, &size), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 3u);
    RegCloseKey(key);
}

TEST_F(Registry, ReadsWhatAnotherWriterLeftAndSkipsDamagedLines)
{
    HKEY key = create(HKEY_CURRENT_USER, L"Software\\A");
    EXPECT_EQ(setString(key, L"v", L"mine"), LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);

    touchStoreFromOutside("telvora-registry 1\n"
                          "key HKEY_CURRENT_USER\\Software\\A\n"
                          "value \"v\" 1 \"theirs%00\"\n"
                          "value \"broken 1 \"x\"\n"
                          "value \"bad hex\" 3 x0g\n"
                          "garbage line\n"
                          "value \"after\" 1 \"ok%00\"\n"
                          "key HKEY_CLASSES_ROOT\\.qq\n"
                          "value \"Content Type\" 1 \"audio/x-wav%00\"\n");

    key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\A", 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(getString(key, L"v"), L"theirs");
    EXPECT_EQ(getString(key, L"after"), L"ok");
    EXPECT_EQ(getString(key, L"bad hex"), L"<absent>");
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".QQ", 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(getString(key, L"content type"), L"audio/x-wav");
    RegCloseKey(key);

    // A file without our header holds nothing for us.
    touchStoreFromOutside("something else\nkey HKEY_CURRENT_USER\\Software\\A\n");
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\A", 0, KEY_READ, &key), LSTATUS(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, ConcurrentWritersLoseNoUpdates)
{
    constexpr int kPerWriter = 15;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process writing the same store at the same time.
        bool ok = true;
        for (int i = 0; i < kPerWriter; ++i) {
            HKEY key = nullptr;
            ok &= RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr) == LSTATUS(ERROR_SUCCESS);
            ok &= setString(key, (L"process" + std::to_wstring(i)).c_str(), L"x") == LSTATUS(ERROR_SUCCESS);
            RegCloseKey(key);
        }
        _exit(ok ? 0 : 1);
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerWriter; ++i) {
                HKEY key = create(HKEY_CURRENT_USER, L"Software\\Shared");
                EXPECT_EQ(setString(key, (L"thread" + std::to_wstring(t) + L"_" + std::to_wstring(i)).c_str(), L"x"),
                          LSTATUS(ERROR_SUCCESS));
                RegCloseKey(key);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    HKEY key = create(HKEY_CURRENT_USER, L"Software\\Shared");
    for (int i = 0; i < kPerWriter; ++i) {
        EXPECT_EQ(getString(key, (L"process" + std::to_wstring(i)).c_str()), L"x") << i;
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(getString(key, (L"thread" + std::to_wstring(t) + L"_" + std::to_wstring(i)).c_str()), L"x");
    }
    RegCloseKey(key);
    // No temporary files are left behind.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(registryStorePath()).parent_path()))
        files += entry.path().filename().string().starts_with("registry.txt.") ? 1 : 0;
    EXPECT_EQ(files, 0);
}
