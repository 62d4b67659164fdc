// The three script functions called by name, the way a host script calls
// them, into the module loaded from its file.
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>

#include "support/Strings.h"
#include "support/Files.h"
#include "support/Frames.h"
#include "support/ModuleFixture.h"
#include "support/Readers.h"
#include "probe/AviProbe.h"

using pellox::ScriptArg;
using pellox::ScriptResult;

namespace {

// Shared by CloseTwice and CloseWithoutStream, which must both see the same report from closing
// with no stream open.
const std::string kNotOpenAtClose = Refused("CloseStream", "file stream is not open");

// The module is loaded and initialised before each test body runs. A test that has to change the
// host before initialisation derives from ModuleTest itself, as
// CloseWithoutSetValueExStillFinishesTheFile does.
class ScriptTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        Initialise();
    }

    // The entry point reads its arguments by position: file name at 0, nx at 1, ny at 2, frame
    // count at 3, rate at 4. The kinds matter too, since a float in place of nx is refused.
    std::vector<ScriptArg> OpenArgs(std::int32_t nx, std::int32_t ny, std::int32_t frames, float rate = 25.0f) {
        return {ScriptArg::String(path), ScriptArg::Int(nx), ScriptArg::Int(ny), ScriptArg::Int(frames),
                ScriptArg::Float(rate)};
    }

    // A script call that must leave no variable behind in the host.
    ScriptResult Call(const std::string& name, const std::vector<ScriptArg>& args) {
        // Counted after the caller has built args, so a map made inside the argument expression is
        // in both counts. What host.Call makes for itself, the argument list, its items and the
        // result, must be gone again when it returns.
        const std::size_t live = host.LiveVariables();
        const ScriptResult result = host.Call(name, args);
        // Checked here so that tests need to look only at entry, the entry point's own answer, and
        // value, what it left in the result variable.
        EXPECT_TRUE(result.called) << name;
        EXPECT_EQ(host.LiveVariables(), live) << name << " left a variable behind";
        return result;
    }

    // Open, `frames` test frames, close; every call answered true.
    void ExportByScript(std::int32_t nx, std::int32_t ny, std::int32_t frames, float rate = 25.0f) {
        const ScriptResult open = Call("Mireltio_AVI.OpenStream", OpenArgs(nx, ny, frames, rate));
        // A failed ASSERT leaves this helper but not the test that called it, so the test's later
        // checks still run and may fail as well.
        ASSERT_TRUE(open.entry && open.value);
        for (std::int32_t k = 0; k < frames; ++k) {
            PVarHandle hMap = MakeTestFrame(host, nx, ny, k);
            const ScriptResult add = Call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(hMap)});
            // EXPECT rather than ASSERT, so that a refused frame does not skip deleting its map
            // below.
            EXPECT_TRUE(add.entry && add.value) << "frame " << k;
            // The map goes as soon as AddFrame has returned. The module must have taken the pixels
            // by then, because the file is finished only at CloseStream, after all the maps are
            // gone.
            host.DeleteVariable(hMap);
        }
        const ScriptResult close = Call("Mireltio_AVI.CloseStream", {});
        ASSERT_TRUE(close.entry && close.value);
    }

    // Must stay above path: members are initialised in the order they are declared, and path's
    // initialiser calls dir.File().
    TempDir dir;
    std::string path = dir.File("script.avi");
};

}  // namespace

TEST_F(ScriptTest, WholeExportDecodesBackBitForBit) {
    // Width and height differ, so a file with the two swapped cannot pass the checks on them
    // below.
    constexpr std::int32_t W = 37, H = 21, N = 6;
    // A rate that is no whole number: 12.5 must come back as the exact fraction 25/2, which
    // rounding to 12 or 13 would not give.
    ExportByScript(W, H, N, 12.5f);
    EXPECT_TRUE(host.Reports().empty());
    // The check on the reports needs no reader and so stands above this line; everything below
    // reads the file with outside tools.
    REQUIRE_READERS();
    auto probe = Probe(path);
    EXPECT_EQ(probe["width"], "37");
    EXPECT_EQ(probe["height"], "21");
    EXPECT_EQ(probe["r_frame_rate"], "25/2");
    // This count comes from reading the stream and not from the number in the header, so it shows
    // that six frames are really there.
    EXPECT_EQ(probe["nb_read_frames"], "6");
    EXPECT_EQ(DecodeMessages(path), "");
    EXPECT_TRUE(DecodesToTestFrames(path, W, H, N));
}

