#include "io/FileHold.h"

namespace io {

std::string HeldText(Holder holder) {
    switch (holder) {
        case Holder::Repair: return "is being repaired";
        case Holder::Join: return "is being written by a running join";
        case Holder::JoinReading: return "is being read by a running join";
        case Holder::Program:
#if defined(_WIN32)
            // Windows cannot tell a hold of this project's from that of any
            // program that opened the file without sharing it for writing.
            return "is used by another program (a running export or join, or one that has it open)";
#endif
        case Holder::Export:
        case Holder::None: break;
    }
    return "is still being written by a running export";
}

std::string HolderNoun(Holder holder) {
    switch (holder) {
        case Holder::Repair: return "that repair";
        case Holder::Join:
        case Holder::JoinReading: return "that join";
#if defined(_WIN32)
        case Holder::Program: return "that program";
#endif
        default: return "that export";
    }
}

}  // namespace io
