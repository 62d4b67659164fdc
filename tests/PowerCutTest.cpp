// Power cuts replayed. Each change of a file that the product makes (an
// export closed after fewer frames than declared or after all of them, a
// repair, a salvage of a damaged file, a join in place and one into a new
// file), in both layouts, is recorded write by write; every state that a
// power cut can leave under the models of CrashStates.h is then given to the
// repair, and where it refuses the file as damaged, to its salvage. It must
// give the module's export of M frames, M at least what was promised at that
// moment and at least the frames that reached the device whole (with all
// that goes before them), or, where neither holds a frame, refuse and change
// nothing. Every kept frame is as written, but that under the any-page model
// a page of zeros can land inside a frame that was not yet promised, which
// nothing in the file tells from black pixels: there the frames' hashes
// (the repair against a list of them) must keep only frames as written.
//
// Built with the small test limits, so that OpenDML files of several RIFFs
// stay small.
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "format/AviLayout.h"
#include "join/AviJoin.h"
#include "repair/AviRepair.h"
#include "support/CrashStates.h"
#include "support/MemoryFile.h"
#include "support/Pieces.h"
#include "support/RecordingOutput.h"
#include "support/StreamsOn.h"
#include "support/WriterFixture.h"
#include "support/Said.h"

namespace {

struct Stream {
    std::int32_t nx, ny, declared;
};

enum class Change {
    ExportClosedEarly,
    ExportComplete,
    Repair,
    SalvageOfADamagedHead,   // the chunk head of frame `frames` damaged: the frames before it are kept
    SalvageOfADamagedCount,  // strh.dwLength of a complete export damaged: every frame is kept
    JoinInPlace,
    JoinIntoNewFile,
};

struct ChangeRow {
    const char* name;
    Change change;
    Stream stream;      // the stream whose export of M frames a kept state must be
    std::int32_t frames;  // closed after (export), whole in the cut file (repair), before the damage
                          // (salvage), of the first file (join)
    std::int32_t joined = 0;  // frames of a join, when fewer than the stream declares
};

// What a change did to a file, and what it had promised at each moment.
struct Recorded {
    Bytes initial;
    std::vector<FileOp> ops;
    std::function<std::uint32_t(std::size_t begun)> promised;
};

std::size_t SyncsBefore(const std::vector<FileOp>& ops, std::size_t begun) {
    std::size_t syncs = 0;
    for (std::size_t k = 0; k < begun; ++k) syncs += ops[k].kind == FileOp::Sync ? 1 : 0;
    return syncs;
}

class PowerCut : public WriterTest, public ::testing::WithParamInterface<ChangeRow> {
protected:

    // The module's export of frames [first, first + added) of a stream declared for `declared`.
    Bytes Export(const Stream& s, std::int32_t declared, std::int32_t added, std::int32_t first = 0) {
        return ExportFrames(s.nx, s.ny, declared, added, first);
    }

    const Bytes& Reference(const Stream& s, std::uint32_t frames) {
        auto found = m_references.find(frames);
        if (found == m_references.end())
            found = m_references.emplace(frames, Export(s, s.declared, static_cast<std::int32_t>(frames))).first;
        return found->second;
    }

    // The module's writes for a stream closed after `added` frames.
    Recorded RecordExport(const Stream& s, std::int32_t added) {
        Recorded recorded;
        {
            const StreamsOn<CRecordingOutput, std::vector<FileOp>> seam(recorded.ops);
            EXPECT_TRUE(theApp.OpenStream("recorded.avi", s.nx, s.ny, s.declared, 25.0f));
            AddFrames(s.nx, s.ny, added);
            EXPECT_TRUE(theApp.CloseStream());
        }
        // Nothing is promised before the first sync; after it, every frame.
        const std::vector<FileOp> ops = recorded.ops;
        recorded.promised = [ops, added](std::size_t begun) {
            return SyncsBefore(ops, begun) > 0 ? static_cast<std::uint32_t>(added) : 0u;
        };
        return recorded;
    }

    // The repair's writes to the complete export cut inside frame `whole`.
    Recorded RecordRepair(const Stream& s, std::int32_t whole) {
        const Bytes complete = Export(s, s.declared, s.declared);
        const std::vector<Piece> frames = Only(Pieces(complete), {"00db"});
        const std::uint64_t cut = frames[static_cast<std::size_t>(whole)].offset + 8 + frames[0].size / 2;
        Recorded recorded{Bytes(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(cut)), {}, {}};
        CMemoryFile file(recorded.initial);
        const repair::Result result = repair::Repair(file);
        EXPECT_TRUE(result.ok) << Said(result);
        EXPECT_EQ(result.frames, static_cast<std::uint32_t>(whole));
        recorded.ops = file.Log();
        recorded.promised = [whole](std::size_t) { return static_cast<std::uint32_t>(whole); };
        return recorded;
    }

