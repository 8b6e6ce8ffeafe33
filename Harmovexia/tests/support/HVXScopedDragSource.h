#pragma once
/*
 * HVXScopedDragSource: names the object a drag event made by a test comes from, for as long as it
 * lives (Qt knows a drag's source only while QDrag::exec runs).
 */
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"

class HVXScopedDragSource {
public:
    explicit HVXScopedDragSource(QObject* source) : m_previous(HVXSetDragSourceStandIn(source)) {}
    ~HVXScopedDragSource() { HVXSetDragSourceStandIn(m_previous); }
    HVXScopedDragSource(const HVXScopedDragSource&) = delete;
    HVXScopedDragSource& operator=(const HVXScopedDragSource&) = delete;

private:
    QObject* m_previous;
};
