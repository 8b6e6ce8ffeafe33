#pragma once
/*
 * HVXSongInfoPanel: the song information panel's window, built in code. It holds the controls
 * only; HVXSongEditor fills them, follows them and runs the window modally. The path line and the
 * error line take their colours from the editor; the rest from the application's palette.
 */
#include <QDialog>

class HVX8Stepper;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class HVXSongInfoPanel : public QDialog {
    Q_OBJECT
public:
    explicit HVXSongInfoPanel(QWidget* parent = nullptr);

    QLineEdit* nameField;
    QLabel* pathLabel;
    QComboBox* firstKeyPopUp;
    QComboBox* secondKeyPopUp;
    QLineEdit* tempoField;
    HVX8Stepper* tempoStepper;
    QLineEdit* artistField;
    QLineEdit* songField;
    QLineEdit* commentsField;
    QLabel* errorLabel;

    QPushButton* changePathButton;
    QPushButton* cleanFileNameButton;
    QPushButton* cleanTagArtistButton;
    QPushButton* cleanTagSongButton;
    QPushButton* cleanTagCommentsButton;
    QPushButton* previousButton;
    QPushButton* nextButton;
    QPushButton* cancelButton;
    QPushButton* confirmButton;
};
