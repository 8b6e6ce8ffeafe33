/*
 * Asks a two-button question and turns the click into a number. Each button hands its answer to
 * decideLocateFile, whose done() ends the exec() that runModal is waiting in and becomes its
 * return value.
 */
#include "HVXFileNotFoundWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HVXFileNotFoundWindow::HVXFileNotFoundWindow(QWidget* parent)
    : QDialog(parent),
      m_message(new QLabel(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)),
      m_locate(new QPushButton(tr("Locate..."), this)) {
    setWindowTitle(tr("File Not Found"));
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(360);
    // An auto-default button becomes the default while it has the focus; turned off, Enter stays
    // with Locate.
    m_cancel->setAutoDefault(false);
    m_locate->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { decideLocateFile(kCancelAnswer); });
    connect(m_locate, &QPushButton::clicked, this, [this] { decideLocateFile(kLocateAnswer); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_locate);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addSpacing(8);
    layout->addLayout(buttons);
}

int HVXFileNotFoundWindow::runModal(const QString& message) {
    m_message->setText(message);
    adjustSize();
    return exec();
}

void HVXFileNotFoundWindow::decideLocateFile(int tag) { done(tag); }
