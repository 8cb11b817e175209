#pragma once
// A reporter for tests: keeps every message it receives, in order, with its kind. Messages may arrive from
// any thread; the accessors hand out copies.

#include "io/GReporter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

enum class Level { Warning, Status, Error, Info, Trace };

inline const char* levelName(Level level)
{
    switch (level) {
    case Level::Warning:
        return "warning";
    case Level::Status:
        return "status";
    case Level::Error:
        return "error";
    case Level::Info:
        return "info";
    case Level::Trace:
        return "trace";
    }
    return "?";
}

struct Record {
    Level level;
    std::wstring text;
    bool operator==(const Record&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Record& record)
{
    out << levelName(record.level) << ": ";
    for (const wchar_t c : record.text)
        out << (c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    return out;
}

class RecordingReporter : public GReporter {
public:
    int32_t warning(const wchar_t* text) override { return record(Level::Warning, text); }
    int32_t status(const wchar_t* text) override { return record(Level::Status, text); }
    int32_t error(const wchar_t* text) override { return record(Level::Error, text); }
    int32_t info(const wchar_t* text) override { return record(Level::Info, text); }
    int32_t trace(const wchar_t* text) override { return record(Level::Trace, text); }
    void showConsole(bool, int32_t) override {}
    bool isConsoleShown() override { return false; }

    // What every message answers.
    int32_t result = 0;
    // Called on the reporting thread after each message is kept.
    std::function<void(const Record&)> onRecord;

    std::vector<Record> records() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return records_;
    }

    // The texts of one kind, in order.
    std::vector<std::wstring> texts(Level level) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::wstring> out;
        for (const Record& r : records_) {
            if (r.level == level)
                out.push_back(r.text);
        }
        return out;
    }
    std::vector<std::wstring> warnings() const { return texts(Level::Warning); }
    std::vector<std::wstring> statuses() const { return texts(Level::Status); }
    std::vector<std::wstring> errors() const { return texts(Level::Error); }

    // How many messages hold part, of one kind or of any.
    size_t count(std::wstring_view part) const { return countWhere(part, [](Level) { return true; }); }
    size_t count(Level level, std::wstring_view part) const
    {
        return countWhere(part, [level](Level l) { return l == level; });
    }
    bool saw(std::wstring_view part) const { return count(part) > 0; }
    bool saw(Level level, std::wstring_view part) const { return count(level, part) > 0; }

    // Every message as "kind: text" lines, for failure output.
    std::wstring all() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::wstring out;
        for (const Record& r : records_) {
            const std::string name = levelName(r.level);
            out += std::wstring(name.begin(), name.end()) + L": " + r.text;
            if (r.text.empty() || r.text.back() != L'\n')
                out += L'\n';
        }
        return out;
    }

    void clear()
    {
        std::lock_guard<std::mutex> hold(lock_);
        records_.clear();
    }

private:
    int32_t record(Level level, const wchar_t* text)
    {
        Record kept{level, text};
        int32_t answer;
        {
            std::lock_guard<std::mutex> hold(lock_);
            records_.push_back(kept);
            answer = result;
        }
        if (onRecord)
            onRecord(kept);
        return answer;
    }

    template <class Match>
    size_t countWhere(std::wstring_view part, Match match) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = 0;
        for (const Record& r : records_) {
            if (match(r.level) && r.text.find(part) != std::wstring::npos)
                ++n;
        }
        return n;
    }

    mutable std::mutex lock_;
    std::vector<Record> records_;
};

}  // namespace testsupport
