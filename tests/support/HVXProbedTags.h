#pragma once
// A file's tags as ffprobe, a reader independent of the tag layer, shows them.
#include <QMap>
#include <QString>

// The container's tags by lower-cased name; one entry "<failed>" when ffprobe could not read the
// file.
QMap<QString, QString> HVXProbedTags(const QString& file);
