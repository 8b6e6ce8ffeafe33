#pragma once
/*
 * The option fields of the clean-up screen and their popover.
 *
 * TagOptionsViewController: the popover's content, a Qt::Popup with the seven option checkboxes
 * tagged 10 to 16 (Artist, Title, Key, Genre, Album, Grouping, Comment), all on at first. Its
 * title names the option set: "replace" for find and replace, anything else for trimming. Each
 * toggle goes to the screen's optionsChanged, when a screen is set.
 *
 * TagOptionsTextField: a read-only field showing an option summary; a click opens its popover, when
 * one is set, just under the field (the field's frame moved 10 points down, the popover below its
 * bottom edge). Its text is white in the dark look and black in the light one, read at each paint.
 * Main thread.
 */
#include <QLineEdit>
#include <QPointer>

#include "platform/toolkit/HVXViewController.h"

class QAbstractButton;
class TagCleanupViewController;

class TagOptionsViewController : public HVXViewController {
    Q_OBJECT
public:
    static constexpr int kFirstTag = 10;
    static constexpr int kTagCount = 7;

    explicit TagOptionsViewController(QString title) : m_title(std::move(title)) {}

    const QString& title() const { return m_title; }
    TagCleanupViewController* viewController() const { return m_viewController; }
    void setViewController(TagCleanupViewController* screen) { m_viewController = screen; }

    // The descendant of view carrying tag, or none.
    static QAbstractButton* buttonWithTag(QWidget& view, int tag);
    void optionChanged(QAbstractButton& sender);

protected:
    QWidget* loadView() override;

private:
    const QString m_title;
    QPointer<TagCleanupViewController> m_viewController;
};

class TagOptionsTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TagOptionsTextField(QWidget* parent = nullptr);

    QWidget* popover() const { return m_popover; }
    void setPopover(QWidget* popover) { m_popover = popover; }
    // Where the popover's top-left corner goes, in global coordinates.
    QPoint popoverPosition() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_popover;
};
