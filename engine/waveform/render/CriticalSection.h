#pragma once
/*
 * HVX::CriticalSection: the engine's recursive lock. HVX::LockObject: its scoped lock, locking on
 * construction and unlocking on destruction while it holds the lock.
 */
#include <mutex>

namespace HVX {

class CriticalSection {
public:
    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class LockObject {
public:
    explicit LockObject(CriticalSection& section) : m_section(&section) { m_section->Lock(); }
    ~LockObject() { Unlock(); }
    LockObject(const LockObject&) = delete;
    LockObject& operator=(const LockObject&) = delete;

    void Unlock() {
        if (m_section) m_section->Unlock();
        m_section = nullptr;
    }

private:
    CriticalSection* m_section;
};

}  // namespace HVX
