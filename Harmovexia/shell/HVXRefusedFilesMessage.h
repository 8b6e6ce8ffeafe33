#pragma once
/*
 * The message that names the files handed to the program (on its command line, or by a later
 * start) that it did not queue, each with why; files of a kind it does not read also get the
 * kinds it reads. Shown window-modal over window without waiting for it, and deleted on closing.
 * Main thread only.
 */
#include <QList>
#include <QString>
#include <utility>

#include "Harmovexia/analysisqueue/HVXFileRefusal.h"

class QMessageBox;
class QWidget;

using HVXRefusedFiles = QList<std::pair<QString, HVXFileRefusal>>;

QMessageBox* HVXShowRefusedFilesMessage(QWidget* window, const HVXRefusedFiles& refused);
