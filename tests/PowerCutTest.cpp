// Power cuts replayed. Each change of a file that the product makes (an
// export closed after fewer frames than declared or after all of them, a
// repair, a join in place and one into a new file), in both layouts, is
// recorded write by write; every state that a power cut can leave under
// the models of CrashStates.h is then given to the repair. It must give the
// module's export of M frames, every kept frame as written, with M at least
// what was promised at that moment, or, where nothing was promised yet,
// refuse and change nothing. The any-page model is counted, not judged: with
// uncompressed frames and no checksum, a page of zeros inside a frame cannot
// be told from black pixels.
//
// Built with the small test limits, so that OpenDML files of several RIFFs
// stay small.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "format/AviLayout.h"
#include "join/AviJoin.h"
#include "repair/AviRepair.h"
#include "support/CrashStates.h"
#include "support/MemoryFile.h"
#include "support/Pieces.h"
#include "support/RecordingOutput.h"
#include "support/WriterFixture.h"

static_assert(avi::kRiffSizeLimit == 16384 && avi::kAvi10SizeLimit == 32768,
              "this test needs the writer built with its small test limits");

namespace {

struct Stream {
    std::int32_t nx, ny, declared;
};

enum class Change { ExportClosedEarly, ExportComplete, Repair, JoinInPlace, JoinIntoNewFile };

struct ChangeRow {
    const char* name;
    Change change;
    Stream stream;      // the stream whose export of M frames a kept state must be
    std::int32_t frames;  // closed after (export), whole in the cut file (repair), of the first file (join)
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

std::vector<FileOp>* g_exportLog = nullptr;  // where the recording output of the module writes

std::unique_ptr<CStreamOutput> OpenRecording(const char*) { return std::make_unique<CRecordingOutput>(*g_exportLog); }

class PowerCut : public WriterTest, public ::testing::WithParamInterface<ChangeRow> {
protected:
    void TearDown() override {
        theApp.m_OpenOutput = &CMireltio_AVIApp::OpenFile;
        WriterTest::TearDown();
    }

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
        g_exportLog = &recorded.ops;
        theApp.m_OpenOutput = &OpenRecording;
        EXPECT_TRUE(theApp.OpenStream("recorded.avi", s.nx, s.ny, s.declared, 25.0f));
        AddFrames(s.nx, s.ny, added);
        EXPECT_TRUE(theApp.CloseStream());
        theApp.m_OpenOutput = &CMireltio_AVIApp::OpenFile;
        g_exportLog = nullptr;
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
        const repair::Result result = repair::Repair(file, file);
        EXPECT_TRUE(result.ok) << result.message;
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
        std::string why;
        const auto a = join::Finished(firstFile, "first.avi", why), b = join::Finished(partFile, "part.avi", why);
        EXPECT_TRUE(a && b) << why;
        if (!a || !b) return recorded;
        const auto joining = join::Plan(*a, {*b}, why);
        EXPECT_TRUE(joining && (joining->inPlace || !inPlace)) << why;
        if (!joining) return recorded;
        if (inPlace) {
            EXPECT_TRUE(join::AppendInPlace(*a, firstFile, {*b}, *joining).ok);
            recorded.ops = firstFile.Log();
            recorded.promised = [firstHas](std::size_t) { return static_cast<std::uint32_t>(firstHas); };
        } else {
            CMemoryFile out({});
            EXPECT_TRUE(join::WriteJoined({*a, *b}, out, out, *joining, "out.avi").ok);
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
            case Change::JoinInPlace:
            case Change::JoinIntoNewFile:
                return RecordJoin(row.stream, row.frames, row.joined ? row.joined : row.stream.declared,
                                  row.change == Change::JoinInPlace);
        }
        return {};
    }

    std::map<std::uint32_t, Bytes> m_references;
};

// What the states of one model came to.
struct Outcomes {
    std::size_t states = 0, kept = 0, refused = 0, broken = 0;  // broken: a frame not as written, or fewer than promised
};

}  // namespace

