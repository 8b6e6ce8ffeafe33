#pragma once
/*
 * ProgressViewController: a utility panel with a label and a bar that follows one progress at a
 * time. Each change of the progress's completed count (on any thread) is logged and moves the bar
 * on the main thread to its range times the fraction completed; setting another progress ends
 * the observation of the one before. Main thread.
 */
#include <QPointer>
#include <memory>

#include "TagEditingUtilityViewController.h"
#include "platform/foundation/HVXProgress.h"
#include "platform/foundation/Observe.h"

class QLabel;
#include <QProgressBar>

class ProgressViewController : public TagEditingUtilityViewController {
    Q_OBJECT
    Q_PROPERTY(QString leftLabelText READ leftLabelText WRITE setLeftLabelText)
public:
    QString leftLabelText() const { return m_leftLabelText; }
    void setLeftLabelText(const QString& text);

    QProgressBar* progressBar() const { return m_progressBar; }
    std::shared_ptr<HVXProgress> progress() const { return m_progress; }
    void setProgress(std::shared_ptr<HVXProgress> progress);

protected:
    QWidget* loadView() override;

private:
    void updateBar();

    QString m_leftLabelText = tr("Processing...");
    QLabel* m_label = nullptr;
    QPointer<QProgressBar> m_progressBar;
    std::shared_ptr<HVXProgress> m_progress;
    std::unique_ptr<Observe> m_progressObserver;
};
