#pragma once

// What a node makes from its fields (a shell, a render target, an image) held against its world's memory
// budget: taken before or when it is made, given back when it goes. Past the limit the node reports once
// per world and kind, naming itself and its line, and draws without it.

#include <cstdint>
#include <memory>

#include "vrml/GvMemoryBudget.h"

class GvBrowserServices;
class GvNode;

// The budget of browser's world; null without one.
std::shared_ptr<GvMemoryBudget> gvWorldBudget(GvBrowserServices* browser);

class GvBudgetCharge {
public:
    GvBudgetCharge() = default;
    GvBudgetCharge(const GvBudgetCharge&) = delete;
    GvBudgetCharge& operator=(const GvBudgetCharge&) = delete;
    ~GvBudgetCharge() { release(); }

    // Gives back what it held, then takes bytes of node's world budget. Past the limit it holds nothing,
    // reports "<node> at line N: <bytes> for <what> passes the world's memory limit of <limit>" once per
    // world and kind, and answers false. browser stands in for a node that has none (one a group holds
    // outside its children); without either, or without a budget, nothing is counted.
    bool take(const GvNode& node, int32_t line, int64_t bytes, GvMemoryBudget::Refusal kind, const wchar_t* what,
              GvBrowserServices* browser = nullptr);
    // True when bytes fit now; nothing is held. Reports as take does when they do not.
    static bool fits(const GvNode& node, int32_t line, int64_t bytes, GvMemoryBudget::Refusal kind,
                     const wchar_t* what);
    void release();
    int64_t bytes() const { return bytes_; }

private:
    std::shared_ptr<GvMemoryBudget> budget_;
    int64_t bytes_ = 0;
};
