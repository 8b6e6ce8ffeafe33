/*
 * Builds the feedback form in code and hands its comment to a feedback controller. The Send and
 * Close buttons lead to sendFeedback and dismiss, which report the end through the same
 * notification, so an observer can close the form without knowing which was pressed. The text
 * field made in loadView is the only input, and sendFeedback copes with its absence.
 */
#include "BetaFeedbackViewController.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/toolkit/HVXBeep.h"
#include "platform/toolkit/HVXFeedbackController.h"

QColor FeedbackMessageView::frameColor() { return QColor::fromRgbF(0.74f, 0.74f, 0.74f); }

QRectF FeedbackMessageView::frameRect() const {
    const QRectF bounds = rect();
    // For bounds of 200 by 100 this spans 0 to 202 and 0 to 102 in y-up terms, so the right and
    // top edges lie outside the widget and are clipped.
    const QRectF grownAndMovedUp = bounds.adjusted(-1, -1, 1, 1).translated(1, 1);
    return HVXYUp::rect(bounds, grownAndMovedUp);
}

void FeedbackMessageView::paintEvent(QPaintEvent* event) {
    HVXMessageView::paintEvent(event);
    QPainter painter(this);
    const QRectF frame = frameRect();
    // A frame drawn inside its rectangle, one point wide.
    painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 1), frameColor());
    // The bottom of a QRectF is top plus height, so one point is taken off to keep the line inside
    // the frame; the right edge below does the same.
    painter.fillRect(QRectF(frame.left(), frame.bottom() - 1, frame.width(), 1), frameColor());
    painter.fillRect(QRectF(frame.left(), frame.top(), 1, frame.height()), frameColor());
    painter.fillRect(QRectF(frame.right() - 1, frame.top(), 1, frame.height()), frameColor());
}

BetaFeedbackViewController::BetaFeedbackViewController() = default;

QWidget* BetaFeedbackViewController::loadView() {
    auto* view = new FeedbackMessageView;
    view->setObjectName(QStringLiteral("BetaFeedbackView"));
    auto* shadow = new QGraphicsDropShadowEffect(view);
    shadow->setColor(HVXColors::shadowColor());
    // Minus 6 in y-up terms means the shadow falls 6 points below the panel.
    shadow->setOffset(HVXYUp::offset(QPointF(0, -6)));
    shadow->setBlurRadius(16);
    view->setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(tr("Tell us what you think"), view);
    layout->addWidget(title);
    m_feedbackTextField = new QPlainTextEdit(view);
    m_feedbackTextField->setObjectName(QStringLiteral("feedbackTextField"));
    m_feedbackTextField->setPlaceholderText(tr("Type your comments in this space."));
    // The stretch of 1 gives the field all the height that the title and the buttons leave.
    layout->addWidget(m_feedbackTextField, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(tr("Close"), view);
    close->setObjectName(QStringLiteral("dismissButton"));
    auto* send = new QPushButton(tr("Send"), view);
    send->setObjectName(QStringLiteral("sendButton"));
    send->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(send);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &BetaFeedbackViewController::dismiss);
    connect(send, &QPushButton::clicked, this, &BetaFeedbackViewController::sendFeedback);
    return view;
}

void BetaFeedbackViewController::sendFeedback() {
    QPlainTextEdit* field = m_feedbackTextField;
    const QString comment = field ? field->toPlainText() : QString();
    if (comment.isEmpty()) {
        // A widget without a parent is its own window; the focus moves only when the field sits
        // inside another widget.
        if (field && field->window() != field) field->setFocus();
        HVXBeep();
        return;
    }
    HVXFeedbackController& sender =
        m_feedbackController ? *m_feedbackController : HVXFeedbackController::sharedController();
    sender.setCrashReport(false);
    sender.setSubject(QStringLiteral("Beta Feedback"));
    sender.setMessage(comment);
    sender.sendFeedback();
    // The controller may be the shared one, so the texts are cleared to keep them out of its next
    // use.
    sender.setSubject(QString());
    sender.setMessage(QString());
    // The comment has already been handed over at this point; a hidden form only goes without the
    // sheet and the notification.
    if (!field || !field->isVisible()) return;
    if (m_feedbackSentPresenter) m_feedbackSentPresenter();
    HVXNotificationCenter::defaultCenter().post(DidSendFeedbackNotification, this);
}

void BetaFeedbackViewController::dismiss() {
    HVXNotificationCenter::defaultCenter().post(DidSendFeedbackNotification, this);
}
