#pragma once

// The classes the browser's interface names, declared ahead so that its header includes only what it
// derives from.

class BBox;
class CEventDispatcher;
class CNavigation;
class CNavigationInput;
class GBrowserAutomation;
class GBrowserOptions;
class GCamera;
class GFrameRenderer;
class GPicker;
class GPlayerAvatar;
class GPlayerHandle;
class GPlayerInput;
class GPlayerNavigationHost;
class GPlayerNavigationWorld;
class GPlayerResources;
class GPlayerSound;
class GPlayerStereo;
class GPlayerView;
class GViewpointBinding;
class GWorldClock;
class GWorldLoader;
class GWorldServices;
struct GDeviceDescription;
struct GPlayerOptions;
struct HWND__;
struct RECT;
namespace Poco::Util {
class LayeredConfiguration;
}
