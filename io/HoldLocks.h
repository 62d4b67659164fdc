// The bytes that holds lock, apart from any file's data so that no reader
// of the file is ever kept from its bytes (Windows' record locks are
// mandatory): the hold's own, then one for each kind of writer.
#pragma once

#include <cstdint>

#include "io/FileHold.h"

namespace io::hold_locks {

constexpr std::uint64_t kHoldByte = std::uint64_t{1} << 62;

// The byte that a writer of `kind` locks beside the hold's own.
constexpr std::uint64_t KindByte(Holder kind) {
    switch (kind) {
        case Holder::Export: return kHoldByte + 1;
        case Holder::Repair: return kHoldByte + 2;
        case Holder::Join: return kHoldByte + 3;
        default: return kHoldByte + 1;
    }
}

// The writers, in the order a holder is looked for.
constexpr Holder kWriters[] = {Holder::Export, Holder::Repair, Holder::Join};

}  // namespace io::hold_locks
