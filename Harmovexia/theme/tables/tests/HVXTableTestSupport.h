#pragma once
// Shared pieces of the table tests: the program's fonts, a theme of two highlight images made at
// run time, a song-like model, pixel probes and the look switch.
#include <gtest/gtest.h>

#include <QImage>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QWidget>

#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"
#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"
#include "Harmovexia/theme/tests/HVXThemeTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"

inline const QColor kFocusBlue(40, 110, 200);
inline const QColor kNoFocusGrey(150, 150, 150);

// The HVX8 fixture registers the fonts and resets the look after each test.
class HVXTableTest : public HVX8Test {
protected:
    void SetUp() override { useTheme(kFocusBlue, kNoFocusGrey); }
    void TearDown() override {
        HVXThemeManager::sharedManager().setCurrentTheme(nullptr);
        HVX8Test::TearDown();
    }

    // Makes and selects a theme whose highlight images are filled with focus and noFocus (an
    // invalid colour leaves that image out).
    void useTheme(const QColor& focus, const QColor& noFocus) {
        QString keys;
        const auto addImage = [&](const char* key, const QString& file, const QColor& color) {
            if (!color.isValid()) return;
            keys += QStringLiteral("<key>%1</key><string>%2</string>").arg(key, file);
            HVXWriteThemeImage(themeFolder() + QStringLiteral("/images/") + file, color);
        };
        QDir(themeFolder()).removeRecursively();
        HVXWriteThemeFolder(themeFolder(), {});
        addImage("tableHighLightBackgroundImage", QStringLiteral("focus.png"), focus);
        addImage("tableHighLightNoFocusBackgroundImage", QStringLiteral("nofocus.png"), noFocus);
        HVXWriteThemeFolder(themeFolder(), HVXThemePropertyList(keys));
        HVXThemeManager::sharedManager().setCurrentTheme(HVXTheme::themeAtPath(themeFolder()));
    }
    QString themeFolder() const { return m_folder.filePath(QStringLiteral("fixture.hvxtheme")); }

    QTemporaryDir m_folder;
};

// Rows of songs: "Title", "Artist", "Tempo" (right-aligned, sort key "tempo"), "Key".
inline std::unique_ptr<QStandardItemModel> HVXSongRows(int rows) {
    auto model = std::make_unique<QStandardItemModel>(rows, 4);
    const QStringList titles{QStringLiteral("Title"), QStringLiteral("Artist"),
                             QStringLiteral("Tempo"), QStringLiteral("Key")};
    for (int column = 0; column < titles.size(); ++column)
        model->setHeaderData(column, Qt::Horizontal, titles[column]);
    model->setHeaderData(2, Qt::Horizontal, int(Qt::AlignRight), Qt::TextAlignmentRole);
    model->setHeaderData(2, Qt::Horizontal, QStringLiteral("tempo"), HVXSortKeyRole);
    model->setHeaderData(0, Qt::Horizontal, QStringLiteral("name"), HVXSortKeyRole);
    for (int row = 0; row < rows; ++row) {
        model->setItem(row, 0, new QStandardItem(QStringLiteral("Song number %1").arg(row)));
        model->setItem(row, 1, new QStandardItem(QStringLiteral("Artist %1").arg(row % 7)));
        auto* tempo = new QStandardItem(QString::number(90.0 + (row * 37) % 60, 'f', 1));
        tempo->setData(int(Qt::AlignRight), Qt::TextAlignmentRole);
        model->setItem(row, 2, tempo);
        model->setItem(row, 3, new QStandardItem(QStringLiteral("%1A").arg(row % 12 + 1)));
    }
    return model;
}

inline QImage HVXGrabImage(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
