// What a power cut can leave of a file, replayed from the operations that a
// change of it made (writes at an offset, cuts, syncs), under three models
// of what reaches the device:
//
// In order: every operation before the cut, and the one under way cut at a
//   sector (512 bytes, so at every 4 KiB page too).
// Ordered data (ext4's default journalling mode, approximately): everything
//   up to the last completed sync; after it, the size changes and appended
//   bytes in their order (a prefix of them, the last cut at a sector), while
//   each page written over is independently old or new; a page that a cut
//   ends inside is new too (zeroed past the cut) whether or not the cut
//   itself reached the device.
// Any page: everything up to the last completed sync; after it, the size as
//   the system had it and each page written since, appended ones included,
//   old (zeros where the file did not reach) or new: what a file system
//   without ordered data may leave.
//
// States are distinct byte strings, each with the number of operations that
// had begun when the power failed, so that a test knows what was promised.
// A folder's names have a model of their own, at the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"

struct FileOp {
    enum Kind { Write, Truncate, Sync } kind;
    std::uint64_t offset = 0;  // of a write; the new size of a cut
    Bytes data;                // of a write
};

struct CrashState {
    std::size_t begun;  // operations begun before the power failed
    Bytes bytes;
};

enum class CrashModel { InOrder, OrderedData, AnyPage };

inline const char* NameOf(CrashModel model) {
    switch (model) {
        case CrashModel::InOrder: return "in order";
        case CrashModel::OrderedData: return "ordered data";
        case CrashModel::AnyPage: return "any page";
    }
    return "";
}

namespace crash_states {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kPage = 4096;

inline void Apply(Bytes& file, const FileOp& op, std::size_t length) {
    if (op.kind == FileOp::Truncate) {
        file.resize(static_cast<std::size_t>(op.offset));
    } else if (op.kind == FileOp::Write && length > 0) {
        const auto end = static_cast<std::size_t>(op.offset) + length;
        if (file.size() < end) file.resize(end);
        std::copy_n(op.data.begin(), length, file.begin() + static_cast<std::ptrdiff_t>(op.offset));
    }
}

inline Bytes Replay(const Bytes& initial, const std::vector<FileOp>& ops, std::size_t count) {
    Bytes file = initial;
    for (std::size_t k = 0; k < count; ++k) Apply(file, ops[k], ops[k].data.size());
    return file;
}

// The lengths at which a write of `size` bytes at `offset` can be cut by a
// sector boundary, none and all of it included.
inline std::vector<std::size_t> SectorCuts(std::uint64_t offset, std::size_t size) {
    std::vector<std::size_t> cuts{0};
    for (std::uint64_t at = (offset / kSector + 1) * kSector; at < offset + size; at += kSector)
        cuts.push_back(static_cast<std::size_t>(at - offset));
    cuts.push_back(size);
    return cuts;
}

// One size change or appended run after the last sync: its bytes are those
// the file had then.
struct Growth {
    bool cut;             // a truncation to `end`
    std::uint64_t begin;  // of the appended bytes
    std::uint64_t end;
    Bytes bytes;          // appended
};

// What happened after the last sync before the power failed, as the models see it.
struct SinceSync {
    Bytes synced;                   // on the device
    Bytes cached;                   // what the system held
    std::vector<Growth> growth;     // in order
    std::set<std::uint64_t> pages;  // written over, or ended inside by a cut
    std::set<std::uint64_t> any;    // every page written since, for the any-page model
};

inline SinceSync Since(const Bytes& initial, const std::vector<FileOp>& ops, std::size_t begun) {
    std::size_t synced = 0;
    for (std::size_t k = 0; k < begun; ++k)
        if (ops[k].kind == FileOp::Sync) synced = k + 1;
    SinceSync since{Replay(initial, ops, synced), {}, {}, {}, {}};
    Bytes file = since.synced;
    for (std::size_t k = synced; k < begun; ++k) {
        const FileOp& op = ops[k];
        const std::uint64_t size = file.size();
        if (op.kind == FileOp::Write) {
            const std::uint64_t end = op.offset + op.data.size();
            for (std::uint64_t p = op.offset / kPage; p * kPage < end; ++p) {
                since.any.insert(p);
                if (p * kPage < size) since.pages.insert(p);
            }
            Apply(file, op, op.data.size());
            if (end > size) since.growth.push_back({false, size, end, Bytes(file.begin() + static_cast<std::ptrdiff_t>(size), file.end())});
        } else if (op.kind == FileOp::Truncate) {
            if (op.offset < size && op.offset % kPage != 0) since.pages.insert(op.offset / kPage);
            if (op.offset < size) since.any.insert(op.offset / kPage);
            since.growth.push_back({true, 0, op.offset, {}});
            Apply(file, op, 0);
        }
    }
    since.cached = std::move(file);
    return since;
}

// Page `p` of `device` as the system held it (zeros past the file's end then).
inline void TakeNewPage(Bytes& device, const Bytes& cached, std::uint64_t p) {
    for (std::uint64_t x = p * kPage; x < (p + 1) * kPage && x < device.size(); ++x)
        device[static_cast<std::size_t>(x)] = x < cached.size() ? cached[static_cast<std::size_t>(x)] : 0;
}

}  // namespace crash_states

