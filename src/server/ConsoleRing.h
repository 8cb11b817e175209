#pragma once

// Console lines in arrival order up to a capacity. A line past it pushes out the oldest; the next take then
// starts with "TEXT:WARNING;N lines dropped". Not locked: its owner guards it.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class ConsoleRing {
public:
    explicit ConsoleRing(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    void push(std::string line);
    bool empty() const { return lines_.empty() && dropped_ == 0; }
    // The next line to send; false when none is left.
    bool take(std::string& line);
    // Every line left, in the order take gives them.
    void takeAll(std::vector<std::string>& out);
    void clear()
    {
        lines_.clear();
        dropped_ = 0;
    }

private:
    size_t capacity_;
    std::deque<std::string> lines_;
    size_t dropped_ = 0;
};
