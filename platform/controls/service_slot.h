#pragma once
// The process-wide slot of an installable service (clock, screen, help, dialog provider, modal
// runner): readers take a counted reference, so a test double installed meanwhile never pulls an
// object from under a caller. For the control layer's .cpp files only.

#include <memory>
#include <mutex>
#include <utility>

namespace vgl::controls_detail {

template <class T> class TServiceSlot {
public:
    /// The installed service; none when nothing is installed.
    std::shared_ptr<T> Get() const {
        std::lock_guard lock(FMutex);
        return FService;
    }
    /// Installs `service` (none: the slot is empty again); the one before.
    std::shared_ptr<T> Set(std::shared_ptr<T> service) {
        std::lock_guard lock(FMutex);
        return std::exchange(FService, std::move(service));
    }

private:
    mutable std::mutex FMutex;
    std::shared_ptr<T> FService;
};

} // namespace vgl::controls_detail
