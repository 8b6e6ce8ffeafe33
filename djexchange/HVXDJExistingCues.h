#pragma once
/*
 * What an export request does to the cue points a collection's track already holds when the
 * request is applied. The check belongs to the run that applies it, against the collection as it
 * is loaded then: the collection a request was made against may have been unreadable, or the DJ
 * may have set cue points since.
 */

enum class HVXDJExistingCues {
    Replace,  // the request's cue points take their place
    Keep,     // a track that holds cue points keeps them, and the request is not applied to it
};
