#include "HVXRequestQueue.h"

#include <algorithm>
#include <utility>

namespace {
// Workers kept for light requests.
constexpr size_t kLightWorkers = 2;
}  // namespace

HVXRequestQueue::HVXRequestQueue(size_t workers)
    : m_costlyWorkers(std::max<size_t>(1, workers > kLightWorkers ? workers - kLightWorkers : 1)) {}

void HVXRequestQueue::push(Request request, Clock::time_point now) {
    auto& lane = isCostly(request) ? m_costly : m_light;
    lane.push_back({std::move(request), now});
}

bool HVXRequestQueue::canTake() const {
    return !m_light.empty() || (!m_costly.empty() && m_costlyRunning < m_costlyWorkers);
}

std::optional<HVXRequestQueue::Request> HVXRequestQueue::take(Clock::time_point now) {
    const bool costlyMayRun = !m_costly.empty() && m_costlyRunning < m_costlyWorkers;
    const bool costlyOverdue = costlyMayRun && now - m_costly.front().since >= kLongestWait;
    if (!m_light.empty() && !costlyOverdue) {
        Request request = std::move(m_light.front().request);
        m_light.pop_front();
        return request;
    }
    if (!costlyMayRun) return std::nullopt;
    Request request = std::move(m_costly.front().request);
    m_costly.pop_front();
    ++m_costlyRunning;
    return request;
}

void HVXRequestQueue::finished(bool costly) {
    if (costly && m_costlyRunning > 0) --m_costlyRunning;
}
