/*
 * Builds the copier's window on first use and keeps its label in step with the manager's remaining
 * count. Count changes arrive by signal at updateMessage, which writes the label at once or,
 * within a frame of the last write, only sets a flag for the timer to act on. The text is composed
 * when it is written, so no count is stored here.
 */
#include "FileCopyingWindowController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "FileCopyingManager.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeWindow.h"

namespace {

constexpr std::chrono::milliseconds kFrame(16);

}  // namespace

FileCopyingWindowController::FileCopyingWindowController() {
    m_messageFrame.setSingleShot(true);
    m_messageFrame.setInterval(kFrame);
    connect(&m_messageFrame, &QTimer::timeout, this, [this] {
        // With nothing held back the timer stays stopped. Otherwise it is already inactive here,
        // being single-shot, so updateMessage writes the label and starts the next frame.
        if (!m_messageWaiting) return;
        m_messageWaiting = false;
        updateMessage();
    });
}

FileCopyingWindowController::~FileCopyingWindowController() = default;

void FileCopyingWindowController::setManager(FileCopyingManager* manager) {
    // Without this, a replaced manager's counts would go on calling updateMessage.
    if (m_manager) disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    if (manager)
        connect(manager, &FileCopyingManager::remainingFileCountChanged, this,
                &FileCopyingWindowController::updateMessage);
    updateMessage();
}

QString FileCopyingWindowController::message() const {
    if (!m_manager) return tr("Copying files...");
    return QStringLiteral("Copying %1 files...")
        .arg(QLocale().toString(m_manager->remainingFileCount()));
}

HVXThemeWindow& FileCopyingWindowController::window() {
    if (m_window) return *m_window;
    m_window = std::make_unique<HVXThemeWindow>();
    const QString name = QApplication::applicationDisplayName();
    m_window->setWindowTitle(name.isEmpty() ? QStringLiteral("Harmovexia") : name);

    auto* content = new QWidget;
    m_messageLabel = new QLabel;
    m_messageLabel->setFont(HVXFonts::shared().tabularDigitsFont(m_messageLabel->font()));
    m_cancelButton = new QPushButton(tr("Cancel"));
    connect(m_cancelButton, &QPushButton::clicked, this,
            &FileCopyingWindowController::cancelCopying);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(m_messageLabel);
    layout->addLayout(buttons);
    m_window->setCentralWidget(content);
    updateMessage();
    return *m_window;
}

void FileCopyingWindowController::showWindow() {
    HVXThemeWindow& shown = window();
    shown.show();
    shown.raise();
    shown.activateWindow();
    m_cancelButton->setEnabled(true);
}

void FileCopyingWindowController::cancelCopying() {
    if (m_manager) m_manager->cancelCopying();
    if (m_cancelButton) m_cancelButton->setEnabled(false);
}

void FileCopyingWindowController::updateMessage() {
    // The count can change before window() has built the label.
    if (!m_messageLabel) return;
    const bool shown = m_window->isVisible();
    // Counts of 5, 4 and 3 within one frame write 5 at once and 3 when the timer fires; 4 is never
    // painted. A hidden window has its text set directly, so it opens with the current count.
    if (shown && m_messageFrame.isActive()) {
        m_messageWaiting = true;
        return;
    }
    m_messageLabel->setText(message());
    if (shown) m_messageFrame.start();
}