// Pins the whole conversation with the host. The name's item is fetched first, but its text is
// read only after the four numbers, so a list that is too short is refused before the text is
// asked for. The result is written last, when the stream is already open.
TEST_F(ScriptTest, OpenStreamReadsItsArgumentsInThisOrder) {
    // The host is fresh and holds only #1 to #7 at the call, so the module's first temporary is
    // #8. It is deleted before the next one is made, which is why #8 appears twice as a new
    // handle.
    host.Record(true);
    const ScriptResult r = Call("Mireltio_AVI.OpenStream", OpenArgs(4, 2, 1));
    EXPECT_TRUE(r.entry && r.value);
    // The host made the argument list #1 with items #2 to #6, and the result #7.
    EXPECT_EQ(host.Calls(), (Strings{
                                "var.CreateTemp(31) -> #8", "var.Delete(#8)",
                                "var.CreateTemp(11) -> #8", "list.GetItemI(#1, 0) -> #2", "var.Delete(#8)",
                                "list.GetItemI(#1, 1) -> #3", "var.GetValueEx(#3, 7)",
                                "list.GetItemI(#1, 2) -> #4", "var.GetValueEx(#4, 7)",
                                "list.GetItemI(#1, 3) -> #5", "var.GetValueEx(#5, 7)",
                                "list.GetItemI(#1, 4) -> #6", "var.GetValueEx(#6, 9)",
                                "str.GetText(#2)", "var.SetValueEx(#7, 3, 1)"}));
}

TEST_F(ScriptTest, AddFrameAndCloseStreamMakeTheseCallsAroundTheirOperation) {
    ASSERT_TRUE(Call("Mireltio_AVI.OpenStream", OpenArgs(1, 1, 1)).value);
    PVarHandle hMap = MakeTestFrame(host, 1, 1, 0);
    // Switched on after the stream is open and the map is made, so that the list begins with
    // AddFrame's own calls.
    host.Record(true);
    EXPECT_TRUE(Call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(hMap)}).value);
    // Handles as #a, #b, ... in the order they appear: the temporary list #a,
    // the host's argument list #b with its item #c, the frame's map #d.
    const Strings add = Canonical(host.Calls());
    // Without five entries, begin() + 5 below would run past the end of the list.
    ASSERT_GE(add.size(), 5u);
    // The first four calls end with reading the map's handle from the argument; the fifth already
    // belongs to the work on the frame. The calls between it and the last are left open, so that
    // work can change without breaking this test.
    EXPECT_EQ(Strings(add.begin(), add.begin() + 5),
              (Strings{"var.CreateTemp(31) -> #a", "var.Delete(#a)", "list.GetItemI(#b, 0) -> #c",
                       "var.GetValueEx(#c, 25)", "var.CreateTemp(60) -> #a"}));
    // The result is written after everything else, when it is known whether the frame was taken.
    EXPECT_TRUE(add.back().starts_with("var.SetValueEx(#") && add.back().ends_with(", 3, 1)")) << add.back();

    host.ClearCalls();
    EXPECT_TRUE(Call("Mireltio_AVI.CloseStream", {}).value);
    // CloseStream reads no arguments and asks the host for nothing while it finishes the file:
    // writing the result is its single call. The ASSERT also guards the [0] below.
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_TRUE(host.Calls()[0].starts_with("var.SetValueEx(") && host.Calls()[0].ends_with(", 3, 1)"));
}

// --- What a script sees when something is wrong -------------------------------------

