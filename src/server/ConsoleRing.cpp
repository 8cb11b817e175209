#include "server/ConsoleRing.h"

void ConsoleRing::push(std::string line)
{
    if (lines_.size() >= capacity_) {
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(std::move(line));
}

bool ConsoleRing::take(std::string& line)
{
    if (dropped_ > 0) {
        line = "TEXT:WARNING;" + std::to_string(dropped_) + " lines dropped";
        dropped_ = 0;
        return true;
    }
    if (lines_.empty())
        return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

void ConsoleRing::takeAll(std::vector<std::string>& out)
{
    std::string line;
    while (take(line))
        out.push_back(std::move(line));
}
