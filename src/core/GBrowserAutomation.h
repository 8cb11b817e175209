#pragma once

// The browser's automation interface Browser: an embedding client queries and drives the browser through
// it. GBrowserAutomation is the browser's implementation; it shares the browser's reference count, so a
// client's reference keeps the browser alive. Without a type library nothing is invoked by dispatch id:
// clients call the table's methods. The observer is the client's callback object for links; cookies live
// in the browser's own store.

#include <cstdint>

#include "core/GCookieStore.h"
#include "platform/com/ComObject.h"
#include "platform/com/IDispatch.h"
#include "vrml/GvNode.h"

class GPlayer;

// The automation interface, after IUnknown and IDispatch, in table order. Booleans answered are 16-bit.
struct Browser : IDispatch {
    virtual HRESULT getName(BSTR* value) = 0;
    virtual HRESULT getVersion(BSTR* value) = 0;
    virtual HRESULT getCurrentSpeed(float* value) = 0;
    virtual HRESULT getCurrentFrameRate(float* value) = 0;
    virtual HRESULT getWorldURL(BSTR* value) = 0;
    virtual HRESULT replaceWorld(Node* node) = 0;
    virtual HRESULT loadURL(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual HRESULT setDescription(BSTR text) = 0;
    virtual HRESULT createVrmlFromString(BSTR text, Node** result) = 0;
    virtual HRESULT createVrmlFromURL(BSTR url, Node* node, BSTR eventName) = 0;
    virtual HRESULT getNode(BSTR name, Node** result) = 0;
    virtual HRESULT addRoute(Node* from, BSTR eventOut, Node* to, BSTR eventIn) = 0;
    virtual HRESULT deleteRoute(Node* from, BSTR eventOut, Node* to, BSTR eventIn) = 0;
    virtual HRESULT createNode(BSTR typeName, Node** result) = 0;
    virtual HRESULT getWorld(Node** result) = 0;
    virtual HRESULT siteRequestA() = 0;
    virtual HRESULT siteRequestB() = 0;
    virtual HRESULT addNode(Node* node) = 0;
    virtual HRESULT removeNode(Node* node, int16_t* removed) = 0;
    virtual HRESULT setNodeName(Node* node, BSTR name) = 0;
    virtual HRESULT getNodeName(Node* node, BSTR* name) = 0;
    virtual HRESULT getEventOut(BSTR name, IDispatch** result) = 0;
    virtual HRESULT getEventIn(BSTR name, IDispatch** result) = 0;
    virtual HRESULT reserved24(int32_t value) = 0;
    virtual HRESULT saveWorld(BSTR fileName, int16_t* saved) = 0;
    virtual HRESULT addViewpoint(BSTR name) = 0;
    virtual HRESULT setObserver(IUnknown* observer, int32_t flags, int16_t* taken) = 0;
    virtual HRESULT setViewpointByValue(float x, float y, float z, float axisX, float axisY, float axisZ, float angle,
                                        float fieldOfView, int16_t animate) = 0;
    virtual HRESULT setFullScreen(int16_t on, int16_t* fullScreen) = 0;
    virtual HRESULT reserved30(int16_t value) = 0;
    virtual HRESULT setRenderMode(BSTR mode) = 0;
    virtual HRESULT setNavigationMode(BSTR mode) = 0;
    virtual HRESULT gotoViewpoint(BSTR text) = 0;
    virtual HRESULT setHeadlight(int16_t on) = 0;
    virtual HRESULT setAvatarHeight(float value) = 0;
    virtual HRESULT setCollisionDistance(float value) = 0;
    virtual HRESULT setVisibilityLimit(float value) = 0;
    virtual HRESULT setWalkSpeed(float value) = 0;
    virtual HRESULT reserved39(int32_t value) = 0;
    virtual HRESULT reserved40(int16_t* value) = 0;
    virtual HRESULT getCookie(BSTR url, BSTR name, BSTR* cookie) = 0;
    virtual HRESULT setCookie(BSTR url, BSTR name, BSTR data) = 0;
    virtual HRESULT computeRayHitAtPoint(float x, float y, Node** result) = 0;
    virtual HRESULT computeRayHit(Node* root, float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                                  int32_t unused, Node** result) = 0;
    virtual HRESULT computeCollision(Node* a, const float* matrixA, Node* b, const float* matrixB, int32_t unused,
                                     Node** result) = 0;
    virtual HRESULT findNode(Node* node, IDispatch** result) = 0;
    virtual HRESULT computeCollisionByPath(Node* a, IDispatch* pathA, Node* b, IDispatch* pathB, int32_t unused,
                                           Node** result) = 0;
    virtual HRESULT setTour(int16_t on) = 0;
    virtual HRESULT getTour(int16_t* running) = 0;

protected:
    ~Browser() = default;
};

// The client's callback object given to setObserver.
struct BrowserObserver : IUnknown {
    // Opens a link's URL for a target window; 0 when it was opened.
    virtual int32_t openUrl(const wchar_t* url, const wchar_t* target) = 0;

protected:
    ~BrowserObserver() = default;
};
extern const IID IID_BrowserObserver;

class GBrowserAutomation final : public Browser {
public:
    explicit GBrowserAutomation(GPlayer& player) : player_(player) {}
    GBrowserAutomation(const GBrowserAutomation&) = delete;
    GBrowserAutomation& operator=(const GBrowserAutomation&) = delete;
    ~GBrowserAutomation() { releaseObserver(); }

