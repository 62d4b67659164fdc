// Power cuts replayed over a folder's names. A replacement of an existing
// video (stopped by an interrupt, failed at an image cut short, or ended
// well), in both layouts, is run with the stand-in for fsync, which names
// every file created, renamed and removed and every sync, in order with the
// tool's own line. Every state of the folder's names that a power cut can
// leave once the tool has answered (CrashStates.h) must hold what the line
// promised: the old video as it was and the file beside it, or the new
// video in the old one's place; and at no moment may the old name be lost.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "support/CrashStates.h"
#include "support/Files.h"
#include "support/InterruptedRun.h"
#include "support/Readers.h"
#include "support/BuiltFiles.h"

namespace {

enum class Layout { Avi10, OpenDml };
enum class End { Stopped, Failed, Succeeded };

struct ReplacementRow {
    const char* name;
    Layout layout;
    End end;
};

// What the stand-in said, up to the tool's answer (its line, or the
// summary of a run that ended well): the changes of the
// test's folder's names, and the files synced after each of them.
struct Recorded {
    std::vector<NameOp> ops;
    std::vector<std::pair<std::size_t, std::string>> fileSyncs;  // (changes before it, file)
    std::string answer;                                          // the tool's line
};

Recorded Parse(const std::string& output, const std::string& folder) {
    Recorded recorded;
    const std::string inside = folder + "/";
    auto name = [&](const std::string& path) {
        return path.starts_with(inside) ? path.substr(inside.size()) : std::string();
    };
    for (std::size_t at = 0; at < output.size() && recorded.answer.empty();) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        if (line.starts_with("mireltio-avi: ") || line.starts_with("wrote ")) {
            recorded.answer = line;
        } else if (line.starts_with("create: ") && !name(line.substr(8)).empty()) {
            recorded.ops.push_back({NameOp::Create, name(line.substr(8)), {}});
        } else if (line.starts_with("unlink: ") && !name(line.substr(8)).empty()) {
            recorded.ops.push_back({NameOp::Remove, name(line.substr(8)), {}});
        } else if (line.starts_with("rename: ")) {
            const std::string both = line.substr(8);
            const std::size_t arrow = both.find(" -> ");
            recorded.ops.push_back({NameOp::Rename, name(both.substr(0, arrow)), name(both.substr(arrow + 4))});
        } else if (line == "sync: " + folder) {
            recorded.ops.push_back({NameOp::SyncFolder, {}, {}});
        } else if (line.starts_with("sync: ") && !name(line.substr(6)).empty()) {
            recorded.fileSyncs.emplace_back(recorded.ops.size(), name(line.substr(6)));
        }
    }
    return recorded;
}

class ReplacementCrash : public ::testing::TestWithParam<ReplacementRow> {
protected:
    TempDir dir;
};

}  // namespace

