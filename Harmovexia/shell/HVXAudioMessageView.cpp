#include "HVXAudioMessageView.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/library/HVXBrowsePaneBindingsHelper.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/hvx8/HVX8ColoredButton.h"
#include "djexchange/HVXRekordboxQueue.h"
#include "djexchange/HVXTraktorQueue.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataSong.h"

namespace {

constexpr int kFadeMilliseconds = 200;
constexpr int kMargin = 20;
constexpr int kButtonWidth = 190;
constexpr int kButtonHeight = 32;
constexpr double kSummaryLineHeight = 20.0;

bool gDismissed = false;

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

HVX8ColoredButton* makeButton(const QString& title, QWidget* parent) {
    auto* button = new HVX8ColoredButton(parent);
    button->coloredCell().setTitle(title);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The panels' buttons: dark text on the palette's accent, solid in both looks.
void styleButton(HVX8ColoredButton& button) {
    QColor accent = HVXColors::shadowColor();
    accent.setAlphaF(1.0);
    button.setBackgroundColor(accent);
    button.coloredCell().setTextColor(HVXColors::dark2Color());
}

QColor titleColor() { return HVXAppearance::usingDarkMode() ? Qt::white : Qt::black; }

// waveColor, not lightTextColor, keeps the message at 4.5:1 on the light panel.
QColor messageColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkTextGrayColor() : HVXColors::waveColor();
}

void colourLabel(QLabel& label, const QColor& text, const QColor& background) {
    HVXSetTextColor(label, text);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, background);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
}

}  // namespace

HVXMessageTextField::HVXMessageTextField(QWidget* parent) : QLabel(parent) {
    setTextInteractionFlags(Qt::NoTextInteraction);
}

HVXAudioMessageView::HVXAudioMessageView(QWidget* parent)
    : HVXMessageView(parent),
      m_warningController(HVXAudioWarningController::warningController()),
      m_titleField(new HVXMessageTextField(this)),
      m_messageField(new HVXMessageTextField(this)),
      m_countField(new HVXMessageTextField(this)),
      m_fixButton(makeButton(HVXAudioWarningController::buttonTitle(), this)),
      m_improveView(new HVXAudioImproveView(*this)),
      m_countOpacity(new QGraphicsOpacityEffect(m_countField)) {
    setObjectName(QStringLiteral("audioMessageView"));
    m_titleField->setObjectName(QStringLiteral("title"));
    m_titleField->setText(tr("Improve Audio Quality"));
    m_titleField->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), 15));
    m_messageField->setObjectName(QStringLiteral("message"));
    m_messageField->setWordWrap(true);
    m_messageField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageField->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 13));
    m_countField->setObjectName(QStringLiteral("count"));
    m_countField->setGraphicsEffect(m_countOpacity);
    m_fixButton->setObjectName(QStringLiteral("fixButton"));
    connect(m_fixButton, &QAbstractButton::clicked, this, &HVXAudioMessageView::fix);
    for (QWidget* widget :
         {static_cast<QWidget*>(m_titleField), static_cast<QWidget*>(m_messageField),
          static_cast<QWidget*>(m_fixButton)}) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(0.0);
        widget->setGraphicsEffect(effect);
        m_warningOpacities.push_back(effect);
    }
    m_improveView->hide();
    setupTextFields();

    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    for (const QString& name : {HVXTaggerWillStartNotification, HVXTaggerDidStopNotification,
                                HVXTaggerDidProgressNotification}) {
        m_observers.push_back(
            center.addObserver(name, nullptr, [this](const HVXNotification& notification) {
                taggerChanged(qobject_cast<HVXTagger*>(notification.object()));
            }));
    }
    for (const auto& queue : std::initializer_list<std::shared_ptr<HVXDJ::HVXDJExportQueue>>{
             HVXDJ::HVXRekordboxQueue::sharedQueue(), HVXDJ::HVXTraktorQueue::sharedQueue()}) {
        connect(queue.get(), &HVXDJ::HVXDJExportQueue::progressChanged, this, [this] {
            relayoutIfShowingChanged();
            updateCountField();
        });
    }
    m_settingObservation = std::make_unique<Observe>(&defaults(), HVXShowAudioQualityWarningsKey,
                                                     [this](const QVariant&) { updateLayout(); });
    updateLayout();
}