    // The salvage's writes to the complete export whose frame `whole` has
    // a damaged chunk head, or whose strh.dwLength is damaged.
    Recorded RecordSalvage(const Stream& s, std::int32_t whole, bool count) {
        Bytes damaged = Export(s, s.declared, s.declared);
        const std::vector<Piece> frames = Only(Pieces(damaged), {"00db"});
        damaged[count ? avi::kLengthOffset : static_cast<std::size_t>(frames[static_cast<std::size_t>(whole)].offset)] ^=
            0x10;
        Recorded recorded{damaged, {}, {}};
        CMemoryFile file(recorded.initial);
        const repair::Result refused = repair::Repair(file);
        EXPECT_TRUE(refused.damaged) << Said(refused);
        EXPECT_EQ(refused.salvageable, static_cast<std::uint32_t>(whole));
        repair::Options salvage;
        salvage.salvage = true;
        const repair::Result result = repair::Repair(file, salvage);
        EXPECT_TRUE(result.ok) << Said(result);
        EXPECT_EQ(result.frames, static_cast<std::uint32_t>(whole));
        recorded.ops = file.Log();
        recorded.promised = [whole](std::size_t) { return static_cast<std::uint32_t>(whole); };
        return recorded;
    }

    // The join's writes: the first file (declared for the whole stream in
    // place, for its own frames into a new file) and the rest of the frames.
    Recorded RecordJoin(const Stream& s, std::int32_t firstHas, std::int32_t joined, bool inPlace) {
        const Bytes first = Export(s, inPlace ? s.declared : firstHas, firstHas);
        const std::int32_t rest = joined - firstHas;
        const Bytes part = Export(s, rest, rest, firstHas);
        CMemoryReader partFile(part.data(), part.size());
        Recorded recorded{inPlace ? first : Bytes{}, {}, {}};
        CMemoryFile firstFile(first);
        join::Stop why;
        const auto a = join::Finished(firstFile, "first.avi", why), b = join::Finished(partFile, "part.avi", why);
        EXPECT_TRUE(a && b) << Said(why);
        if (!a || !b) return recorded;
        const auto joining = join::Plan(*a, {*b}, why);
        EXPECT_TRUE(joining && (joining->inPlace || !inPlace)) << Said(why);
        if (!joining) return recorded;
        if (inPlace) {
            EXPECT_TRUE(join::AppendInPlace(*a, firstFile, {*b}, *joining).ok);
            recorded.ops = firstFile.Log();
            recorded.promised = [firstHas](std::size_t) { return static_cast<std::uint32_t>(firstHas); };
        } else {
            CMemoryFile out({});
            EXPECT_TRUE(join::WriteJoined({*a, *b}, out, *joining, "out.avi").ok);
            recorded.ops = out.Log();
            const std::vector<FileOp> ops = recorded.ops;
            const std::size_t syncs = SyncsBefore(ops, ops.size());
            const auto total = static_cast<std::uint32_t>(joined);
            recorded.promised = [ops, syncs, total](std::size_t begun) {
                return SyncsBefore(ops, begun) == syncs ? total : 0u;
            };
        }
        return recorded;
    }

    Recorded Record(const ChangeRow& row) {
        switch (row.change) {
            case Change::ExportClosedEarly:
            case Change::ExportComplete: return RecordExport(row.stream, row.frames);
            case Change::Repair: return RecordRepair(row.stream, row.frames);
            case Change::SalvageOfADamagedHead:
            case Change::SalvageOfADamagedCount:
                return RecordSalvage(row.stream, row.frames, row.change == Change::SalvageOfADamagedCount);
            case Change::JoinInPlace:
            case Change::JoinIntoNewFile:
                return RecordJoin(row.stream, row.frames, row.joined ? row.joined : row.stream.declared,
                                  row.change == Change::JoinInPlace);
        }
        return {};
    }

    std::map<std::uint32_t, Bytes> m_references;
};

// What a change leaves when it is done, and what a state must give of it.
class Finished {
public:
    explicit Finished(const Recorded& recorded) : m_bytes(crash_states::Replay(recorded.initial, recorded.ops, recorded.ops.size())) {
        m_frames = Only(Pieces(m_bytes), {"00db"});
        m_headerEnd = m_frames.empty() ? m_bytes.size() : m_frames.front().offset;
        // The header as it stood after each operation: what a device may
        // hold of it, whole.
        Bytes file = recorded.initial;
        Note(file);
        for (const FileOp& op : recorded.ops) {
            crash_states::Apply(file, op, op.data.size());
            Note(file);
        }
    }