// Calls `visit` with every state of `model` that a power cut can leave of a
// file that held `initial` (on the device) and then met `ops`; where there
// are more than `most`, with a sample of `most` of them, drawn with a fixed
// seed. Each distinct state is visited once; returns how many were.
inline std::size_t ForEachCrashState(CrashModel model, const Bytes& initial, const std::vector<FileOp>& ops,
                                     const std::function<void(const CrashState&)>& visit, std::size_t most = 1500) {
    using namespace crash_states;
    // Each state is made by a choice among `choices` at every crash point.
    struct Point {
        std::size_t begun;
        SinceSync since;
        std::vector<std::pair<std::size_t, std::size_t>> growthCuts;  // (growths applied, bytes of the next)
        std::vector<std::uint64_t> pages;
        std::uint64_t choices;
    };
    std::vector<Point> points;
    for (std::size_t begun = 0; begun <= ops.size(); ++begun) {
        Point point{begun, {}, {}, {}, 1};
        if (model == CrashModel::InOrder) {
            if (begun > 0) {
                const FileOp& op = ops[begun - 1];
                point.choices = op.kind == FileOp::Write ? SectorCuts(op.offset, op.data.size()).size() : 2;
            }
        } else {
            point.since = Since(initial, ops, begun);
            if (model == CrashModel::OrderedData) {
                const std::vector<Growth>& growth = point.since.growth;
                for (std::size_t g = 0; g <= growth.size(); ++g) {
                    if (g == growth.size() || growth[g].cut) {
                        point.growthCuts.emplace_back(g, 0);
                        continue;
                    }
                    for (const std::size_t cut : SectorCuts(growth[g].begin, growth[g].bytes.size()))
                        if (cut < growth[g].bytes.size()) point.growthCuts.emplace_back(g, cut);
                }
                point.pages.assign(point.since.pages.begin(), point.since.pages.end());
            } else {
                point.growthCuts.emplace_back(point.since.growth.size(), 0);
                point.pages.assign(point.since.any.begin(), point.since.any.end());
            }
            const std::uint64_t pageChoices = point.pages.size() >= 40 ? std::uint64_t{1} << 40
                                                                        : std::uint64_t{1} << point.pages.size();
            point.choices = point.growthCuts.size() * pageChoices;
        }
        points.push_back(std::move(point));
    }

    auto make = [&](const Point& point, std::uint64_t choice) -> Bytes {
        if (model == CrashModel::InOrder) {
            Bytes file = Replay(initial, ops, point.begun == 0 ? 0 : point.begun - 1);
            if (point.begun == 0) return file;
            const FileOp& op = ops[point.begun - 1];
            if (op.kind == FileOp::Write) Apply(file, op, SectorCuts(op.offset, op.data.size())[choice]);
            else if (choice == 1) Apply(file, op, 0);
            return file;
        }
        const auto [applied, cut] = point.growthCuts[static_cast<std::size_t>(choice % point.growthCuts.size())];
        std::uint64_t pageMask = choice / point.growthCuts.size();
        Bytes device = point.since.synced;
        const std::vector<Growth>& growth = point.since.growth;
        for (std::size_t g = 0; g < applied; ++g) {
            if (growth[g].cut) {
                device.resize(static_cast<std::size_t>(growth[g].end));
            } else {
                device.resize(static_cast<std::size_t>(growth[g].end));
                std::copy(growth[g].bytes.begin(), growth[g].bytes.end(),
                          device.begin() + static_cast<std::ptrdiff_t>(growth[g].begin));
            }
        }
        if (model == CrashModel::AnyPage) {
            device.resize(point.since.cached.size());  // the size reached; the data may not have
            for (std::uint64_t p : point.pages)
                for (std::uint64_t x = p * kPage; x < (p + 1) * kPage && x < device.size(); ++x)
                    if (x >= point.since.synced.size()) device[static_cast<std::size_t>(x)] = 0;
        } else if (applied < growth.size() && cut > 0) {
            const Growth& partial = growth[applied];
            device.resize(static_cast<std::size_t>(partial.begin) + cut);
            std::copy_n(partial.bytes.begin(), cut, device.begin() + static_cast<std::ptrdiff_t>(partial.begin));
        }
        for (std::size_t k = 0; k < point.pages.size(); ++k, pageMask >>= 1)
            if (pageMask & 1) TakeNewPage(device, point.since.cached, point.pages[k]);
        return device;
    };

    std::uint64_t total = 0;
    for (const Point& point : points) total += point.choices;
    std::set<std::pair<std::size_t, std::size_t>> seen;  // crash points and hashes of the bytes
    auto add = [&](const Point& point, std::uint64_t choice) {
        CrashState state{point.begun, make(point, choice)};
        const std::string_view view(reinterpret_cast<const char*>(state.bytes.data()), state.bytes.size());
        if (seen.insert({point.begun, std::hash<std::string_view>{}(view)}).second) visit(state);
    };
    if (total <= most) {
        for (const Point& point : points)
            for (std::uint64_t choice = 0; choice < point.choices; ++choice) add(point, choice);
    } else {
        std::mt19937_64 random(20261224);
        for (std::size_t k = 0; k < most; ++k) {
            std::uint64_t pick = std::uniform_int_distribution<std::uint64_t>(0, total - 1)(random);
            for (const Point& point : points) {
                if (pick < point.choices) {
                    add(point, pick);
                    break;
                }
                pick -= point.choices;
            }
        }
    }
    return seen.size();
}

