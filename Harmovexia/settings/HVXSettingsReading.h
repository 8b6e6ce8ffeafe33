#pragma once
/*
 * Readers of user settings with a range check, for every room that makes texts from them.
 */
#include <QtGlobal>

class HVXUserDefaults;

namespace HVXSettings {

// "key view option" where a key text is made: 1 and 2 count as 3 and 4, 5 or more is logged and
// counts as 0.
qint64 keyViewOption(const HVXUserDefaults& defaults);

}  // namespace HVXSettings
