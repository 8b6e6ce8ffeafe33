/*
 * Carries a progress's count changes from whichever thread makes them to a bar on the main thread.
 * The observer callback only queues a block, which checks that the controller and the progress
 * still exist and belong together before it updates the bar.
 */
#include "ProgressViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <cmath>

#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFoundationLog.h"

QWidget* ProgressViewController::loadView() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(12);
    m_label = new QLabel(m_leftLabelText);
    m_progressBar = new QProgressBar;
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_label);
    layout->addWidget(m_progressBar, 1);
    return row;
}

void ProgressViewController::setLeftLabelText(const QString& text) {
    m_leftLabelText = text;
    if (m_label) m_label->setText(text);
}

void ProgressViewController::setProgress(std::shared_ptr<HVXProgress> progress) {
    // The observer was given a raw pointer to the old progress, so it goes before the shared
    // pointer that may be the last to keep that object alive.
    m_progressObserver.reset();
    m_progress = std::move(progress);
    if (!m_progress) return;
    const QPointer<ProgressViewController> self(this);
    const std::weak_ptr<HVXProgress> observed = m_progress;
    m_progressObserver = std::make_unique<Observe>(
        m_progress.get(), QStringLiteral("completedUnitCount"), [self, observed](const QVariant&) {
            HVXDispatchQueue::mainAsync([self, observed] {
                const auto progress = observed.lock();
                // A block queued for an earlier progress can run after the switch; the comparison
                // drops it.
                if (self && progress && progress == self->m_progress) self->updateBar();
            });
        });
}

void ProgressViewController::updateBar() {
    if (!m_progressBar) return;
    HVXLog(QString::number(m_progress->completedUnitCount()) + QStringLiteral(" / ") +
           QString::number(m_progress->totalUnitCount()));
    const double range = m_progressBar->maximum() - m_progressBar->minimum();
    // With the range of 1000 a fraction of 0.4567 gives 456.7, rounded to 457.
    m_progressBar->setValue(int(std::lround(range * m_progress->fractionCompleted())));
}
