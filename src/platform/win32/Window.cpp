#include "platform/win32/Window.h"

#include "platform/win32/LastError.h"

#include <memory>
#include <string>

struct HWND__ {
    std::wstring className;
    std::wstring title;
    uint32_t style = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool visible = false;
    std::unique_ptr<HDC__> dc;
};

namespace {

// Stands for the running module; never dereferenced.
struct ModuleTag {
};
ModuleTag gModuleTag;

// The stock icons and cursors are their resource ids.
template <class Handle>
Handle stockHandle(const wchar_t* name)
{
    const auto id = reinterpret_cast<uintptr_t>(name);
    if (id == 0 || id > 0xFFFF) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return reinterpret_cast<Handle>(id);
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpszClassName[0]
        || !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // An atom in the range Win32 gives to registered classes, derived from the name.
    uint32_t hash = 2166136261u;
    for (const wchar_t* c = windowClass->lpszClassName; *c; ++c)
        hash = (hash ^ uint32_t(*c)) * 16777619u;
    return ATOM(0xC000 | (hash & 0x3FFF));
}

bool UnregisterClassW(const wchar_t* className, HINSTANCE)
{
    return className && className[0];
}

LRESULT DefWindowProcW(HWND, uint32_t, WPARAM, LPARAM)
{
    return 0;
}

HWND CreateWindowExW(uint32_t, const wchar_t* className, const wchar_t* windowName, uint32_t style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND, HMENU, HINSTANCE, void*)
{
    if (!className || !className[0] || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto window = std::make_unique<HWND__>();
    window->className = className;
    window->title = windowName ? windowName : L"";
    window->style = style;
    window->x = x;
    window->y = y;
    window->dc = std::make_unique<HDC__>(HDC__::Kind::window, window.get(), width, height);
    return window.release();
}

bool DestroyWindow(HWND window)
{
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    delete window;
    return true;
}

bool ShowWindow(HWND window, int32_t command)
{
    if (!window)
        return false;
    const bool wasVisible = window->visible;
    window->visible = command != SW_HIDE;
    return wasVisible;
}

bool IsWindowVisible(HWND window)
{
    return window && window->visible;
}

bool GetClientRect(HWND window, RECT* rect)
{
    if (!window || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *rect = RECT{0, 0, window->dc->width, window->dc->height};
    return true;
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool)
{
    if (!window || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    window->x = x;
    window->y = y;
    window->dc->resize(width, height);
    return true;
}

HDC GetDC(HWND window)
{
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->dc.get();
}

int32_t ReleaseDC(HWND window, HDC dc)
{
    return window && dc && window->dc.get() == dc ? 1 : 0;
}

HMODULE GetModuleHandleW(const wchar_t* moduleName)
{
    if (moduleName)
        return nullptr;
    return reinterpret_cast<HMODULE>(&gModuleTag);
}

HICON LoadIconW(HINSTANCE, const wchar_t* name)
{
    return stockHandle<HICON>(name);
}

HCURSOR LoadCursorW(HINSTANCE, const wchar_t* name)
{
    return stockHandle<HCURSOR>(name);
}
