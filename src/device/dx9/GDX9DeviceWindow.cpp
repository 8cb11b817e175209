// The device's dealings with its windows: window notifications, the back buffer's device context, the
// cursor options, the second window's swap chain and the adapter's description.

#include "device/dx9/GDX9Device.h"

#include <algorithm>
#include <cstdio>

#include "media/image/GImageBuffer.h"

std::wstring GDX9Device::getDescription() const
{
    const GDX9FormatCombination* combination = settings_.current().combination;
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (!direct3d_ ||
        FAILED(direct3d_.get()->GetAdapterIdentifier(combination != nullptr ? combination->adapterOrdinal : 0, 0,
                                                     &identifier)))
        return L"<Invalid>";
    std::wstring text;
    const auto append = [&text](const char* part) {
        for (; *part != '\0'; ++part)
            text.push_back(static_cast<unsigned char>(*part));
    };
    identifier.Description[sizeof(identifier.Description) - 1] = '\0';
    identifier.Driver[sizeof(identifier.Driver) - 1] = '\0';
    identifier.DeviceName[sizeof(identifier.DeviceName) - 1] = '\0';
    append(identifier.Description);
    append(" - ");
    append(identifier.Driver);
    append(" - ");
    append(identifier.DeviceName);
    const auto version = static_cast<uint64_t>(identifier.DriverVersion);
    char numbers[64];
    std::snprintf(numbers, sizeof(numbers), " - %d.%d.%d.%d", static_cast<int>((version >> 48) & 0xFFFF),
                  static_cast<int>((version >> 32) & 0xFFFF), static_cast<int>((version >> 16) & 0xFFFF),
                  static_cast<int>(version & 0xFFFF));
    append(numbers);
    return text;
}

bool GDX9Device::onWindowEvent(int32_t kind, int32_t width, int32_t height)
{
    switch (kind) {
    case 1:
        cursorClipped_ = false;
        ++pauseCount_;
        inSizeMove_ = true;
        sizeMoveEnded_ = false;
        break;
    case 2:
        if (inSizeMove_)
            --pauseCount_;
        inSizeMove_ = false;
        sizeMoveEnded_ = true;
        checkClientSize();
        break;
    case 0:
        if (sizeMoveEnded_) {
            sizeMoveEnded_ = false;
            checkClientSize();
        } else if (inSizeMove_) {
            --pauseCount_;
            inSizeMove_ = false;
            checkClientSize();
        } else {
            resize(width, height);
        }
        break;
    default: checkClientSize(); break;
    }
    return true;
}

void GDX9Device::checkClientSize()
{
    if (ignoreSizeChanges_ || window_ == nullptr)
        return;
    const RECT before = client_;
    readClientRect();
    const int32_t width = client_.right - client_.left;
    const int32_t height = client_.bottom - client_.top;
    if (width != before.right - before.left || height != before.bottom - before.top)
        resize(width, height);
}

HDC GDX9Device::getBackBufferDC()
{
    const ComRef<IDirect3DSurface9> back = getBackBuffer();
    HDC dc = nullptr;
    if (!back || FAILED(back.get()->GetDC(&dc)))
        return nullptr;
    return dc;
}

void GDX9Device::releaseBackBufferDC(HDC dc)
{
    if (const ComRef<IDirect3DSurface9> back = getBackBuffer(); back && dc != nullptr)
        back.get()->ReleaseDC(dc);
}

void GDX9Device::applyCursorOptions()
{
    if (!device_)
        return;
    if (!windowed_ && cursorOptions_.showWhenFullscreen)
        device_.get()->ShowCursor(1);
    // There is no system cursor to confine here; the device keeps whether the clip is in force.
    cursorClipped_ = !windowed_ && cursorOptions_.clipWhenFullscreen;
}

bool GDX9Device::setCursorImage(const GImageBuffer* icon, int32_t hotX, int32_t hotY)
{
    if (!device_)
        return false;
    if (icon == nullptr) {
        device_.get()->ShowCursor(0);
        return true;
    }
    if (FAILED(icon->iconToDeviceCursor(device_.get(), static_cast<uint32_t>(std::max(hotX, 0)),
                                        static_cast<uint32_t>(std::max(hotY, 0)))))
        return false;
    device_.get()->ShowCursor(1);
    return true;
}

void GDX9Device::createSecondSwapChain()
{
    secondSwapChain_.reset();
    if (!device_ || secondWindow_ == nullptr)
        return;
    RECT client{};
    GetClientRect(secondWindow_, &client);
    D3DPRESENT_PARAMETERS second = present_;
    second.BackBufferWidth = static_cast<uint32_t>(std::max<int32_t>(0, client.right - client.left));
    second.BackBufferHeight = static_cast<uint32_t>(std::max<int32_t>(0, client.bottom - client.top));
    second.hDeviceWindow = secondWindow_;
    second.Windowed = 1;
    second.FullScreen_RefreshRateInHz = 0;
    IDirect3DSwapChain9* chain = nullptr;
    if (SUCCEEDED(device_.get()->CreateAdditionalSwapChain(&second, &chain)) && chain != nullptr) {
        secondSwapChain_.assign(chain);
        chain->Release();
    }
}
