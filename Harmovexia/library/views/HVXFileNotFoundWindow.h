#pragma once
/*
 * HVXFileNotFoundWindow: the question asked when a song to be played has no file at its path:
 * the message, then Cancel (answer 0) and Locate... (answer 1, the default). runModal shows it
 * modally and returns the tag of the button that closed it; closing the window answers 0.
 * Main thread only.
 */
#include <QDialog>

#include "Harmovexia/theme/HVXThemedView.h"

class QLabel;
class QPushButton;

class HVXFileNotFoundWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCancelAnswer = 0;
    static constexpr int kLocateAnswer = 1;

    explicit HVXFileNotFoundWindow(QWidget* parent = nullptr);

    QLabel& fileNotFoundTextField() const { return *m_message; }
    QPushButton& cancelButton() const { return *m_cancel; }
    QPushButton& locateButton() const { return *m_locate; }

    int runModal(const QString& message);
    // Ends the modal run with the button's answer.
    void decideLocateFile(int tag);

private:
    QLabel* m_message;
    QPushButton* m_cancel;
    QPushButton* m_locate;
};
