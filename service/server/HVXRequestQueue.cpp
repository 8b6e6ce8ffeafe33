/*
 * Orders requests by a virtual clock counted in work, not time. push() gives each a start and a
 * finish, and take() compares the first of both lanes and moves m_now up to the start of the one
 * taken. Each costly request taken needs a matching finished(true), or its place stays held.
 */
#include "HVXRequestQueue.h"

#include <algorithm>
#include <string_view>

namespace {
// Workers kept for requests that are not costly.
constexpr size_t kFreeWorkers = 2;
}  // namespace

// 8 workers give 6 costly places; 3 or fewer still give 1.
HVXRequestQueue::HVXRequestQueue(size_t workers)
    : m_costlyWorkers(std::max<size_t>(1, workers > kFreeWorkers ? workers - kFreeWorkers : 1)) {}

uint64_t HVXRequestQueue::workOf(const Request& request) {
    const std::string_view bytes =
        std::string_view(request.bytes).substr(0, std::min(request.length, request.bytes.size()));
    // Values in a list are separated by commas.
    const auto values = uint64_t(std::count(bytes.begin(), bytes.end(), ',')) + 1;
    return bytes.size() + kWorkPerValue * values;
}

void HVXRequestQueue::push(Request request, uint64_t work) {
    uint64_t& finish = m_finishOf[request.fd];
    // If a connection's first 100 units were taken at 0, its next 100 finish at 200, behind
    // another's 150.
    const uint64_t start = std::max(m_now, finish);
    finish = start + work;
    Lane& lane = work > kCostlyWork ? m_costly : m_light;
    // The arrival number keeps keys unique, so emplace() can't drop a request with an equal
    // finish.
    lane.emplace(std::pair(finish, m_arrivals++), Waiting{std::move(request), start});
}

bool HVXRequestQueue::canTake() const {
    return !m_light.empty() || (!m_costly.empty() && m_costlyRunning < m_costlyWorkers);
}

std::optional<HVXRequestQueue::Taken> HVXRequestQueue::take() {
    const bool costlyMayRun = !m_costly.empty() && m_costlyRunning < m_costlyWorkers;
    const bool costly =
        costlyMayRun && (m_light.empty() || m_costly.begin()->first < m_light.begin()->first);
    if (!costly && m_light.empty()) return std::nullopt;
    Lane& lane = costly ? m_costly : m_light;
    Waiting waiting = std::move(lane.begin()->second);
    lane.erase(lane.begin());
    m_now = std::max(m_now, waiting.start);
    if (costly) ++m_costlyRunning;
    return Taken{std::move(waiting.request), costly};
}

void HVXRequestQueue::finished(bool costly) {
    if (costly && m_costlyRunning > 0) --m_costlyRunning;
}
