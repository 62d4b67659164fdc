// The pieces of a RIFF file as a reader of its structure finds them: every
// chunk, list and RIFF with its code and place, for tests that cut or change
// a file at a chosen piece.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Files.h"

// One chunk, list or RIFF of a file: its code and where its head starts.
struct Piece {
    std::string id;
    std::uint64_t offset;
    std::uint64_t size;  // of its body
    std::uint64_t End() const { return offset + 8 + size; }
};

// Every piece of a RIFF file, in file order, lists and RIFFs before what they hold.
inline std::vector<Piece> Pieces(const Bytes& f) {
    std::vector<Piece> pieces;
    std::function<void(std::uint64_t, std::uint64_t)> walk = [&](std::uint64_t at, std::uint64_t end) {
        while (at + 8 <= end) {
            const Piece piece{FourCC(f, at), at, Le32(f, at + 4)};
            pieces.push_back(piece);
            if (piece.id == "RIFF" || piece.id == "LIST") walk(at + 12, std::min<std::uint64_t>(piece.End(), end));
            at = piece.End() + (piece.size & 1);
        }
    };
    walk(0, f.size());
    return pieces;
}

inline std::vector<Piece> Only(const std::vector<Piece>& pieces, std::initializer_list<const char*> ids) {
    std::vector<Piece> chosen;
    for (const Piece& p : pieces)
        for (const char* id : ids)
            if (p.id == id) chosen.push_back(p);
    return chosen;
}