struct Situation {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    const char* function;
    // The arguments; may open a stream or switch the host first.
    std::function<std::vector<ScriptArg>(pellox::Host&, const std::string& path)> prepare;
    // When set, the vector from prepare is not passed on; prepare still runs for what it does to
    // the host.
    bool nullArgList = false;   // the entry point is called with no argument list
    // The complete list in order, compared as a whole: left empty, it demands that nothing is
    // reported.
    Strings reports = {};
    bool entry = true;          // the entry point's own answer
    // A write that the host refuses counts as written too. OpenResultRefused therefore expects
    // false here, the value the untouched result variable still holds.
    std::optional<bool> value = std::nullopt;  // nullopt: the result variable was not written
    bool streamOpenAfter = false;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class ScriptSituation : public ScriptTest, public ::testing::WithParamInterface<Situation> {};

TEST_P(ScriptSituation, GivesTheseReportsAndResults) {
    const Situation& c = GetParam();
    // Runs before the reports are cleared, the recording starts and the variables are counted, so
    // nothing that prepare does, such as opening a stream or making a map, is mistaken for an
    // effect of the call under test.
    std::vector<ScriptArg> args = c.prepare(host, path);
    host.ClearReports();
    host.Record(true);
    const std::size_t live = host.LiveVariables();
    ScriptResult r;
    if (c.nullArgList) {
        // CallEntry takes the result variable from its caller. It is made after the count above
        // and deleted before the comparison, so it does not disturb the balance.
        PVarHandle hRval = host.NewVariable(VARTYPE_BOOL);
        r = host.CallEntry(c.function, hRval, nullptr);
        host.DeleteVariable(hRval);
    } else {
        r = host.Call(c.function, args);
    }
    EXPECT_EQ(host.LiveVariables(), live);
    EXPECT_EQ(host.Reports(), c.reports);
    EXPECT_EQ(r.entry, c.entry);
    // r.value alone cannot tell a result of false from one that was not written, so the recorded
    // calls are searched for the write.
    bool written = false;
    for (const std::string& call : host.Calls()) written = written || call.starts_with("var.SetValueEx(");
    EXPECT_EQ(written, c.value.has_value());
    if (c.value) {
        EXPECT_EQ(r.value, *c.value);
    }

    // Whether a stream is open now: a further close tells.
    host.Allow(HostFn::var_SetValueEx);
    host.ClearReports();
    // Some cases leave the host refusing var.SetValueEx. Had that not been lifted above, this
    // close could not deliver its result and an open stream would look closed.
    const ScriptResult close = host.Call("Mireltio_AVI.CloseStream", {});
    EXPECT_EQ(close.value, c.streamOpenAfter);
    // A stream open before a refused call is unharmed by it.
    if (close.value) {
        const probe::AviReport report = probe::ProbeAvi(path);
        EXPECT_TRUE(report.Consistent()) << probe::Describe(report);
    }
}

// A prepare function gets only the host and the path, so it cannot use the fixture's OpenArgs.
// Cases that add a map rely on the 4 × 2 size here. OpenZeroWidth and OpenHugeWidth vary nx; with
// 1 << 30 and two rows a frame has 2^31 pixels.
std::vector<ScriptArg> OpenArgsFor(const std::string& path, std::int32_t nx = 4) {
    return {ScriptArg::String(path), ScriptArg::Int(nx), ScriptArg::Int(2), ScriptArg::Int(2), ScriptArg::Float(25.0f)};
}

// Returns an empty list so that it can serve as a prepare function itself, as in AddEmptyList, or
// be called for the open stream alone with the result dropped.
std::vector<ScriptArg> WithOpenStream(pellox::Host& host, const std::string& path) {
    EXPECT_TRUE(host.Call("Mireltio_AVI.OpenStream", OpenArgsFor(path)).value);
    return {};
}

// The cases fall into three stages. An argument that cannot be read gives entry false and no
// value. A refused operation gives entry true and value false. A result that cannot be written
// gives entry false although the operation has taken place. At the first and last stage OpenStream
// reports the reason, while AddFrame and CloseStream stay silent.
INSTANTIATE_TEST_SUITE_P(
    Calls, ScriptSituation,
    ::testing::Values(
        Situation{.name = "OpenNullArgList", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, auto&) { return std::vector<ScriptArg>{}; },
                  .nullArgList = true, .reports = {Refused("ExtOpenStream", "cannot get argument list")},
                  .entry = false},
        Situation{.name = "OpenEmptyList", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, auto&) { return std::vector<ScriptArg>{}; },
                  .reports = {Refused("ExtOpenStream", "cannot get FileName arg")}, .entry = false},
        Situation{.name = "OpenOnlyFileName", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) { return std::vector<ScriptArg>{ScriptArg::String(path)}; },
                  .reports = {Refused("ExtOpenStream", "cannot get nx arg")}, .entry = false},
        Situation{.name = "OpenNoFrameCount", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      // Items 0 to 2 can be read, so index 3, the frame count, is the first to
                      // fail.
                      return std::vector<ScriptArg>{ScriptArg::String(path), ScriptArg::Int(4), ScriptArg::Int(2)};
                  },
                  .reports = {Refused("ExtOpenStream", "cannot get nFrames arg")}, .entry = false},
        Situation{.name = "OpenWidthAsFloat", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      auto args = OpenArgsFor(path);
                      // Even a float with a whole value is refused for nx. The conversion works in
                      // one direction only: OpenRateAsInt shows an int accepted for the rate.
                      args[1] = ScriptArg::Float(4.0f);
                      return args;
                  },
                  .reports = {Refused("ExtOpenStream", "cannot get nx arg")}, .entry = false},
        Situation{.name = "OpenRateAsText", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      auto args = OpenArgsFor(path);
                      // Text is not parsed as a number, even when it spells one.
                      args[4] = ScriptArg::String("25");
                      return args;
                  },
                  .reports = {Refused("ExtOpenStream", "cannot get FrameRate arg")}, .entry = false},
        Situation{.name = "OpenRateAsInt", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      auto args = OpenArgsFor(path);
                      args[4] = ScriptArg::Int(25);  // the host gives an int as a float
                      return args;
                  },
                  .value = true, .streamOpenAfter = true},
        Situation{.name = "OpenFileNameNotText", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      auto args = OpenArgsFor(path);
                      // The name's kind is not checked while the arguments are read, so the call
                      // gets as far as opening the file. The report is OpenStream's and not
                      // ExtOpenStream's, and the entry point answers true with a value of false.
                      args[0] = ScriptArg::Int(7);
                      return args;
                  },
                  .reports = {Refused("OpenStream", "file cannot be opened")}, .value = false},
        Situation{.name = "OpenExtraArgumentsIgnored", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      auto args = OpenArgsFor(path);
                      // This is item 5, and the entry point reads no further than item 4.
                      args.push_back(ScriptArg::String("extra"));
                      return args;
                  },
                  .value = true, .streamOpenAfter = true},
        Situation{.name = "OpenWhileOpen", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      // The second open names the same file. It must be refused before that file
                      // is touched, since the first stream is closed and probed afterwards.
                      WithOpenStream(host, path);
                      return OpenArgsFor(path);
                  },
                  .reports = {Refused("OpenStream", "file stream is already open")}, .value = false,
                  .streamOpenAfter = true},
        Situation{.name = "OpenZeroWidth", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) { return OpenArgsFor(path, 0); },
                  .reports = {Refused("OpenStream", "invalid stream height/width")}, .value = false},
        Situation{.name = "OpenResultRefused", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      // Takes effect only at the end of the call, when the stream is already open.
                      // The open is not undone, so the script sees a failure while streamOpenAfter
                      // is true.
                      host.Refuse(HostFn::var_SetValueEx);
                      return OpenArgsFor(path);
                  },
                  .reports = {Refused("ExtOpenStream", "cannot set rval")}, .entry = false, .value = false,
                  .streamOpenAfter = true},
        Situation{.name = "OpenHugeWidth", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) { return OpenArgsFor(path, 1 << 30); },
                  .reports = {Refused("OpenStream", "stream is too large")}, .value = false},
        Situation{.name = "OpenNegativeFrames", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      auto args = OpenArgsFor(path);
                      args[3] = ScriptArg::Int(-1);
                      return args;
                  },
                  .reports = {Refused("OpenStream", "invalid frame count")}, .value = false},
        Situation{.name = "OpenNaNRate", .function = "Mireltio_AVI.OpenStream", .prepare =
                  [](auto&, const std::string& path) {
                      auto args = OpenArgsFor(path);
                      // NaN compares false with every number, so a test such as rate <= 0 would
                      // let it through.
                      args[4] = ScriptArg::Float(std::numeric_limits<float>::quiet_NaN());
                      return args;
                  },
                  .reports = {Refused("OpenStream", "invalid frame rate")}, .value = false},
        Situation{.name = "AddNullMap", .function = "Mireltio_AVI.AddFrame", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      // The argument has the right kind and is read without trouble; the null
                      // inside it is refused by AddFrame. Compare AddFrameAsInt, where reading the
                      // argument already fails.
                      return std::vector<ScriptArg>{ScriptArg::VarId(nullptr)};
                  },
                  .reports = {Refused("AddFrame", "invalid image handle")}, .value = false, .streamOpenAfter = true},
        Situation{.name = "AddHandleOfNothing", .function = "Mireltio_AVI.AddFrame", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      // Not null, so it passes the check that AddNullMap meets. The handle belongs
                      // to no variable, and this shows up as a wrong width.
                      return std::vector<ScriptArg>{ScriptArg::VarId(reinterpret_cast<PVarHandle>(0x7777))};
                  },
                  .reports = {Refused("AddFrame", "frame width is incorrect")}, .value = false,
                  .streamOpenAfter = true},
        Situation{.name = "AddMapOfAnotherType", .function = "Mireltio_AVI.AddFrame", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      // The size fits the 4 × 2 stream, so the type is the one thing left to
                      // refuse.
                      return std::vector<ScriptArg>{ScriptArg::VarId(host.NewColourMap(4, 2, 1))};
                  },
                  .reports = {Refused("AddFrame", "frame type is incorrect")}, .value = false, .streamOpenAfter = true},
        Situation{.name = "CloseTwice", .function = "Mireltio_AVI.CloseStream", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      // Checked here because the reports and the recording start afresh after
                      // prepare; the case itself judges only the second close.
                      EXPECT_TRUE(host.Call("Mireltio_AVI.CloseStream", {}).value);
                      return std::vector<ScriptArg>{};
                  },
                  .reports = {kNotOpenAtClose}, .value = false},
        Situation{.name = "AddNullArgList", .function = "Mireltio_AVI.AddFrame", .prepare = WithOpenStream,
                  .nullArgList = true, .entry = false, .streamOpenAfter = true},
        Situation{.name = "AddEmptyList", .function = "Mireltio_AVI.AddFrame", .prepare = WithOpenStream,
                  .entry = false, .streamOpenAfter = true},
        Situation{.name = "AddFrameAsInt", .function = "Mireltio_AVI.AddFrame", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      return std::vector<ScriptArg>{ScriptArg::Int(1)};
                  },
                  .entry = false, .streamOpenAfter = true},
        Situation{.name = "AddWrongSize", .function = "Mireltio_AVI.AddFrame", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      // Differs from the stream in width alone, 3 against 4, so the report can
                      // name only the width.
                      return std::vector<ScriptArg>{ScriptArg::VarId(host.NewColourMap(3, 2))};
                  },
                  .reports = {Refused("AddFrame", "frame width is incorrect")}, .value = false,
                  .streamOpenAfter = true},
        Situation{.name = "AddWithoutStream", .function = "Mireltio_AVI.AddFrame", .prepare =
                  [](pellox::Host& host, const std::string&) {
                      // This map would fit a stream opened with OpenArgsFor, so the refusal comes
                      // from having no stream and not from the map.
                      return std::vector<ScriptArg>{ScriptArg::VarId(host.NewColourMap(4, 2))};
                  },
                  .reports = {Refused("AddFrame", "file stream is not open")}, .value = false},
        Situation{.name = "AddResultRefused", .function = "Mireltio_AVI.AddFrame", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      // Must follow WithOpenStream, which needs OpenStream to deliver its result
                      // and fails the case otherwise.
                      host.Refuse(HostFn::var_SetValueEx);
                      return std::vector<ScriptArg>{ScriptArg::VarId(host.NewColourMap(4, 2))};
                  },
                  .entry = false, .value = false, .streamOpenAfter = true},
        Situation{.name = "CloseWithoutStream", .function = "Mireltio_AVI.CloseStream", .prepare =
                  [](auto&, auto&) { return std::vector<ScriptArg>{}; },
                  .reports = {kNotOpenAtClose}, .value = false},
        Situation{.name = "CloseNullArgList", .function = "Mireltio_AVI.CloseStream", .prepare = WithOpenStream,
                  .nullArgList = true, .value = true},
        Situation{.name = "CloseResultRefused", .function = "Mireltio_AVI.CloseStream", .prepare =
                  [](pellox::Host& host, const std::string& path) {
                      WithOpenStream(host, path);
                      // The file is finished before the result is written, so the stream is closed
                      // even though the entry point answers false.
                      host.Refuse(HostFn::var_SetValueEx);
                      return std::vector<ScriptArg>{};
                  },
                  .entry = false, .value = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, CloseWithoutSetValueExStillFinishesTheFile) {
    // Hidden before Initialise(), so the module has to start without this function. Refuse()
    // differs: there the function is found but fails when called.
    host.Hide(HostFn::var_SetValueEx);
    Initialise();
    TempDir dir;
    const std::string path = dir.File("a.avi");
    // The answers of this call and the next are not checked, because they cannot deliver a result
    // either.
    host.Call("Mireltio_AVI.OpenStream", {ScriptArg::String(path), ScriptArg::Int(2), ScriptArg::Int(2),
                                          ScriptArg::Int(1), ScriptArg::Float(25.0f)});
    host.Call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(MakeTestFrame(host, 2, 2, 0))});
    // Drops what the first two calls reported, so that the comparison below sees the close alone.
    host.ClearReports();
    const ScriptResult close = host.Call("Mireltio_AVI.CloseStream", {});
    EXPECT_FALSE(close.entry);
    EXPECT_EQ(host.Reports(), Strings{"CExtAPI::var_SetValueEx error - function not found"});
    const Bytes file = ReadFile(path);
    // 224 bytes up to the first frame, 24 for the frame (a chunk header of 8 and 16 bytes of
    // pixels), 8 for the index header and 16 for its one entry: 272 in all. The index thus starts
    // at 248. As an ASSERT it also keeps the FourCC read inside the file.
    ASSERT_EQ(file.size(), 224u + 24u + 8u + 16u);
    EXPECT_EQ(FourCC(file, 224 + 24), "idx1");
}