    // The frames that reached the device whole in `state`, with everything
    // that goes before them (a header as it stood at some moment, then the
    // bytes of the finished file): what nothing may leave unreachable.
    std::uint32_t OnDevice(const Bytes& state) const {
        if (state.size() < m_headerEnd || !m_headers.contains(Bytes(state.begin(), state.begin() + Header()))) return 0;
        std::uint32_t whole = 0;
        std::uint64_t at = m_headerEnd;
        for (const Piece& frame : m_frames) {
            if (frame.End() > state.size() ||
                !std::equal(state.begin() + At(at), state.begin() + At(frame.End()), m_bytes.begin() + At(at)))
                break;
            at = frame.End();
            ++whole;
        }
        return whole;
    }

    // Frame k as the finished file holds it, against the frame stored at `data`.
    repair::Proof Prove(std::uint32_t k, CByteSource& file, std::uint64_t data) const {
        if (k >= m_frames.size()) return repair::Proof::NoLine;
        const Piece& frame = m_frames[k];
        Bytes pixels(static_cast<std::size_t>(frame.size));
        const bool same = file.Read(data, pixels.data(), pixels.size()) &&
                          std::equal(pixels.begin(), pixels.end(), m_bytes.begin() + At(frame.offset + 8));
        return same ? repair::Proof::Matches : repair::Proof::Differs;
    }

    // Whether `file` is `reference` but where the pixels of frames from
    // `exact` on are zero: the any-page model's pages not yet written.
    static bool AsWrittenOrZeros(const Bytes& file, const Bytes& reference, std::uint32_t exact) {
        if (file.size() != reference.size()) return false;
        const std::vector<Piece> frames = Only(Pieces(reference), {"00db"});
        std::vector<bool> pixel(reference.size(), false);
        for (std::size_t k = exact; k < frames.size(); ++k)
            std::fill(pixel.begin() + At(frames[k].offset + 8), pixel.begin() + At(frames[k].End()), true);
        for (std::size_t x = 0; x < file.size(); ++x)
            if (file[x] != reference[x] && !(pixel[x] && file[x] == 0)) return false;
        return true;
    }

private:
    static std::ptrdiff_t At(std::uint64_t offset) { return static_cast<std::ptrdiff_t>(offset); }
    std::ptrdiff_t Header() const { return At(m_headerEnd); }
    void Note(const Bytes& file) {
        if (file.size() >= m_headerEnd) m_headers.insert(Bytes(file.begin(), file.begin() + Header()));
    }

    Bytes m_bytes;
    std::vector<Piece> m_frames;
    std::uint64_t m_headerEnd = 0;
    std::set<Bytes> m_headers;
};

// What the states of one model came to.
struct Outcomes {
    std::size_t states = 0, kept = 0, salvaged = 0, refused = 0, broken = 0;  // broken: see the test
    std::size_t listed = 0, listBroken = 0;  // kept against a list of the frames' hashes, and how many broke
};

}  // namespace

