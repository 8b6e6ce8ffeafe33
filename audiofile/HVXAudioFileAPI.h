#pragma once
/*
 * Symbol visibility of the C audio-file layer. The layer is compiled into two libraries from
 * the same sources: HVXAudio exports it; the engine library carries a private build of its
 * own (HVX_AUDIOFILE_ENGINE_BUILD), hidden so that a program loading both never binds one
 * library's calls to the other's copy.
 */
#if defined(HVX_AUDIOFILE_ENGINE_BUILD)
#define HVX_AUDIOFILE_API __attribute__((visibility("hidden")))
#else
#define HVX_AUDIOFILE_API __attribute__((visibility("default")))
#endif
