// Every host function the module calls, made missing and made to refuse,
// through a whole export (open, frames, close, shutdown). Whatever the host
// lacks: no crash, only the reports the module is known to make, no
// temporary left behind, and either a valid file or a false answer.
#include <regex>

#include "support/Strings.h"
#include "support/Files.h"
#include "support/Frames.h"
#include "support/ModuleFixture.h"
#include "support/Readers.h"
#include "support/MessageBoxCapture.h"
#include "probe/AviProbe.h"

using pellox::ScriptArg;

namespace {


enum class Fault { Missing, Refusing };

// Every text the module may report.
bool KnownReport(const std::string& text) {
    static const std::regex known(
        std::string("CExtAPI::GetFuncHandle error - Function not found|"
                    "CExtAPI::[a-z]+_[A-Za-z]+ error - function not found|") +
        Refused("ExtOpenStream",
                "cannot (get (argument list|FileName arg|nx arg|ny arg|nFrames arg|FrameRate arg)|set rval)") + "|" +
        Refused("OpenStream",
                "(file stream is already open|invalid stream height/width|invalid frame count|invalid frame rate|"
                "stream is too large|file cannot be opened|file cannot be written)") + "|" +
        Refused("AddFrame",
                "(file stream is not open|too many frames|invalid image handle|frame width is incorrect|"
                "frame height is incorrect|frame type is incorrect|file cannot be written|frame cannot be converted)") +
        "|" + Refused("CloseStream", "(file stream is not open|file cannot be written)"));
    return std::regex_match(text, known);
}

// Reports shown as message boxes, as the capture gives them.
Strings BoxTexts(const std::string& captured) {
    Strings texts;
    const std::string prefix = "Pellox error: ";
    for (std::size_t at = captured.find(prefix); at != std::string::npos;) {
        const std::size_t next = captured.find("\n" + prefix, at);
        const std::size_t end = next == std::string::npos ? captured.size() - 1 : next;
        texts.push_back(captured.substr(at + prefix.size(), end - at - prefix.size()));
        at = next == std::string::npos ? next : next + 1;
    }
    return texts;
}

class FaultSweep : public ModuleTest, public ::testing::WithParamInterface<std::tuple<HostFn, Fault>> {};

}  // namespace

TEST_P(FaultSweep, ExportEndsSafely) {
    const auto [fn, fault] = GetParam();
    constexpr std::int32_t W = 6, H = 5, N = 4;
    TempDir dir;
    const std::string path = dir.File("sweep.avi");
    if (fault == Fault::Missing) host.Hide(fn);
    else host.Refuse(fn);

    MessageBoxCapture boxes;
    module->Initialise(host);
    // Without "var.Delete" the module cannot give its temporaries back: they
    // stay with the host by design, one or more per call.
    const bool keepsTemporaries = fn == HostFn::var_Delete;
    bool allTrue = true;
    auto call = [&](const char* name, const std::vector<ScriptArg>& args) {
        const std::size_t live = host.LiveVariables();
        const pellox::ScriptResult r = host.Call(name, args);
        if (!keepsTemporaries) {
            EXPECT_EQ(host.LiveVariables(), live) << name << " left a variable behind";
        }
        allTrue = allTrue && r.called && r.entry && r.value;
    };
    call("Mireltio_AVI.OpenStream", {ScriptArg::String(path), ScriptArg::Int(W), ScriptArg::Int(H),
                                     ScriptArg::Int(N), ScriptArg::Float(25.0f)});
    for (std::int32_t k = 0; k < N; ++k) {
        PVarHandle hMap = MakeTestFrame(host, W, H, k);
        call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(hMap)});
        host.DeleteVariable(hMap);
    }
    call("Mireltio_AVI.CloseStream", {});
    module->Shutdown();
    const std::string captured = boxes.Text();

    Strings reports = host.Reports();
    if (MessageBoxesReadable()) {
        const Strings shown = BoxTexts(captured);
        reports.insert(reports.end(), shown.begin(), shown.end());
    }
    for (const std::string& report : reports) EXPECT_TRUE(KnownReport(report)) << "unexpected report: " << report;
    if (fault == Fault::Missing && (fn != HostFn::app_ReportError || MessageBoxesReadable())) {
        EXPECT_FALSE(reports.empty()) << "a missing function went unreported";
    }

    if (allTrue) {
        // Every call answered true: the file must be whole and readable.
        const probe::AviReport report = probe::ProbeAvi(path);
        EXPECT_TRUE(report.Consistent()) << probe::Describe(report);
        EXPECT_EQ(report.chunks, static_cast<std::uint32_t>(N));
        if (ReadersAvailable()) {
            EXPECT_EQ(Probe(path)["nb_read_frames"], std::to_string(N));
            EXPECT_EQ(DecodeMessages(path), "");
        }
    } else if (std::filesystem::exists(path)) {
        // A false answer reached the script; whatever was closed is still a valid file.
        const probe::AviReport report = probe::ProbeAvi(path);
        if (report.fileSize > 0) {
            EXPECT_TRUE(report.Consistent()) << probe::Describe(report);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostFunctions, FaultSweep,
                         ::testing::Combine(::testing::ValuesIn(kCalledHostFunctions),
                                            ::testing::Values(Fault::Missing, Fault::Refusing)),
                         [](const auto& info) {
                             return TestName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Fault::Missing ? "_missing" : "_refusing");
                         });
