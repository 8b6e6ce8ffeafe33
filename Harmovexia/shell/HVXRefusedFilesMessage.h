#pragma once
/*
 * The messages that name files the program did not analyse, each with why; files of a kind it
 * does not read also get the kinds it reads. One names the files handed to the program (on its
 * command line, or by a later start) that it did not queue; the other the queued files that left
 * the queue unanalysed. Shown window-modal over window without waiting for them, and deleted on
 * closing. Main thread only.
 */
#include <QString>

#include "Harmovexia/analysisqueue/HVXFileRefusal.h"

class QMessageBox;
class QWidget;

QMessageBox* HVXShowRefusedFilesMessage(QWidget* window, const HVXRefusedFiles& refused);
QMessageBox* HVXShowDroppedFilesMessage(QWidget* window, const HVXRefusedFiles& dropped);
