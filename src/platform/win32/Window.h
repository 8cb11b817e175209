#pragma once
// Windows shaped after the Win32 calls the OpenGL device uses for its hidden probe window. There is no
// display and no message loop: a window is a size and its own device context. Window classes are not
// kept in a process-wide table, so that sessions registering the same class name never collide; a class
// only names its windows.

#include "platform/win32/Bitmap.h"
#include "platform/win32/DeviceContext.h"
#include "platform/win32/ModuleHandle.h"

#include <cstdint>

using HINSTANCE = HINSTANCE__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);
using ATOM = uint16_t;

constexpr uint32_t CS_OWNDC = 0x0020;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOW = 5;

// Resource ids, as MAKEINTRESOURCE values.
inline const wchar_t* const IDI_WINLOGO = reinterpret_cast<const wchar_t*>(uintptr_t(32517));
inline const wchar_t* const IDC_ARROW = reinterpret_cast<const wchar_t*>(uintptr_t(32512));

struct WNDCLASSW {
    uint32_t style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int32_t cbClsExtra = 0;
    int32_t cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const wchar_t* lpszMenuName = nullptr;
    const wchar_t* lpszClassName = nullptr;
};

// 0 without a class name or window procedure.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
bool UnregisterClassW(const wchar_t* className, HINSTANCE instance);
LRESULT DefWindowProcW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// The window's client area is width x height; null without a class name or with a negative size.
HWND CreateWindowExW(uint32_t exStyle, const wchar_t* className, const wchar_t* windowName, uint32_t style,
                     int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
bool DestroyWindow(HWND window);
// Answers whether the window was visible before.
bool ShowWindow(HWND window, int32_t command);
bool IsWindowVisible(HWND window);
bool GetClientRect(HWND window, RECT* rect);
// Changes the client size; a context current on the window draws at the new size once made current again.
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);

// Every window owns one DC (as with CS_OWNDC); GetDC answers it and ReleaseDC gives 1 for it.
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc);

HMODULE GetModuleHandleW(const wchar_t* moduleName);
HICON LoadIconW(HINSTANCE instance, const wchar_t* name);
HCURSOR LoadCursorW(HINSTANCE instance, const wchar_t* name);
