#pragma once
/*
 * HVXViewController: the base of the application's view controllers. Subclasses build their view
 * in code.
 *
 * - view() builds the view on first use: loadView() makes it (a plain widget unless overridden,
 *   setting the outlets as it goes), then viewDidLoad() runs once, with the view and outlets in
 *   place.
 * - The controller owns its view: destroying the controller destroys the view, wherever it was
 *   placed. A view deleted by its parent first is simply gone.
 * - representedObject is any value the controller shows; setting it only stores it.
 * - placeChildViewController(child, container) puts the child's view into container, filling it
 *   (a margin-free layout), and records the child, which its owner keeps.
 * - viewController<T>() makes a new controller of class T.
 * Main thread only.
 */
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

class HVXViewController : public QObject {
    Q_OBJECT
public:
    HVXViewController();
    ~HVXViewController() override;

    template <class T>
    static std::unique_ptr<T> viewController() {
        return std::make_unique<T>();
    }

    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    const QVariant& representedObject() const { return m_representedObject; }
    virtual void setRepresentedObject(const QVariant& object) { m_representedObject = object; }

    void placeChildViewController(HVXViewController& child, QWidget& container);
    QList<HVXViewController*> childViewControllers() const;

protected:
    // Makes the view; the base makes a plain widget.
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> m_view;
    QVariant m_representedObject;
    QList<QPointer<HVXViewController>> m_children;
};
