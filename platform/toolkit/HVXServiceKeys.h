#pragma once
/*
 * Member names of the analysis request that identify the sending product.
 */
#include <QString>

inline const QString HVXServicePlatformKey = QStringLiteral("Platform");
inline const QString HVXServiceProductNameKey = QStringLiteral("ProductName");
inline const QString HVXServiceProductVersionKey = QStringLiteral("ProductVersion");
