#include "device/dx9/GDX9DeviceSettings.h"

#include "platform/d3d9/GTextureFormats.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

bool operator==(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}

bool operator==(const GDX9DeviceSettings::Mode& a, const GDX9DeviceSettings::Mode& b)
{
    return a.adapter == b.adapter && a.device == b.device && a.combination == b.combination &&
           a.deviceType == b.deviceType && a.backBufferFormat == b.backBufferFormat && a.displayMode == b.displayMode &&
           a.depthStencilFormat == b.depthStencilFormat && a.multisampleType == b.multisampleType &&
           a.multisampleQuality == b.multisampleQuality && a.vertexProcessing == b.vertexProcessing &&
           a.presentInterval == b.presentInterval && a.lockableBackBuffer == b.lockableBackBuffer &&
           a.pureDevice == b.pureDevice;
}

bool operator==(const GDX9DeviceSettings& a, const GDX9DeviceSettings& b)
{
    return a.windowed == b.windowed && a.windowedMode == b.windowedMode && a.multithreaded == b.multithreaded &&
           a.clientWidth == b.clientWidth && a.clientHeight == b.clientHeight && a.fullscreenMode == b.fullscreenMode;
}

D3DFORMAT dx9FormatByName(std::string_view name)
{
    if (name.empty() || name == "NONE" || name == "AUTO")
        return D3DFMT_UNKNOWN;
    // Format codes run below 256 except the four-character ones, which the table names too.
    for (uint32_t code = 1; code < 256; ++code) {
        const GTextureFormatRow* row = findTextureFormat(code);
        if (row != nullptr && name == row->name)
            return code;
    }
    return D3DFMT_UNKNOWN;
}

namespace {

std::string narrow(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(c >= 0 && c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// Leading decimal number as _wtoi reads it (0 for none), kept within 32 bits.
int32_t toInt(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool toFlag(const std::string& text) { return text == "TRUE" || text == "true" || text == "on" || text == "ON"; }

void setFormat(D3DFORMAT& target, const std::string& text)
{
    if (const D3DFORMAT format = dx9FormatByName(text); format != D3DFMT_UNKNOWN)
        target = format;
}

// Applies one pair to the mode it names; answers false for a name of neither set.
bool applyModePair(GDX9DeviceSettings::Mode& mode, const std::string& name, const std::string& value)
{
    if (name == "deviceType")
        mode.deviceType = static_cast<D3DDEVTYPE>(toInt(value));
    else if (name == "format" || name == "backBufferFormat")
        setFormat(mode.backBufferFormat, value);
    else if (name == "depthFormat" || name == "depthStencilBufferFormat")
        setFormat(mode.depthStencilFormat, value);
    else if (name == "multisampleType")
        mode.multisampleType = static_cast<D3DMULTISAMPLE_TYPE>(toInt(value));
    else if (name == "multisampleQuality")
        mode.multisampleQuality = static_cast<uint32_t>(toInt(value));
    else if (name == "vertexProcessingType")
        mode.vertexProcessing = static_cast<uint32_t>(toInt(value));
    else if (name == "presentInterval")
        mode.presentInterval = static_cast<uint32_t>(toInt(value));
    else if (name == "lockableBackbuffer")
        mode.lockableBackBuffer = toFlag(value);
    else if (name == "pureDevice")
        mode.pureDevice = toFlag(value);
    else
        return false;
    return true;
}

}  // namespace

void GDX9DeviceSettings::applyText(std::wstring_view text)
{
    const std::string all = narrow(text);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string pair = all.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        static constexpr std::string_view kFullscreen = "fullscreen";
        if (name == "multiThreaded") {
            multithreaded = toFlag(value);
        } else if (name == "ResolutionWidth") {
            const auto width = static_cast<uint32_t>(toInt(value));
            windowedMode.displayMode.Width = width;
            fullscreenMode.displayMode.Width = width;
        } else if (name == "ResolutionHeight") {
            const auto height = static_cast<uint32_t>(toInt(value));
            windowedMode.displayMode.Height = height;
            fullscreenMode.displayMode.Height = height;
        } else if (name.starts_with(kFullscreen) && name.size() > kFullscreen.size()) {
            // "fullscreenFormat" names the full-screen form of "format".
            std::string rest = name.substr(kFullscreen.size());
            rest[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
            if (rest != "multiThreaded")
                applyModePair(fullscreenMode, rest, value);
        } else {
            applyModePair(windowedMode, name, value);
        }
    }
}
