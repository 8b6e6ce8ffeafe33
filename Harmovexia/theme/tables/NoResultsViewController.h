#pragma once
/*
 * NoResultsViewController: the placeholder a table shows in place of its rows when a search
 * found nothing: a centred title and a hint on the table's background (white or dark2Color),
 * following the look. NoFilesViewController: the same placeholder for a library that holds no
 * files. viewController() makes a new one; its view is free to be placed and kept by whoever
 * shows it. Main thread.
 */
#include <memory>

#include "platform/toolkit/HVXViewController.h"

class NoResultsViewController : public HVXViewController {
    Q_OBJECT
public:
    static std::unique_ptr<NoResultsViewController> viewController() {
        return HVXViewController::viewController<NoResultsViewController>();
    }

protected:
    QWidget* loadView() override;
};

class NoFilesViewController : public HVXViewController {
    Q_OBJECT
public:
    static std::unique_ptr<NoFilesViewController> viewController() {
        return HVXViewController::viewController<NoFilesViewController>();
    }

protected:
    QWidget* loadView() override;
};
