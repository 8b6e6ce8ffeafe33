#pragma once
/*
 * HideablePanelController: a strip that shows one utility panel at the panel's natural height,
 * collapses to zero height, and swaps panels, animating its height each time (0.25 s).
 *
 * - show, hide and swap steps wait in a first-in, first-out queue; each starts on a later turn
 *   of the event loop once the one before has finished, so animations never overlap. A step
 *   decides at its start, against the state the steps before it left (a show on a shown strip
 *   does nothing).
 * - While collapsed or animating, the strip's height is pinned; once shown, the panel's own
 *   layout decides it.
 * - Setting the presented panel while hidden only stores it; while shown, the old panel is taken
 *   out at once, the new one embedded, and the strip animates from its height to the new one's;
 *   at the end the old panel is inactive and the new one active. An EmbedableViewController's
 *   view is pinned with the strip through that animation. Panels are not owned.
 * Main thread.
 */
#include <QPointer>
#include <deque>
#include <functional>

#include "TagEditingUtilityViewController.h"

class QPropertyAnimation;

class HideablePanelController : public HVXViewController {
    Q_OBJECT
    Q_PROPERTY(int panelHeight READ panelHeight WRITE setPanelHeight)
public:
    static constexpr int kAnimationMilliseconds = 250;

    HideablePanelController();
    ~HideablePanelController() override;

    bool isHidden() const { return m_hidden; }
    TagEditingUtilityViewController* presentedViewController() const { return m_presented; }
    void setPresentedViewController(TagEditingUtilityViewController* controller);
    // The panel whose view is in the strip, if any.
    TagEditingUtilityViewController* embeddedViewController() const { return m_embedded; }

    // A step is animating or waiting.
    bool isBusy() const { return m_stepRunning || !m_steps.empty(); }

    void toggleVisibility();
    void show();
    void hide();

    int panelHeight() const;
    void setPanelHeight(int height);

signals:
    void animationStarted();
    void animationFinished();

protected:
    QWidget* loadView() override;

private:
    struct Step {
        std::function<bool()> setup;
        std::function<int()> targetHeight;
        std::function<void()> completion;
    };

    void enqueue(Step step);
    void startNextStep();
    void animationEnded();
    void embed(TagEditingUtilityViewController& controller);
    void removeEmbedded();
    void pinHeight(int height);
    void releaseHeight();
    static int fittingHeight(TagEditingUtilityViewController& controller);

    bool m_hidden = true;
    QPointer<TagEditingUtilityViewController> m_presented;
    QPointer<TagEditingUtilityViewController> m_embedded;
    std::deque<Step> m_steps;
    bool m_stepRunning = false;
    std::function<void()> m_completion;
    QPropertyAnimation* m_animation = nullptr;
    // The embedable panel's view pinned with the strip while a swap animates.
    QPointer<QWidget> m_heightFollower;
};
