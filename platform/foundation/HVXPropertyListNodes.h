#pragma once
/*
 * Texts of parsed property lists (libplist nodes), taken whole with their lengths. A list may hold
 * a NUL character inside a key or a string: the library's key getter asserts on a key holding one,
 * and its binary reader ends an ASCII string at one. So readers give a binary list to the library
 * only after HVXStandInForBinaryNuls() and take texts through these functions, which refuse a
 * text holding a NUL or the reader's stand-in for one.
 */
#include <plist/plist.h>

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <string>
#include <string_view>

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
inline constexpr qint64 HVXPropertyListEpoch = 978307200;

// What stands for a NUL of an ASCII string in a binary list: a byte no ASCII string holds.
inline constexpr std::string_view HVXBinaryNulStandIn = "\xFF";

// Writes the NUL bytes of the binary list's ASCII strings as HVXBinaryNulStandIn; a list whose
// object table does not read is left as it is, for the library to refuse.
void HVXStandInForBinaryNuls(QByteArray& list);

// Whether the library may be given a binary list. Its reader copies an object anew for each
// reference to it and recurses once per level of nesting, so a small list whose containers
// refer to one another could take all memory or overflow the stack. Readable: the objects reached
// from the top read, no container holds itself, values nest at most 1000 deep, and the tree
// the library makes of the list (about 128 bytes a value and the bytes of its texts) takes at
// most 32 times the list's size plus 64 MB. TooLarge also for a list of over 4 GB, which the
// library cannot take.
enum class HVXPropertyListShape { Readable, Broken, TooDeep, TooLarge };
HVXPropertyListShape HVXBinaryPropertyListShapeOf(const QByteArray& list);

// The key of a dictionary's item (as given by plist_dict_next_item); nothing when it holds a NUL
// or nulStandIn.
std::optional<std::string> HVXPropertyListItemKey(plist_t item, std::string_view nulStandIn);
// The text of a string node, valid while the node lives; nothing when it holds a NUL or
// nulStandIn, or the node is no string.
std::optional<std::string_view> HVXPropertyListString(plist_t node, std::string_view nulStandIn);
