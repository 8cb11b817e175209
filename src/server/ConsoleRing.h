#pragma once

// Console lines in arrival order up to a capacity. A line past it pushes out the oldest line that is not
// kept; the next take then starts with "TEXT:WARNING;N lines dropped". Kept lines (a load's outcome) and
// that count are never pushed out. Not locked: its owner guards it.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct ConsoleLine {
    std::string text;
    // Never dropped on its way to the page.
    bool kept = false;
};

class ConsoleRing {
public:
    explicit ConsoleRing(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    void push(std::string line, bool kept = false);
    bool empty() const { return lines_.empty() && dropped_ == 0; }
    // The next line to send; false when none is left.
    bool take(ConsoleLine& line);
    // Every line left, in the order take gives them.
    void takeAll(std::vector<ConsoleLine>& out);
    void clear()
    {
        lines_.clear();
        dropped_ = 0;
    }

private:
    size_t capacity_;
    std::deque<ConsoleLine> lines_;
    size_t dropped_ = 0;
};
