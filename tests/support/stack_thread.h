#pragma once
// Work run on a thread of its own with a stack of a chosen size, as on the request threads of a
// service started under a small stack limit (a thread's default stack is the process's stack
// limit; glibc also places the thread's thread-local storage in it).

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace vgl::test {

/// Runs `body` on a new thread whose stack is `bytes` long and waits for it; what `body` throws is
/// thrown again here.
inline void RunWithStack(std::size_t bytes, const std::function<void()>& body) {
    struct TCall {
        const std::function<void()>* Body;
        std::exception_ptr Error;
    } call{&body, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(
            &thread, &attr,
            [](void* data) -> void* {
                auto* c = static_cast<TCall*>(data);
                try {
                    (*c->Body)();
                } catch (...) {
                    c->Error = std::current_exception();
                }
                return nullptr;
            },
            &call);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("cannot start a thread with a stack of " + std::to_string(bytes) + " bytes");
    pthread_join(thread, nullptr);
    if (call.Error)
        std::rethrow_exception(call.Error);
}

} // namespace vgl::test
