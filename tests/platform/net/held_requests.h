#pragma once
// A handler of the listener tests that holds every request to "/hold" in its handler until the
// test releases them all, so that a test fills the places in work; every request is answered
// with the body given.

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/net/http_listener.h"

namespace vgl::test {

class THeldRequests {
public:
    explicit THeldRequests(std::string body = "done") : FBody(std::move(body)) {}

    /// The handler; the object must outlive the listener's handlers (release them first).
    THttpHandler Handler() {
        return [this](const THttpRequest& request, THttpAnswer& answer) {
            if (request.Path == "/hold") {
                ++FHolding;
                FReleased.wait();
            }
            answer.Body = FBody;
        };
    }
    /// Waits until `count` requests are held.
    void WaitUntilHolding(int count) const {
        while (FHolding.load() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    /// Lets every held request go on, and every later one pass. Once.
    void Release() { FRelease.set_value(); }

private:
    const std::string FBody;
    std::promise<void> FRelease;
    std::shared_future<void> FReleased = FRelease.get_future().share();
    std::atomic<int> FHolding{0};
};

} // namespace vgl::test