// --- Shutdown ----------------------------------------------------------------------

TEST_F(ScriptTest, ShutdownWithoutStreamDoesNothing) {
    host.Record(true);
    module->Shutdown();
    // The export has to succeed after a Shutdown, so shutting down with nothing open must leave
    // the module usable. It also brings about the second situation, a stream that was opened and
    // closed again.
    ExportByScript(2, 2, 1);
    // Drops the export's own calls, so that the list checked below holds those of the second
    // Shutdown.
    host.ClearCalls();
    module->Shutdown();
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Reports().empty());
}

// The two ways the host ends a module with a stream open: ExtShutdown (here
// called twice, as a careless host may), or unloading it, which shuts down first.
enum class WayOut { ShutdownTwice, Unload };

class EndWithOpenStream : public ScriptTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(EndWithOpenStream, FinishesTheStreamOnce) {
    // Three frames are declared but one is added, so the header written at the start cannot be
    // right at the end unless it is corrected.
    ASSERT_TRUE(Call("Mireltio_AVI.OpenStream", OpenArgs(3, 2, 3)).value);
    ASSERT_TRUE(Call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(MakeTestFrame(host, 3, 2, 0))}).value);
    if (GetParam() == WayOut::ShutdownTwice) {
        module->Shutdown();
        // The stream is finished by now; a second round of finishing would show in the reports or
        // in the sizes checked below.
        module->Shutdown();
    } else {
        // module is null from here on, while the host lives on and can still be asked for its
        // reports.
        module.reset();
    }
    EXPECT_TRUE(host.Reports().empty());
    // One frame of the three declared: the file says so.
    const Bytes file = ReadFile(path);
    // The RIFF size at offset 4 leaves out the first 8 bytes of the file, hence the + 8.
    EXPECT_EQ(file.size(), Le32(file, 4) + 8u);
    // The main header's frame count; it would read 3 if the declared number had been left in
    // place.
    EXPECT_EQ(Le32(file, 48), 1u);
    REQUIRE_READERS();
    EXPECT_EQ(Probe(path)["nb_read_frames"], "1");
    EXPECT_EQ(DecodeMessages(path), "");
    EXPECT_TRUE(DecodesToTestFrames(path, 3, 2, 1));
}

INSTANTIATE_TEST_SUITE_P(Module, EndWithOpenStream, ::testing::Values(WayOut::ShutdownTwice, WayOut::Unload),
                         [](const auto& info) {
                             return std::string(info.param == WayOut::ShutdownTwice ? "ShutdownTwice" : "Unload");
                         });