TEST_P(PowerCut, EveryStateIsRepairedWithWhatWasPromisedOrRefusedUntouched) {
    const ChangeRow& row = GetParam();
    const Recorded recorded = Record(row);
    ASSERT_FALSE(recorded.ops.empty());
    ASSERT_FALSE(HasFailure());
    const Finished finished(recorded);
    repair::Options salvage;
    salvage.salvage = true;
    repair::Options against;
    against.proof = [&](const avi::StreamPlan&, std::uint32_t k, CByteSource& file, std::uint64_t data) {
        return finished.Prove(k, file, data);
    };

    for (const CrashModel model : {CrashModel::InOrder, CrashModel::OrderedData, CrashModel::AnyPage}) {
        SCOPED_TRACE(NameOf(model));
        // Only under the any-page model may a frame not yet promised keep zeros for pixels.
        const bool zerosInFrames = model == CrashModel::AnyPage;
        Outcomes outcomes;
        outcomes.states = ForEachCrashState(model, recorded.initial, recorded.ops, [&](const CrashState& state) {
            const std::uint32_t promised = recorded.promised(state.begun);
            const std::uint32_t reached = std::max(promised, finished.OnDevice(state.bytes));
            const std::string when = "power cut after " + std::to_string(state.begun) + " operations: ";
            // The repair, and the salvage of what it refuses as damaged.
            CMemoryFile file(state.bytes);
            repair::Result result = repair::Repair(file);
            const bool damaged = !result.ok && result.damaged;
            if (damaged) {
                EXPECT_TRUE(file.Contents() == state.bytes) << "a refusal changed the file";
                result = repair::Repair(file, salvage);
            }
            if (!result.ok) {
                ++outcomes.refused;
                EXPECT_TRUE(file.Contents() == state.bytes) << "a refusal changed the file";
                EXPECT_EQ(reached, 0u) << when << Said(result);
            } else {
                const Bytes& reference = Reference(row.stream, result.frames);
                const bool asWritten = result.frames >= reached &&
                                       (zerosInFrames ? Finished::AsWrittenOrZeros(file.Contents(), reference, promised)
                                                      : file.Contents() == reference);
                ++(asWritten ? damaged ? outcomes.salvaged : outcomes.kept : outcomes.broken);
                EXPECT_TRUE(asWritten) << when << result.frames << " frames kept, " << promised << " promised, "
                                       << reached << " on the device";
            }
            // Against a list of the frames' hashes: only frames as written.
            CMemoryFile listed(state.bytes);
            const repair::Result proven = repair::Repair(listed, against);
            if (!proven.ok) {
                EXPECT_TRUE(listed.Contents() == state.bytes) << "a refusal changed the file";
                EXPECT_EQ(reached, 0u) << when << "against the list: " << Said(proven);
                return;
            }
            const bool exact = proven.frames >= reached && listed.Contents() == Reference(row.stream, proven.frames);
            ++(exact ? outcomes.listed : outcomes.listBroken);
            EXPECT_TRUE(exact) << when << "against the list: " << proven.frames << " frames kept, " << reached
                               << " promised or on the device";
        });
        // Each model's states reach both ends: some repaired (or salvaged)
        // and proven against the list, not every one refused.
        EXPECT_GT(outcomes.states, 0u);
        EXPECT_GT(outcomes.kept + outcomes.salvaged, 0u);
        EXPECT_GT(outcomes.listed, 0u);
        for (const auto& [what, count] : {std::pair{"states", outcomes.states}, std::pair{"kept", outcomes.kept},
                                          std::pair{"salvaged", outcomes.salvaged}, std::pair{"refused", outcomes.refused},
                                          std::pair{"kept against a list", outcomes.listed}})
            RecordProperty(std::string(NameOf(model)) + " " + what, static_cast<int>(count));
    }
}

// 32 × 24 pixels, 12 frames: AVI 1.0, a frame a little over half a page.
// 7 × 5 pixels, 300 frames: three OpenDML RIFFs (103, 120 and 77 frames);
// 600 frames: six; 30,000: about 250.
INSTANTIATE_TEST_SUITE_P(
    Changes, PowerCut,
    ::testing::Values(ChangeRow{"Avi10ExportClosedEarly", Change::ExportClosedEarly, {32, 24, 12}, 7},
                      ChangeRow{"Avi10ExportComplete", Change::ExportComplete, {32, 24, 12}, 12},
                      ChangeRow{"Avi10Repair", Change::Repair, {32, 24, 12}, 5},
                      ChangeRow{"Avi10SalvageOfADamagedHead", Change::SalvageOfADamagedHead, {32, 24, 12}, 5},
                      ChangeRow{"Avi10SalvageOfADamagedCount", Change::SalvageOfADamagedCount, {32, 24, 12}, 12},
                      ChangeRow{"Avi10JoinInPlace", Change::JoinInPlace, {32, 24, 12}, 5},
                      ChangeRow{"Avi10JoinIntoNewFile", Change::JoinIntoNewFile, {32, 24, 12}, 5},
                      ChangeRow{"OdmlExportClosedInFirstRiff", Change::ExportClosedEarly, {7, 5, 300}, 60},
                      ChangeRow{"OdmlExportClosedInLastRiff", Change::ExportClosedEarly, {7, 5, 300}, 250},
                      ChangeRow{"OdmlExportComplete", Change::ExportComplete, {7, 5, 300}, 300},
                      ChangeRow{"OdmlRepairInFirstRiff", Change::Repair, {7, 5, 300}, 60},
                      ChangeRow{"OdmlRepairInLastRiff", Change::Repair, {7, 5, 300}, 250},
                      ChangeRow{"OdmlSalvageInLastRiff", Change::SalvageOfADamagedHead, {7, 5, 300}, 250},
                      ChangeRow{"OdmlJoinInPlace", Change::JoinInPlace, {7, 5, 300}, 250},
                      // Five RIFFs reserved, two reached: the entries of the rest stay zeros.
                      ChangeRow{"OdmlJoinInPlaceOfFewerThanDeclared", Change::JoinInPlace, {7, 5, 600}, 100, 150},
                      // About 250 RIFFs reserved, a super index over eight sectors, whole ones left.
                      ChangeRow{"OdmlJoinInPlaceOfManyReservedRiffs", Change::JoinInPlace, {7, 5, 30000}, 100, 150},
                      ChangeRow{"OdmlJoinIntoNewFile", Change::JoinIntoNewFile, {7, 5, 300}, 103}),
    [](const auto& info) { return std::string(info.param.name); });
