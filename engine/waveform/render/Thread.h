#pragma once
/*
 * HVX::Thread: owns one system thread running a function object; joins it on destruction when it
 * is still joinable.
 */
#include <functional>
#include <thread>
#include <utility>

namespace HVX {

class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> function) { Start(std::move(function)); }
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Joins a running thread first.
    void Start(std::function<void()> function) {
        Join();
        m_thread = std::thread(std::move(function));
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool IsRunning() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
};

}  // namespace HVX