TEST_P(ReplacementCrash, LeavesWhatTheAnswerPromisedInEveryStateOfTheFolder) {
    const ReplacementRow& row = GetParam();
    const bool odml = row.layout == Layout::OpenDml;
    // The small limits make a layout of several RIFFs of a few kilobytes.
    const std::string tool = Quoted(odml ? built::kSmallLimitsTool : built::kToolPath) +
                             (odml ? " --module " + Quoted(built::kSmallLimitsModule) : std::string());
    const std::string size = odml ? "32x24" : "64x48";
    const std::string keep = dir.File("keep.avi");
    ASSERT_EQ(RunCommand(tool + " -q demo -o " + Quoted(keep) + " --size " + size + " --frames 3").status, 0);
    const Bytes old = ReadFile(keep);
    const std::string shim = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + Quoted(built::kSyncShim);

    CommandResult run;
    switch (row.end) {
        case End::Stopped:
            run = InterruptedRunOf(odml ? built::kSmallLimitsTool : built::kToolPath,
                                   (odml ? "--module " + Quoted(built::kSmallLimitsModule) + " " : std::string()) +
                                       "--progress none demo -y --jobs 1 -o " + Quoted(keep) + " --size " + size +
                                       " --frames 3000",
                                   dir.File("keep.partial.avi"), 40000, SIGTERM, shim);
            break;
        case End::Failed: {
            // 30 images, the 21st cut short: 20 frames, past the small limit of AVI 1.0.
            const int width = odml ? 32 : 64, height = odml ? 24 : 48;
            for (int k = 0; k < 30; ++k) {
                std::ofstream image(dir.File("f" + std::to_string(100 + k) + ".ppm"), std::ios::binary);
                image << "P6\n" << width << " " << height << "\n255\n"
                      << std::string(static_cast<std::size_t>(width * height * 3 / (k == 20 ? 2 : 1)),
                                     static_cast<char>(k));
            }
            run = RunCommand(shim + " " + tool + " encode -y -o " + Quoted(keep) + " " + Quoted(dir.File("f*.ppm")) +
                             " 2>&1");
            break;
        }
        case End::Succeeded:
            run = RunCommand(shim + " " + tool + " demo -y -o " + Quoted(keep) + " --size " + size +
                             " --frames 20 2>&1");
            break;
    }
    EXPECT_EQ(run.status, row.end == End::Stopped ? 128 + SIGTERM : row.end == End::Failed ? 1 : 0) << run.output;
    const Recorded recorded = Parse(run.output, std::filesystem::path(keep).parent_path().string());
    ASSERT_FALSE(recorded.answer.empty()) << run.output;
    if (row.end == End::Succeeded) {
        EXPECT_TRUE(recorded.answer.starts_with("wrote " + keep)) << run.output;
    } else {
        EXPECT_NE(recorded.answer.find(keep + " is as it was, and " + dir.File("keep.partial.avi") + " holds "),
                  std::string::npos) << run.output;
    }
    const std::string written = row.end == End::Succeeded ? keep : dir.File("keep.partial.avi");
    EXPECT_NE(RunCommand(Quoted(built::kToolPath) + " probe " + Quoted(written)).output.find(
                  odml ? "layout:     OpenDML" : "layout:     AVI 1.0"),
              std::string::npos) << "not the layout of the row";

    // What the answer promised: the old video under its name and the new
    // file beside it, or the new file under the old name. Its frames were
    // synced after it was created (and before it took the old name).
    FolderNames promised{{"keep.avi", "keep.avi"}, {"keep.partial.avi", "keep.partial.avi"}};
    if (row.end == End::Succeeded) promised = {{"keep.avi", "keep.partial.avi"}};
    std::size_t created = recorded.ops.size(), renamed = recorded.ops.size();
    for (std::size_t k = 0; k < recorded.ops.size(); ++k) {
        if (recorded.ops[k].kind == NameOp::Create && recorded.ops[k].name == "keep.partial.avi") created = k;
        if (recorded.ops[k].kind == NameOp::Rename && recorded.ops[k].to == "keep.avi") renamed = k;
    }
    ASSERT_LT(created, recorded.ops.size()) << run.output;
    bool synced = false;
    for (const auto& [after, file] : recorded.fileSyncs)
        synced = synced || (file == "keep.partial.avi" && after > created && after <= renamed);
    EXPECT_TRUE(synced) << "the new file's frames were not synced before the answer:\n" << run.output;

    const FolderNames initial{{"keep.avi", "keep.avi"}};
    for (const NameModel model : {NameModel::InOrder, NameModel::AnyOrder}) {
        SCOPED_TRACE(NameOf(model));
        // At every moment the old name names a whole video: the old one, or the new one once synced.
        for (std::size_t begun = 0; begun <= recorded.ops.size(); ++begun)
            for (const FolderNames& state : FolderStates(model, initial, recorded.ops, begun))
                EXPECT_EQ(state.count("keep.avi"), 1u) << "keep.avi lost after " << begun << " changes";
        std::size_t kept = 0;
        const std::vector<FolderNames> after = FolderStates(model, initial, recorded.ops, recorded.ops.size());
        for (const FolderNames& state : after) {
            bool holds = true;
            for (const auto& [name, file] : promised) {
                const auto found = state.find(name);
                holds = holds && found != state.end() && found->second == file;
            }
            kept += holds ? 1 : 0;
        }
        EXPECT_EQ(kept, after.size()) << "states after the answer that lack what it promised: "
                                      << after.size() - kept << " of " << after.size() << "\n" << run.output;
    }
    if (row.end != End::Succeeded) {
        EXPECT_TRUE(ReadFile(keep) == old) << "the old video was touched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplacementCrash,
    ::testing::Values(ReplacementRow{"Avi10Stopped", Layout::Avi10, End::Stopped},
                      ReplacementRow{"Avi10Failed", Layout::Avi10, End::Failed},
                      ReplacementRow{"Avi10Succeeded", Layout::Avi10, End::Succeeded},
                      ReplacementRow{"OdmlStopped", Layout::OpenDml, End::Stopped},
                      ReplacementRow{"OdmlFailed", Layout::OpenDml, End::Failed},
                      ReplacementRow{"OdmlSucceeded", Layout::OpenDml, End::Succeeded}),
    [](const auto& info) { return std::string(info.param.name); });
