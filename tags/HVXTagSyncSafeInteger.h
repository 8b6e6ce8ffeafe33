#pragma once
/*
 * The 7-bit packed integers of the older Serato cue payload: seven bits per byte, most
 * significant byte first, the top bit of every byte clear.
 *
 * HVXTagSyncSafe4 packs a value below 0x10000000 into 4 bytes (larger values are a precondition
 * failure, asserted: callers pass only values they have checked). HVXTagSyncSafe5 packs any
 * 32-bit value into 5 bytes. Both return the buffer they wrote.
 *
 * HVXTagUnSyncSafe4 widens each byte as a signed 8-bit value before combining, so a byte above
 * 0x7F gives a result of 0x10000000 or more, which callers treat as invalid. HVXTagUnSyncSafe5
 * uses the low four bits of byte 0 and the low seven bits of the others.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HVXTagSyncSafe4ValueMax 0x0FFFFFFFu

uint8_t* HVXTagSyncSafe4(uint32_t value, uint8_t* buffer);
uint32_t HVXTagUnSyncSafe4(const uint8_t* buffer);
uint8_t* HVXTagSyncSafe5(uint32_t value, uint8_t* buffer);
uint32_t HVXTagUnSyncSafe5(const uint8_t* buffer);

#ifdef __cplusplus
}
#endif
