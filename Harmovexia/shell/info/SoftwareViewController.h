#pragma once
/*
 * The software titles panel: one large button per title of the maker's, each opening its web
 * page in the browser.
 *
 * SoftwareButton draws a plate with corners of radius 4, darkBlue at alpha 0.1, white while
 * pressed; its label's background follows the plate. A press inside starts tracking; dragging
 * shows the pressed look only while over the button; releasing while pressed opens its URL.
 * Main thread only.
 */
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "Harmovexia/theme/HVXThemedView.h"
#include "platform/toolkit/HVXViewController.h"

class SoftwareButton : public QWidget {
    Q_OBJECT
public:
    explicit SoftwareButton(const QString& title = {}, QWidget* parent = nullptr);

    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);
    bool wasSelectedOnMouseDown() const { return m_wasSelectedOnMouseDown; }
    QLabel* textField() const;
    QColor plateColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void colourTextField();

    QUrl m_url;
    bool m_wasSelectedOnMouseDown = false;
    bool m_isSelected = false;
    HVXThemedView m_themedView{*this};
};

class SoftwareViewController : public HVXViewController {
    Q_OBJECT
public:
    static QString campaignQuery() {
        return QStringLiteral("utm_source=hvx8_mac&utm_medium=mac&utm_campaign=hvx");
    }

    SoftwareButton* chordlingButton() const { return m_chordlingButton; }
    SoftwareButton* lustrafyButton() const { return m_lustrafyButton; }
    SoftwareButton* blendoraButton() const { return m_blendoraButton; }
    SoftwareButton* tarvonButton() const { return m_tarvonButton; }
    SoftwareButton* bookButton() const { return m_bookButton; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QLabel> m_headerLabel;
    QPointer<SoftwareButton> m_chordlingButton;
    QPointer<SoftwareButton> m_lustrafyButton;
    QPointer<SoftwareButton> m_blendoraButton;
    QPointer<SoftwareButton> m_tarvonButton;
    QPointer<SoftwareButton> m_bookButton;
};
