#pragma once
/*
 * HVXMainContentView: the main window's content view. It keeps the two play buttons above their
 * siblings wherever they sit in its tree: after a widget is added at any depth below it, and
 * when resortSubviews() is called (after a tab switch), every widget that holds a play button
 * among its children raises it (both, in their order, when they are siblings), so the buttons
 * are drawn over everything else. The other children keep their order.
 */
#include <QPointer>
#include <QWidget>

class HVXMainContentView : public QWidget {
    Q_OBJECT
public:
    explicit HVXMainContentView(QWidget* parent = nullptr);

    QWidget* analyzePlayButton() const { return m_analyzePlayButton; }
    void setAnalyzePlayButton(QWidget* button) { m_analyzePlayButton = button; }
    QWidget* browsePlayButton() const { return m_browsePlayButton; }
    void setBrowsePlayButton(QWidget* button) { m_browsePlayButton = button; }

    void resortSubviews();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void recursivelySortSubviews(QWidget& view);
    void watchTree(QObject& object);
    bool isPlayButton(const QObject* object) const;

    QPointer<QWidget> m_analyzePlayButton;
    QPointer<QWidget> m_browsePlayButton;
};