HVXAudioMessageView::~HVXAudioMessageView() = default;

bool HVXAudioMessageView::isDismissed() { return gDismissed; }

void HVXAudioMessageView::resetDismissed() { gDismissed = false; }

void HVXAudioMessageView::setCollectionsController(HVXCollectionsArrayController* controller) {
    m_collectionsController = controller;
    if (controller) {
        connect(controller, &HVXArrayController::selectionChanged, this,
                &HVXAudioMessageView::updateLayout);
        connect(controller, &HVXArrayController::arrangedObjectsChanged, this,
                &HVXAudioMessageView::updateLayout);
    }
    updateLayout();
}

void HVXAudioMessageView::setItemController(HVXArrayController* controller) {
    m_itemController = controller;
    if (controller) {
        connect(controller, &HVXArrayController::selectionChanged, this, [this] {
            if (!state().isImproveView) updateLayout();
        });
    }
    updateLayout();
}

void HVXAudioMessageView::setBindingsHelper(HVXBrowsePaneBindingsHelper* helper) {
    m_bindingsHelper = helper;
    if (helper) {
        connect(helper, &HVXBrowsePaneBindingsHelper::songsCountChanged, this, [this] {
            relayoutIfShowingChanged();
            updateCountField();
        });
        auto summary = [this, helper] {
            m_improveView->updateImproveFields(helper->clipCount(),
                                               helper->quietCount() + helper->loudCount());
        };
        for (auto signal : {&HVXBrowsePaneBindingsHelper::quietCountChanged,
                            &HVXBrowsePaneBindingsHelper::loudCountChanged,
                            &HVXBrowsePaneBindingsHelper::clipCountChanged})
            connect(helper, signal, this, summary);
        summary();
    }
    updateLayout();
}

void HVXAudioMessageView::setAnalysisController(HVXAnalysisController* controller) {
    m_analysisController = controller;
    if (controller) {
        connect(controller, &HVXAnalysisController::statusTextChanged, this, [this] {
            relayoutIfShowingChanged();
            updateCountField();
        });
    }
    updateLayout();
}

void HVXAudioMessageView::setWarningController(HVXAudioWarningController controller) {
    m_warningController = std::move(controller);
}

std::shared_ptr<HVXDataSong> HVXAudioMessageView::selectedSong() const {
    if (!m_itemController || m_itemController->selectionIndexes().size() != 1) return nullptr;
    const HVXArrayController::Object object = m_itemController->selectedObjects().value(0);
    if (auto song = std::dynamic_pointer_cast<HVXDataSong>(object)) return song;
    if (auto row = std::dynamic_pointer_cast<HVXAnalysisFile>(object)) return row->song();
    return nullptr;
}

HVXAudioMessageState HVXAudioMessageView::state() const {
    HVXAudioMessageState state;
    state.warningsEnabled = defaults().boolForKey(HVXShowAudioQualityWarningsKey);
    state.isBrowsePaneView = bool(m_analysisController);
    if (m_collectionsController) {
        state.isImproveView = m_collectionsController->isImproveCollectionSelected();
        state.isAnalysisView = m_collectionsController->isAnalysisFolderSelected();
    }
    state.dismissed = gDismissed;
    if (m_analysisController) {
        state.isAnalyzing = m_analysisController->isAnalyzing();
        state.analysisStatusText = m_analysisController->statusText();
    }
    if (m_bindingsHelper) state.songsCountString = m_bindingsHelper->songsCountString();
    if (m_cuePointTagger) {
        state.cuePointTaggerRunning = m_cuePointTagger->isRunning();
        state.cuePointTaggerProgress = m_cuePointTagger->progress();
    }
    if (m_tagger) {
        state.taggerRunning = m_tagger->isRunning();
        state.taggerProgress = m_tagger->progress();
    }
    state.rekordboxStage = HVXDJ::HVXRekordboxQueue::sharedQueue()->progress().stage;
    state.traktorStage = HVXDJ::HVXTraktorQueue::sharedQueue()->progress().stage;
    const std::shared_ptr<HVXDataSong> song = selectedSong();
    state.selectedSongShouldPostProcess = song && HVXDataSongTags::shouldPostProcess(*song);
    return state;
}

