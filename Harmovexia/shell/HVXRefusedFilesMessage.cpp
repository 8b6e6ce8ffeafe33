#include "HVXRefusedFilesMessage.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "platform/foundation/HVXFilePath.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("HVXRefusedFilesMessage", text); }

// A person's words for the refusal.
QString reasonText(HVXFileRefusal refusal) {
    switch (refusal) {
        case HVXFileRefusal::UnsupportedType:
            return tr("not a kind of file Harmovexia reads");
        case HVXFileRefusal::NotRegularFile:
            return tr("not a file");
        case HVXFileRefusal::Unreadable:
            return tr("it cannot be read (missing, or no permission)");
        case HVXFileRefusal::Vanished:
            return tr("it was moved or deleted before its analysis");
        default:
            return HVXFileRefusalReason(refusal);
    }
}

QMessageBox* showFilesMessage(QWidget* window, const HVXRefusedFiles& refused,
                              const QString& headline) {
    if (refused.isEmpty()) return nullptr;
    QStringList lines;
    bool unsupported = false;
    for (const auto& [path, refusal] : refused) {
        lines.append(QStringLiteral("%1: %2").arg(
            HVXFilePath::displayText(HVXFilePath::fileName(path)), reasonText(refusal)));
        unsupported = unsupported || refusal == HVXFileRefusal::UnsupportedType;
    }
    if (unsupported) {
        lines.append(QString());
        lines.append(tr("Harmovexia reads %1 files.")
                         .arg(HVXAnalysisFile::supportedFileTypes().join(QStringLiteral(", "))));
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), headline,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("refusedFilesMessage"));
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    return box;
}

}  // namespace

QMessageBox* HVXShowRefusedFilesMessage(QWidget* window, const HVXRefusedFiles& refused) {
    return showFilesMessage(
        window, refused,
        refused.size() == 1
            ? tr("This file was not added for analysis:")
            : tr("These %1 files were not added for analysis:").arg(refused.size()));
}

QMessageBox* HVXShowDroppedFilesMessage(QWidget* window, const HVXRefusedFiles& dropped) {
    return showFilesMessage(
        window, dropped,
        dropped.size() == 1
            ? tr("This file was taken out of the analysis queue:")
            : tr("These %1 files were taken out of the analysis queue:").arg(dropped.size()));
}
