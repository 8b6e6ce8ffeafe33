#pragma once
// Theme folders written at run time for the theme tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

// An XML property list whose dictionary holds body ("<key>…</key><string>…</string>…").
inline QByteArray HVXThemePropertyList(const QString& body) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\"><dict>%1</dict></plist>\n")
        .arg(body)
        .toUtf8();
}

// Makes the folder at path with "theme.plist" holding plist (none when plist is null) and an
// empty "images" folder; returns path.
inline QString HVXWriteThemeFolder(const QString& path, const QByteArray& plist) {
    EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/images")));
    if (!plist.isNull()) {
        QFile file(path + QStringLiteral("/theme.plist"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plist);
    }
    return path;
}

inline void HVXWriteThemeImage(const QString& file, QColor color) {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(file, "PNG"));
}

inline void HVXSetDarkMode(bool dark) {
    HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
}

// Captures the log lines written while it lives.
class HVXCapturedLog {
public:
    HVXCapturedLog() { testing::internal::CaptureStderr(); }
    ~HVXCapturedLog() { finish(); }
    QString text() {
        finish();
        return m_text;
    }

private:
    void finish() {
        if (m_open) m_text = QString::fromStdString(testing::internal::GetCapturedStderr());
        m_open = false;
    }
    bool m_open = true;
    QString m_text;
};