    // The observer and its flags (bits 0x01 to 0x20 from setObserver); null without one.
    BrowserObserver* observer() const { return observer_; }
    uint32_t observerFlags() const { return observerFlags_; }
    void releaseObserver();
    GCookieStore& cookies() { return cookies_; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argError) override;

    HRESULT getName(BSTR* value) override;
    HRESULT getVersion(BSTR* value) override;
    HRESULT getCurrentSpeed(float* value) override;
    HRESULT getCurrentFrameRate(float* value) override;
    HRESULT getWorldURL(BSTR* value) override;
    HRESULT replaceWorld(Node* node) override;
    HRESULT loadURL(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT setDescription(BSTR text) override;
    HRESULT createVrmlFromString(BSTR text, Node** result) override;
    HRESULT createVrmlFromURL(BSTR url, Node* node, BSTR eventName) override;
    HRESULT getNode(BSTR name, Node** result) override;
    HRESULT addRoute(Node* from, BSTR eventOut, Node* to, BSTR eventIn) override;
    HRESULT deleteRoute(Node* from, BSTR eventOut, Node* to, BSTR eventIn) override;
    HRESULT createNode(BSTR typeName, Node** result) override;
    HRESULT getWorld(Node** result) override;
    // No site exists here.
    HRESULT siteRequestA() override { return E_FAIL; }
    HRESULT siteRequestB() override { return E_FAIL; }
    HRESULT addNode(Node* node) override;
    HRESULT removeNode(Node* node, int16_t* removed) override;
    HRESULT setNodeName(Node* node, BSTR name) override;
    HRESULT getNodeName(Node* node, BSTR* name) override;
    HRESULT getEventOut(BSTR name, IDispatch** result) override;
    HRESULT getEventIn(BSTR name, IDispatch** result) override;
    HRESULT reserved24(int32_t) override { return S_OK; }
    HRESULT saveWorld(BSTR fileName, int16_t* saved) override;
    HRESULT addViewpoint(BSTR name) override;
    HRESULT setObserver(IUnknown* observer, int32_t flags, int16_t* taken) override;
    HRESULT setViewpointByValue(float x, float y, float z, float axisX, float axisY, float axisZ, float angle,
                                float fieldOfView, int16_t animate) override;
    HRESULT setFullScreen(int16_t on, int16_t* fullScreen) override;
    HRESULT reserved30(int16_t) override { return S_OK; }
    HRESULT setRenderMode(BSTR mode) override;
    HRESULT setNavigationMode(BSTR mode) override;
    HRESULT gotoViewpoint(BSTR text) override;
    HRESULT setHeadlight(int16_t on) override;
    HRESULT setAvatarHeight(float value) override;
    HRESULT setCollisionDistance(float value) override;
    HRESULT setVisibilityLimit(float value) override;
    HRESULT setWalkSpeed(float value) override;
    HRESULT reserved39(int32_t) override { return S_OK; }
    HRESULT reserved40(int16_t* value) override;
    HRESULT getCookie(BSTR url, BSTR name, BSTR* cookie) override;
    HRESULT setCookie(BSTR url, BSTR name, BSTR data) override;
    HRESULT computeRayHitAtPoint(float x, float y, Node** result) override;
    HRESULT computeRayHit(Node* root, float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                          int32_t unused, Node** result) override;
    HRESULT computeCollision(Node* a, const float* matrixA, Node* b, const float* matrixB, int32_t unused,
                             Node** result) override;
    HRESULT findNode(Node* node, IDispatch** result) override;
    HRESULT computeCollisionByPath(Node* a, IDispatch* pathA, Node* b, IDispatch* pathB, int32_t unused,
                                   Node** result) override;
    HRESULT setTour(int16_t on) override;
    HRESULT getTour(int16_t* running) override;

private:
    GPlayer& player_;
    BrowserObserver* observer_ = nullptr;  // one reference held
    uint32_t observerFlags_ = 0;
    GCookieStore cookies_;
};