void HVXAudioMessageView::taggerChanged(HVXTagger* tagger) {
    if (tagger) (tagger->isCuePointTagger() ? m_cuePointTagger : m_tagger) = tagger;
    relayoutIfShowingChanged();
    updateCountField();
}

void HVXAudioMessageView::fix() { m_warningController.fix(); }

void HVXAudioMessageView::dismiss() {
    gDismissed = true;
    updateLayout();
}

void HVXAudioMessageView::relayoutIfShowingChanged() {
    if (m_isShowingWarning != state().shouldShowWarning()) updateLayout();
}

void HVXAudioMessageView::updateLayout() {
    const HVXAudioMessageState now = state();
    m_isShowingWarning = now.shouldShowWarning();
    if (now.hidesPanel()) {
        hide();
    } else {
        show();
        setFixedHeight(int(now.panelHeight()));
    }
    updateMode();
    updateMessage();
    updateCountField();
}

void HVXAudioMessageView::updateMode() {
    const HVXAudioMessageState now = state();
    const bool show = now.shouldShowWarning();
    for (QWidget* widget :
         {static_cast<QWidget*>(m_titleField), static_cast<QWidget*>(m_messageField),
          static_cast<QWidget*>(m_fixButton)})
        widget->setVisible(show);
    m_countField->hide();
    if (show != m_fadedIn) {
        m_fadedIn = show;
        auto* fade = new QParallelAnimationGroup(this);
        auto addFade = [fade](QGraphicsOpacityEffect* effect, double to) {
            auto* animation = new QPropertyAnimation(effect, "opacity");
            animation->setDuration(kFadeMilliseconds);
            animation->setEndValue(to);
            fade->addAnimation(animation);
        };
        addFade(m_countOpacity, show ? 0.0 : 1.0);
        for (QGraphicsOpacityEffect* effect : m_warningOpacities) addFade(effect, show ? 1.0 : 0.0);
        connect(fade, &QAbstractAnimation::finished, this, &HVXAudioMessageView::fadeFinished);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_improveView->setVisible(now.isImproveView && !now.dismissed);
    layoutChildren();
}

void HVXAudioMessageView::fadeFinished() {
    const bool shown = m_warningOpacities.back()->opacity() != 0.0;
    for (QWidget* widget :
         {static_cast<QWidget*>(m_titleField), static_cast<QWidget*>(m_messageField),
          static_cast<QWidget*>(m_fixButton)})
        widget->setVisible(shown);
    m_countField->hide();
}

void HVXAudioMessageView::updateMessage() {
    if (!state().shouldShowWarning()) return;
    if (const std::shared_ptr<HVXDataSong> song = selectedSong())
        m_warningController.updateWithSong(*song);
    m_messageField->setText(m_warningController.informationText());
}

void HVXAudioMessageView::updateCountField() {
    const HVXAudioMessageState now = state();
    if (now.isBrowsePaneView) m_countField->setText(now.countText());
}

void HVXAudioMessageView::setupTextFields() {
    const QColor background = backgroundColor();
    colourLabel(*m_titleField, titleColor(), background);
    colourLabel(*m_messageField, messageColor(), background);
    colourLabel(*m_countField, messageColor(), background);
    styleButton(*m_fixButton);
    m_improveView->setupTextFields();
}

void HVXAudioMessageView::appearanceChanged() {
    setupTextFields();
    HVXMessageView::appearanceChanged();
    update();
}

QSize HVXAudioMessageView::sizeHint() const {
    return {400, int(HVXAudioMessageState::kShownHeight)};
}

void HVXAudioMessageView::resizeEvent(QResizeEvent* event) {
    HVXMessageView::resizeEvent(event);
    layoutChildren();
}

void HVXAudioMessageView::layoutChildren() {
    const int textWidth = std::max(0, width() - 3 * kMargin - kButtonWidth);
    m_titleField->setGeometry(kMargin, 12, textWidth, 22);
    m_messageField->setGeometry(kMargin, 36, textWidth, 40);
    m_fixButton->setGeometry(width() - kMargin - kButtonWidth,
                             (int(HVXAudioMessageState::kShownHeight) - kButtonHeight) / 2,
                             kButtonWidth, kButtonHeight);
    const HVXAudioMessageState now = state();
    // The status line's origin counts from the panel's lower edge.
    const int countOrigin = now.shouldShowWarning() || now.isImproveView ? 22 : 6;
    m_countField->setGeometry(kMargin, height() - countOrigin - 18, width() - 2 * kMargin, 18);
    m_improveView->setGeometry(rect());
}

HVXAudioImproveView::HVXAudioImproveView(HVXAudioMessageView& panel)
    : HVXMessageView(&panel),
      m_improveTitle(new HVXMessageTextField(this)),
      m_summaryField(new HVXMessageTextField(this)),
      m_fixButton(makeButton(HVXAudioWarningController::buttonTitle(), this)),
      m_dismissButton(makeButton(tr("DISMISS"), this)) {
    setObjectName(QStringLiteral("improveView"));
    m_improveTitle->setText(tr("Improve Your Tracks"));
    m_improveTitle->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), 15));
    m_summaryField->setWordWrap(true);
    m_summaryField->setTextFormat(Qt::RichText);
    m_summaryField->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 13));
    m_dismissButton->setObjectName(QStringLiteral("dismissButton"));
    connect(m_fixButton, &QAbstractButton::clicked, &panel, &HVXAudioMessageView::fix);
    connect(m_dismissButton, &QAbstractButton::clicked, &panel, &HVXAudioMessageView::dismiss);
    updateImproveFields(0, 0);
}

