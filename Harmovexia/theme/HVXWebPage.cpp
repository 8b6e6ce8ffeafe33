#include "HVXWebPage.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <utility>

namespace HVXWebPage {

namespace {

Opener& currentOpener() {
    static Opener opener;
    return opener;
}

}  // namespace

QString noBrowserMessage(const QUrl& url) {
    return QCoreApplication::translate("HVXWebPage",
                                       "No web browser was found to open %1. You can copy the "
                                       "address and open it on another device.")
        .arg(url.toString());
}

Opener setOpener(Opener opener) { return std::exchange(currentOpener(), std::move(opener)); }

bool open(const QUrl& url, QWidget* parent) {
    const Opener& opener = currentOpener();
    if (url.isValid() && (opener ? opener(url) : QDesktopServices::openUrl(url))) return true;
    // A pop-up closes first; the message goes over the window it came from.
    QWidget* window = parent ? parent->window() : nullptr;
    if (window && window->windowType() == Qt::Popup) {
        window->close();
        window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                noBrowserMessage(url), QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("noWebBrowserMessage"));
    // The text, address included, can be selected with the mouse or the keyboard and copied.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = box->addButton(QCoreApplication::translate("HVXWebPage", "Copy Address"),
                                       QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyAddressButton"));
    const QString address = url.toString();
    QObject::connect(copy, &QPushButton::clicked, box,
                     [address] { QGuiApplication::clipboard()->setText(address); });
    // Escape answers OK, as the one button that closes the message.
    box->setEscapeButton(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    return false;
}

}  // namespace HVXWebPage
