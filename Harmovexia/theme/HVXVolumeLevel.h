#pragma once
// A volume kept as a float setting ("volume", "PianoVolume"), as every control and player applies
// it: linear, 0 (silent) to 1 (full); a stored value above 1 counts as 1, one below 0 or not a
// number as 0.
#include <QString>

class HVXUserDefaults;

float HVXVolumeLevel(float stored);
float HVXVolumeLevel(const HVXUserDefaults& defaults, const QString& key);
