#pragma once
// TGuardedValue: a process-wide setting (a class to create, a question to ask the user) that any
// thread may read or replace; each read and each replacement takes the value's own lock.

#include <mutex>
#include <utility>

namespace vgl {

template <class T> class TGuardedValue {
public:
    /// A copy of the value.
    T Get() const {
        std::lock_guard lock(fLock);
        return fValue;
    }
    /// Puts `value` in place; the value it replaces.
    T Exchange(T value) {
        std::lock_guard lock(fLock);
        return std::exchange(fValue, std::move(value));
    }

private:
    mutable std::mutex fLock;
    T fValue{};
};

} // namespace vgl
