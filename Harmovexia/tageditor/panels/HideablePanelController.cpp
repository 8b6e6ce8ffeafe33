/*
 * Turns each request to show, hide or swap into a Step of three callbacks and plays the steps
 * through one height animation. The setup callback prepares the strip or declines the step,
 * targetHeight is asked only after that, and completion runs when the animation ends. m_hidden
 * changes only in completions, so during an animation it still tells the state before it. Panels
 * are held in QPointers throughout, as one may be destroyed while its step waits.
 */
#include "HideablePanelController.h"

#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

HideablePanelController::HideablePanelController()
    : m_animation(new QPropertyAnimation(this, "panelHeight", this)) {
    m_animation->setDuration(kAnimationMilliseconds);
    connect(m_animation, &QPropertyAnimation::finished, this,
            &HideablePanelController::animationEnded);
}

HideablePanelController::~HideablePanelController() = default;

QWidget* HideablePanelController::loadView() {
    auto* strip = new QWidget;
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    strip->setFixedHeight(0);
    return strip;
}

void HideablePanelController::setPresentedViewController(
    TagEditingUtilityViewController* controller) {
    const QPointer<TagEditingUtilityViewController> old = m_presented;
    if (old == controller) return;
    bool swapping = false;
    if (old) {
        if (!m_hidden) {
            // Without the pin the strip would collapse as soon as the old panel leaves the layout,
            // and the animation would have no height to start from.
            pinHeight(view()->height());
            swapping = true;
        }
        removeEmbedded();
    }
    m_presented = controller;
    if (!controller) {
        if (swapping)
            enqueue({[] { return true; }, [] { return 0; },
                     [this, old] {
                         m_hidden = true;
                         if (old) old->setActive(false);
                     }});
        return;
    }
    if (!swapping) return;
    embed(*controller);
    const QPointer<TagEditingUtilityViewController> added = controller;
    // The panel is already embedded here, so its target is measured now and the step's setup has
    // nothing left to decide. A show step embeds in its setup and measures after it.
    const int target = fittingHeight(*controller);
    if (auto* embedable = dynamic_cast<EmbedableViewController*>(controller)) {
        m_heightFollower = &embedable->heightConstrainedView();
        m_heightFollower->setFixedHeight(panelHeight());
    }
    enqueue({[] { return true; }, [target] { return target; },
             [this, old, added] {
                 releaseHeight();
                 if (old) old->setActive(false);
                 if (added) added->setActive(true);
             }});
}

// Decides by m_hidden at the time of the call. Two quick calls on a hidden strip therefore both
// queue a show, and the second is dropped by its setup.
void HideablePanelController::toggleVisibility() {
    if (m_hidden)
        show();
    else
        hide();
}

void HideablePanelController::show() {
    if (!m_presented) return;
    const QPointer<TagEditingUtilityViewController> child = m_presented;
    enqueue({[this, child] {
                 if (!m_hidden || !child) return false;
                 embed(*child);
                 return true;
             },
             [child] { return child ? fittingHeight(*child) : 0; },
             [this, child] {
                 m_hidden = false;
                 if (child) child->setActive(true);
                 releaseHeight();
             }});
}

void HideablePanelController::hide() {
    if (!m_presented) return;
    const QPointer<TagEditingUtilityViewController> child = m_presented;
    enqueue({[this] {
                 if (m_hidden) return false;
                 pinHeight(view()->height());
                 return true;
             },
             [] { return 0; },
             [this, child] {
                 // The panel stays in the strip until the collapse is over, so it remains visible
                 // while shrinking. The height is not released afterwards: the strip stays fixed
                 // at 0.
                 removeEmbedded();
                 m_hidden = true;
                 if (child) child->setActive(false);
             }});
}

int HideablePanelController::panelHeight() const {
    return const_cast<HideablePanelController*>(this)->view()->height();
}

void HideablePanelController::setPanelHeight(int height) {
    view()->setFixedHeight(height);
    if (m_heightFollower) m_heightFollower->setFixedHeight(height);
}

void HideablePanelController::enqueue(Step step) {
    m_steps.push_back(std::move(step));
    // Starting through a timer lets the caller finish first. Several requests in one turn post
    // several timers; the extra ones find a step running or the queue empty and do nothing.
    if (!m_stepRunning) QTimer::singleShot(0, this, &HideablePanelController::startNextStep);
}

void HideablePanelController::startNextStep() {
    while (!m_stepRunning && !m_steps.empty()) {
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        // A declined step is dropped without an animation or a signal, and the loop goes on to the
        // next one.
        if (!step.setup()) continue;
        m_stepRunning = true;
        m_completion = std::move(step.completion);
        emit animationStarted();
        m_animation->setStartValue(panelHeight());
        m_animation->setEndValue(step.targetHeight());
        m_animation->start();
    }
}

void HideablePanelController::animationEnded() {
    const auto completion = std::move(m_completion);
    m_completion = nullptr;
    // m_stepRunning is still true here, so a step queued by the completion posts no timer of its
    // own; the check at the end starts it. The flag is cleared before the signal, so a listener
    // sees isBusy() false if nothing waits.
    completion();
    m_stepRunning = false;
    emit animationFinished();
    if (!m_steps.empty()) QTimer::singleShot(0, this, &HideablePanelController::startNextStep);
}

void HideablePanelController::embed(TagEditingUtilityViewController& controller) {
    view()->layout()->addWidget(controller.view());
    controller.view()->show();
    m_embedded = &controller;
}

void HideablePanelController::removeEmbedded() {
    if (!m_embedded) return;
    QWidget* panel = m_embedded->view();
    view()->layout()->removeWidget(panel);
    panel->hide();
    // Adding the view to the layout made the strip its parent. Clearing that keeps the strip from
    // deleting a view that belongs to the panel.
    panel->setParent(nullptr);
    m_embedded = nullptr;
}

void HideablePanelController::pinHeight(int height) { view()->setFixedHeight(height); }

void HideablePanelController::releaseHeight() {
    for (QWidget* pinned : {view(), m_heightFollower.data()}) {
        if (!pinned) continue;
        // setFixedHeight set both the minimum and the maximum, so both have to be undone before
        // the layout can decide the height again.
        pinned->setMinimumHeight(0);
        pinned->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    m_heightFollower = nullptr;
}

int HideablePanelController::fittingHeight(TagEditingUtilityViewController& controller) {
    return controller.view()->sizeHint().height();
}
