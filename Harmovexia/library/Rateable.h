#pragma once
/*
 * Rateable: what the rating cell reads and writes. A library song and a queue row (which passes
 * both ways on to its song) read their stored rating widened to an int, 0 when unrated; writing
 * absent stores 0, a number is stored as a 16-bit rating. canStore() tells whether a write
 * reaches a store: a queue row without a song, or a deleted song, takes none.
 */
#include <memory>
#include <optional>

#include "Harmovexia/analysisqueue/SongTableObject.h"

class Rateable {
public:
    virtual ~Rateable() = default;
    virtual std::optional<int> rating() const = 0;
    virtual void setRating(std::optional<int> rating) = 0;
    virtual bool canStore() const = 0;
};

// The object's Rateable; null for an empty object.
std::unique_ptr<Rateable> RateableFor(const SongTableObject& object);