// --- A folder's names ---------------------------------------------------------------

// What a power cut can leave of a folder's names, replayed from the changes
// that were made to them (a file created, one renamed over another, one
// removed) and the folder's syncs. The changes up to the last completed
// sync of the folder are on the device (a file's own sync does not carry
// its name); of those after it,
// In order: a prefix, the changes in their order (a journal that commits
//   them as they came, as ext4's does).
// Any order: any of them, each applied or not: what a file system that
//   commits a folder's changes in any order may leave.
struct NameOp {
    enum Kind { Create, Rename, Remove, SyncFolder } kind;
    std::string name;  // created, removed, or renamed
    std::string to;    // of a rename
};

// A folder's names, each with the file it names: the name under which that
// file was created (a rename gives one file's name to another).
using FolderNames = std::map<std::string, std::string>;

enum class NameModel { InOrder, AnyOrder };

inline const char* NameOf(NameModel model) { return model == NameModel::InOrder ? "in order" : "any order"; }

namespace crash_states {

inline void Apply(FolderNames& folder, const NameOp& op) {
    switch (op.kind) {
        case NameOp::Create: folder[op.name] = op.name; break;
        case NameOp::Rename:
            if (const auto found = folder.find(op.name); found != folder.end()) {
                const std::string file = found->second;
                folder.erase(found);
                folder[op.to] = file;
            }
            break;
        case NameOp::Remove: folder.erase(op.name); break;
        case NameOp::SyncFolder: break;
    }
}

}  // namespace crash_states

// Every state of the folder's names that a power cut can leave once the
// first `begun` of `ops` have been made.
inline std::vector<FolderNames> FolderStates(NameModel model, const FolderNames& initial, const std::vector<NameOp>& ops,
                                             std::size_t begun) {
    std::size_t synced = 0;
    for (std::size_t k = 0; k < begun; ++k)
        if (ops[k].kind == NameOp::SyncFolder) synced = k + 1;
    FolderNames device = initial;
    for (std::size_t k = 0; k < synced; ++k) crash_states::Apply(device, ops[k]);
    const std::vector<NameOp> since(ops.begin() + static_cast<std::ptrdiff_t>(synced),
                                    ops.begin() + static_cast<std::ptrdiff_t>(begun));
    std::vector<FolderNames> states;
    if (model == NameModel::InOrder) {
        for (std::size_t prefix = 0; prefix <= since.size(); ++prefix) {
            FolderNames state = device;
            for (std::size_t k = 0; k < prefix; ++k) crash_states::Apply(state, since[k]);
            states.push_back(std::move(state));
        }
        return states;
    }
    const std::size_t changes = std::min<std::size_t>(since.size(), 16);  // a replacement makes a handful
    for (std::uint32_t mask = 0; mask < (std::uint32_t{1} << changes); ++mask) {
        FolderNames state = device;
        for (std::size_t k = 0; k < changes; ++k)
            if ((mask >> k) & 1) crash_states::Apply(state, since[k]);
        states.push_back(std::move(state));
    }
    return states;
}
