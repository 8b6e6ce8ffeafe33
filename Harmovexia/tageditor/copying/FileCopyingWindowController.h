#pragma once
/*
 * FileCopyingWindowController: the small window the copier shows while files are copied, titled
 * with the application's name: "Copying N files..." with the copier's remaining count (digits of
 * one width, so the line keeps still as it counts), and Cancel. Cancel stops the copier and greys
 * out until the window is shown again. The copier shows and closes the window; the controller
 * never closes it. While the window is shown, the label follows the count at most once a frame
 * (a count that changes file by file would otherwise lay out and paint the line for each file);
 * the last count of a frame is shown when the frame ends. Main thread.
 */
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class FileCopyingManager;
class HVXThemeWindow;
class QLabel;
class QPushButton;

class FileCopyingWindowController : public QObject {
    Q_OBJECT
public:
    FileCopyingWindowController();
    ~FileCopyingWindowController() override;

    FileCopyingManager* manager() const { return m_manager; }
    void setManager(FileCopyingManager* manager);
    QString message() const;

    // Made on first use.
    HVXThemeWindow& window();
    QLabel* messageLabel() const { return m_messageLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // Shows the window in front and enables Cancel.
    void showWindow();
    void cancelCopying();

private:
    void updateMessage();

    QPointer<FileCopyingManager> m_manager;
    std::unique_ptr<HVXThemeWindow> m_window;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // Runs for a frame after each change of the shown label.
    QTimer m_messageFrame;
    bool m_messageWaiting = false;
};
