#pragma once

// What the networking nodes ask of the browser: its settings (the collaboration keys, the hosts a world may
// connect to), the world's collaboration node with its pending log-in, and the built-in overlay the
// collaboration node asks for while connected. The browser's world services implement it.

namespace Poco::Util {
class AbstractConfiguration;
}

class GvNode;

class GvCollaborationHost {
public:
    // The log-in the browser hands the collaboration node.
    class LoginTarget {
    public:
        virtual void logIn(const wchar_t* first, const wchar_t* second, const wchar_t* third) = 0;

    protected:
        ~LoginTarget() = default;
    };

    // Null when the browser has none.
    virtual const Poco::Util::AbstractConfiguration* settings() const = 0;
    // The world's collaboration node and where its log-in goes (both null clears); a log-in the browser
    // holds is handed over at once.
    virtual void setCollaborationNode(GvNode* node, LoginTarget* target) = 0;
    virtual GvNode* collaborationNode() const = 0;
    // The collaboration-connected flag (the overlay request) and the attention flag (its withdrawal).
    virtual void setOverlayRequested(bool on) = 0;
    virtual void withdrawOverlay() = 0;
    virtual bool isOverlayRequested() const = 0;

protected:
    ~GvCollaborationHost() = default;
};
