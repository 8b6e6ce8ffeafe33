/*
 * Saves from a single-shot timer or at once, through the same function.
 */
#include "HVXSaveScheduler.h"

HVXSaveScheduler::HVXSaveScheduler(std::function<void()> save, std::chrono::milliseconds delay,
                                   QObject* parent)
    : QObject(parent), m_save(std::move(save)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_save(); });
}

void HVXSaveScheduler::saveSoon() {
    // Restarting a running timer would let steady requests keep postponing the save.
    if (!m_timer.isActive()) m_timer.start();
}

void HVXSaveScheduler::saveNow() {
    m_timer.stop();
    m_save();
}
