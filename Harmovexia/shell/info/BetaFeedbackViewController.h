#pragma once
/*
 * The feedback form: a field for a comment on a framed, themed panel, sent as "Beta Feedback".
 *
 * - sendFeedback: an empty comment beeps and focuses the field; otherwise the shared feedback
 *   controller sends it (its subject and message cleared afterwards), and, while the form is in
 *   a window, the feedback-sent presenter (the application's sheet, when set) runs and
 *   "DidSendFeedback" is posted with the controller, on which the presenter closes the form.
 * - dismiss posts "DidSendFeedback" without sending.
 * FeedbackMessageView draws a 1-point frame (white 0.74) round its bounds grown by 1 and moved
 * 1 up and right in y-up terms, so only its left and bottom edges show. Main thread only.
 */
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>

#include "Harmovexia/theme/HVXMessageView.h"
#include "platform/toolkit/HVXViewController.h"

class HVXFeedbackController;

inline const QString DidSendFeedbackNotification = QStringLiteral("DidSendFeedback");

class FeedbackMessageView : public HVXMessageView {
    Q_OBJECT
public:
    using HVXMessageView::HVXMessageView;
    static QColor frameColor();
    // The frame's rectangle in widget coordinates; its inner 1-point band is drawn.
    QRectF frameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class BetaFeedbackViewController : public HVXViewController {
    Q_OBJECT
public:
    BetaFeedbackViewController();

    QPlainTextEdit* feedbackTextField() const { return m_feedbackTextField; }
    // The sender (tests give their own); the shared controller by default.
    void setFeedbackController(HVXFeedbackController* controller) {
        m_feedbackController = controller;
    }
    // Shows the application's feedback-sent sheet; unset, no sheet shows.
    void setFeedbackSentPresenter(std::function<void()> presenter) {
        m_feedbackSentPresenter = std::move(presenter);
    }

    void sendFeedback();
    void dismiss();

protected:
    QWidget* loadView() override;

private:
    QPointer<QPlainTextEdit> m_feedbackTextField;
    HVXFeedbackController* m_feedbackController = nullptr;
    std::function<void()> m_feedbackSentPresenter;
};
