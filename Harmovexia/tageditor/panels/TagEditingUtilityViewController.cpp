/*
 * Stores the active flag and emits activeChanged only when its value differs.
 */
#include "TagEditingUtilityViewController.h"

void TagEditingUtilityViewController::setActive(bool active) {
    if (m_active == active) return;
    m_active = active;
    emit activeChanged();
}