TEST_P(PowerCut, EveryStateIsRepairedWithWhatWasPromisedOrRefusedUntouched) {
    const ChangeRow& row = GetParam();
    const Recorded recorded = Record(row);
    ASSERT_FALSE(recorded.ops.empty());
    ASSERT_FALSE(HasFailure());
    const std::size_t syncs = SyncsBefore(recorded.ops, recorded.ops.size());

    for (const CrashModel model : {CrashModel::InOrder, CrashModel::OrderedData, CrashModel::AnyPage}) {
        SCOPED_TRACE(NameOf(model));
        const bool judged = model != CrashModel::AnyPage;
        Outcomes outcomes;
        outcomes.states = ForEachCrashState(model, recorded.initial, recorded.ops, [&](const CrashState& state) {
            const std::uint32_t promised = recorded.promised(state.begun);
            CMemoryFile file(state.bytes);
            const repair::Result result = repair::Repair(file, file);
            if (!result.ok) {
                ++outcomes.refused;
                EXPECT_TRUE(file.Contents() == state.bytes) << "a refusal changed the file";
                if (judged) {
                    EXPECT_EQ(promised, 0u) << "power cut after " << state.begun << " operations: " << result.message;
                }
                return;
            }
            const bool asWritten = result.frames >= promised &&
                                   file.Contents() == Reference(row.stream, result.frames);
            ++(asWritten ? outcomes.kept : outcomes.broken);
            if (judged) {
                EXPECT_TRUE(asWritten) << "power cut after " << state.begun << " operations: " << result.frames
                                       << " frames kept, " << promised << " promised";
            }
        });
        EXPECT_GT(outcomes.states, 0u);
        std::printf("%-24s %-12s %2zu syncs: %5zu states, %5zu kept as written, %5zu refused, %5zu broken\n",
                    row.name, NameOf(model), syncs, outcomes.states, outcomes.kept, outcomes.refused,
                    outcomes.broken);
        RecordProperty(std::string(NameOf(model)) + " states", static_cast<int>(outcomes.states));
        RecordProperty(std::string(NameOf(model)) + " broken", static_cast<int>(outcomes.broken));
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
                      ChangeRow{"Avi10JoinInPlace", Change::JoinInPlace, {32, 24, 12}, 5},
                      ChangeRow{"Avi10JoinIntoNewFile", Change::JoinIntoNewFile, {32, 24, 12}, 5},
                      ChangeRow{"OdmlExportClosedInFirstRiff", Change::ExportClosedEarly, {7, 5, 300}, 60},
                      ChangeRow{"OdmlExportClosedInLastRiff", Change::ExportClosedEarly, {7, 5, 300}, 250},
                      ChangeRow{"OdmlExportComplete", Change::ExportComplete, {7, 5, 300}, 300},
                      ChangeRow{"OdmlRepairInFirstRiff", Change::Repair, {7, 5, 300}, 60},
                      ChangeRow{"OdmlRepairInLastRiff", Change::Repair, {7, 5, 300}, 250},
                      ChangeRow{"OdmlJoinInPlace", Change::JoinInPlace, {7, 5, 300}, 250},
                      // Five RIFFs reserved, two reached: the entries of the rest stay zeros.
                      ChangeRow{"OdmlJoinInPlaceOfFewerThanDeclared", Change::JoinInPlace, {7, 5, 600}, 100, 150},
                      // About 250 RIFFs reserved, a super index over eight sectors, whole ones left.
                      ChangeRow{"OdmlJoinInPlaceOfManyReservedRiffs", Change::JoinInPlace, {7, 5, 30000}, 100, 150},
                      ChangeRow{"OdmlJoinIntoNewFile", Change::JoinIntoNewFile, {7, 5, 300}, 103}),
    [](const auto& info) { return std::string(info.param.name); });
