#pragma once
/*
 * The song list's filter from the browse pane's two inputs, the keys selected on the key wheel
 * and the search text. A row shows when it has a selected key as main or second key, or its
 * stored tempo falls in a range around the number the text starts with, or every word of the
 * text is in one of its text fields or equals its tag year. None means no filter.
 *
 * Rows answer "key", "secondKey", "tempo", "name", "artist", "displayedKey" and "tagItem."
 * followed by "grouping", "genre", "album" and "year". Pure; any thread.
 */
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/managedobjects/HVXPredicate.h"

class HVXUserDefaults;

struct HVXTempoSearchSettings {
    bool adjustTempo = false;
    qint64 minimum = 0;
    qint64 maximum = 0;

    // "adjust tempo", "tempo minimum" and "tempo maximum".
    static HVXTempoSearchSettings fromDefaults(const HVXUserDefaults& defaults);
};

std::optional<HVXPredicate> HVXSongSearchPredicate(const QStringList& selectedKeys,
                                                   const QString& text,
                                                   const HVXTempoSearchSettings& tempo);
