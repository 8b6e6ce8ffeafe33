#pragma once
// Calls of HVXControllerHooks: an absent hook does nothing, or answers the given value.
#include <functional>

template <typename Result>
Result callOr(const std::function<Result()>& hook, Result absent) {
    return hook ? hook() : absent;
}

inline void callIf(const std::function<void()>& hook) {
    if (hook) hook();
}
