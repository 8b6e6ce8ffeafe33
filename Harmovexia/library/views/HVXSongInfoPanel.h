#pragma once
/*
 * HVXSongInfoPanel: the song information panel's window, built in code. It holds the controls
 * only; HVXSongEditor fills them, follows them and runs the window modally. The path line and the
 * error line take their colours from the editor; the rest from the application's palette.
 * While busy (the editor writing the song's file) its controls are disabled and neither Escape
 * nor the window's close button closes it.
 */
#include <QDialog>
#include <QPointer>

class HVX8Stepper;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class HVXSongInfoPanel : public QDialog {
    Q_OBJECT
public:
    explicit HVXSongInfoPanel(QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void reject() override;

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

private:
    bool m_busy = false;
    // The control that had the focus when the panel became busy; it takes it back afterwards.
    QPointer<QWidget> m_focusBeforeBusy;
};
