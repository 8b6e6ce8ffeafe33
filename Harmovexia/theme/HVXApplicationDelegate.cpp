/*
 * Keeps the registered delegate in one file-local pointer, which it neither owns nor deletes.
 */
#include "HVXApplicationDelegate.h"

namespace {

HVXApplicationDelegate* currentDelegate = nullptr;

}  // namespace

HVXApplicationDelegate* HVXApplicationDelegate::current() { return currentDelegate; }

void HVXApplicationDelegate::setCurrent(HVXApplicationDelegate* delegate) {
    currentDelegate = delegate;
}
