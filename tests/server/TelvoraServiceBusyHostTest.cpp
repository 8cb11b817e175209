// telvora-service on a host whose cores are all taken four times over: pages that connect at once, while
// the workers are still starting, are queued, not answered 408, and each gets its session and a frame.
// The request timeout is the shortest there is, so that any of the service's own delays counted against a
// page would refuse it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Exception.h>

#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

constexpr int kPages = 16;

// Threads that spin on every core, four to a core, until they go or the ceiling of a hung test passes.
class BusyCores {
public:
    BusyCores()
    {
        const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(servicetest::kTimeoutSeconds);
        for (unsigned i = 0; i < 4 * cores; ++i) {
            threads_.emplace_back([this, until] {
                while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
                }
            });
        }
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// What one page got: its session, its world's first frame, or the reason it got neither.
std::string openPage(uint16_t port)
{
    try {
        Page page(port);
        if (!page.receiveStartingWith("SESSION:"))
            return "no session";
        page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"","4":""})",
                                 "#VRML V2.0 utf8\nShape { geometry Box { } }\n"));
        return page.receiveFrame().ok ? "frame" : "no frame";
    } catch (const Poco::Exception& exception) {
        return exception.displayText();
    }
}

// Service.workers: a pool of four, and the sessions in the service's own process.
class TelvoraServiceBusyHost : public ::testing::TestWithParam<int> {};

TEST_P(TelvoraServiceBusyHost, PagesThatConnectAtOnceEachGetASessionAndAFrame)
{
    testsupport::TempFolder folder{"telvora-busy"};
    const std::string settings = folder.path() + "/busy.properties";
    std::ofstream(settings) << "Service.workers=" << GetParam() << "\nService.requestTimeout=1\n";
    const BusyCores busy;
    ServiceProcess service(folder.path(), "0", settings);
    ASSERT_NE(service.port(), 0) << service.address();

    std::vector<std::string> results(kPages);
    std::vector<std::thread> pages;
    for (int i = 0; i < kPages; ++i)
        pages.emplace_back([&results, i, port = service.port()] { results[i] = openPage(port); });
    for (std::thread& page : pages)
        page.join();
    for (int i = 0; i < kPages; ++i)
        EXPECT_EQ(results[i], "frame") << "page " << i;
}

INSTANTIATE_TEST_SUITE_P(Workers, TelvoraServiceBusyHost, ::testing::Values(4, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneProcess") : std::string("Pool");
                         });

}  // namespace
