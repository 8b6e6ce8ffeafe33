#pragma once
/*
 * FileCopyingWindowController: the small window the copier shows while files are copied, titled
 * with the application's name: "Copying N files..." with the copier's remaining count (digits of
 * one width, so the line keeps still as it counts), and Cancel. Cancel stops the copier and greys
 * out until the window is shown again. The copier shows and closes the window; the controller
 * never closes it. Main thread.
 */
#include <QObject>
#include <QPointer>
#include <QString>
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
};
