/*
 * Makes one blocking call to the desktop portal's settings interface and returns the bare value
 * from its reply. Every failure ends as an invalid QVariant, so a caller need only check the value
 * it gets.
 */
#include "HVXColorSchemeProbe.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

#include "platform/foundation/HVXFoundationLog.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The portal's Read wraps the value in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
    // A reply of uint 1 inside two variants takes both passes and comes out as uint 1; a value
    // that is no QDBusVariant is returned unchanged.
    for (int depth = 0; depth < 2 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

HVXPortalColorSchemeProbe::HVXPortalColorSchemeProbe(QDBusConnection connection, int timeoutMs)
    : m_connection(std::move(connection)), m_timeoutMs(timeoutMs) {}

QVariant HVXPortalColorSchemeProbe::colorScheme() {
    if (!m_connection.isConnected()) return {};
    QDBusMessage request =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    request << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = m_connection.call(request, QDBus::Block, m_timeoutMs);
    // A time-out comes back as an error message too. The empty check guards constFirst(), which
    // needs at least one argument.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        const QDBusError error(reply);
        if (error.type() != QDBusError::ServiceUnknown && error.type() != QDBusError::UnknownObject)
            HVXLog(QStringLiteral("No colour scheme from the desktop portal: %1")
                       .arg(error.message()));
        return {};
    }
    return unwrapped(reply.arguments().constFirst());
}