QColor HVXAudioImproveView::backgroundColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkTextClickedColor()
                                          : HVXColors::lightBackgroundColor();
}

void HVXAudioImproveView::updateImproveFields(quint64 clipCount, quint64 quietOrLoudCount) {
    const QLocale locale;
    const QString text =
        QStringLiteral(
            "Your collection has %1 %2 and %3 tracks lacking dynamic range or too soft. "
            "Lustrafy can automatically improve your DJ performance.")
            .arg(locale.toString(clipCount),
                 clipCount == 1 ? QStringLiteral("clipped peak") : QStringLiteral("clipped peaks"),
                 locale.toString(quietOrLoudCount));
    m_summaryField->setText(QStringLiteral("<div style=\"line-height: %1px\">%2</div>")
                                .arg(kSummaryLineHeight)
                                .arg(text.toHtmlEscaped()));
}

void HVXAudioImproveView::setupTextFields() {
    colourLabel(*m_improveTitle, titleColor(), backgroundColor());
    colourLabel(*m_summaryField, messageColor(), backgroundColor());
    for (HVX8ColoredButton* button : {m_fixButton, m_dismissButton}) styleButton(*button);
}

void HVXAudioImproveView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
}

void HVXAudioImproveView::resizeEvent(QResizeEvent* event) {
    HVXMessageView::resizeEvent(event);
    const int textWidth = std::max(0, width() - 4 * kMargin - 2 * kButtonWidth);
    m_improveTitle->setGeometry(kMargin, 8, textWidth, 22);
    m_summaryField->setGeometry(kMargin, 30, textWidth, 50);
    const int buttonY = (height() - kButtonHeight) / 2;
    m_fixButton->setGeometry(width() - 2 * (kMargin + kButtonWidth), buttonY, kButtonWidth,
                             kButtonHeight);
    m_dismissButton->setGeometry(width() - kMargin - kButtonWidth, buttonY, kButtonWidth,
                                 kButtonHeight);
}
