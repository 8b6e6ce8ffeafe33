#pragma once
// Helpers of the collection-file tests: writing, reading and dating fixture files, and an outline
// of an XML file to compare documents element by element.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>
#include <pugixml.hpp>
#include <string>

// Fixture collections carry this modification time, so a rewrite shows.
inline const QDateTime kOldFileTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());

inline void writeTestFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(data);
}

inline QByteArray readTestFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void setTestFileTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

inline void writeOldTestFile(const QString& path, const QByteArray& data) {
    writeTestFile(path, data);
    setTestFileTime(path, kOldFileTime);
}

// Whether the file was written since writeOldTestFile.
inline bool testFileRewritten(const QString& path) {
    return QFileInfo(path).lastModified().toUTC() != kOldFileTime;
}

// One line per node in document order: its name and text (comments included) indented by its
// depth, then " name=value" for each attribute in order. skipSaveStamps leaves out the root
// element's attributes that every save sets.
inline QStringList xmlOutline(const QString& path, bool skipSaveStamps) {
    pugi::xml_document document;
    EXPECT_TRUE(
        document.load_file(path.toUtf8().constData(), pugi::parse_default | pugi::parse_comments))
        << path.toStdString();
    struct Walker : pugi::xml_tree_walker {
        QStringList lines;
        bool skipSaveStamps = false;
        bool for_each(pugi::xml_node& node) override {
            QString line = QString(depth(), u' ') + QString::fromUtf8(node.name()) +
                           QString::fromUtf8(node.value());
            for (const pugi::xml_attribute a : node.attributes()) {
                const std::string name = a.name();
                if (skipSaveStamps && node.parent() == node.root() &&
                    (name == "CreatedByApp" || name == "CreatedByVersion" ||
                     name == "CreationPlatform" || name == "ModificationDate")) {
                    continue;
                }
                line += QStringLiteral(" %1=%2").arg(QString::fromUtf8(a.name()),
                                                     QString::fromUtf8(a.value()));
            }
            lines.append(line);
            return true;
        }
    } walker;
    walker.skipSaveStamps = skipSaveStamps;
    document.traverse(walker);
    return walker.lines;
}
