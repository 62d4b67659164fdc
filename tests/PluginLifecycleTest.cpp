// The module loaded from its file: interface version, binding and the
// registration of its three script functions.
#include <cstring>

#include "support/Strings.h"
#include "support/ModuleFixture.h"
#include "support/MessageBoxCapture.h"

using pellox::Host;

namespace {

// The text holds no function name, so it is the same whichever lookup fails; the tests tell
// failures apart only by how many copies appear and by the reports that follow.
const std::string kNotFound = "CExtAPI::GetFuncHandle error - Function not found";


// A resolver that is itself a valid pointer, so the binding accepts it, but that gives null for
// every name it is asked for.
void* PELLOX_API ResolveNothing(PHostID, const char*) { return nullptr; }

// The whole registration as the host logs it, compared line by line, so the order counts. One list
// serves all three functions and is emptied before each prototype is built. Emptying it frees the
// item numbers: "hFrame" gets #2 again, while in the case without "list.DelAll" below it gets #7.
const Strings kRegistration = {
    "var.CreateTemp(31) -> #1",
    "list.DelAll(#1)",
    "list.CreateItem(#1, 11, \"FileName\") -> #2",
    "list.CreateItem(#1, 7, \"nx\") -> #3",
    "list.CreateItem(#1, 7, \"ny\") -> #4",
    "list.CreateItem(#1, 7, \"nFrames\") -> #5",
    "list.CreateItem(#1, 9, \"FrameRate\") -> #6",
    "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.OpenStream\", \"ExtOpenStream\", 3, #1)",
    "list.DelAll(#1)",
    "list.CreateItem(#1, 25, \"hFrame\") -> #2",
    "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.AddFrame\", \"ExtAddFrame\", 3, #1)",
    "list.DelAll(#1)",
    "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.CloseStream\", \"ExtCloseStream\", 3, #1)",
    "var.Delete(#1)",
};

using Prototype = std::vector<std::pair<std::string, std::int32_t>>;
// The numbers are the type codes passed to "list.CreateItem" in kRegistration, and the order is
// that of the items in the list; both must change together with it.
const Prototype kOpenStreamArgs = {{"FileName", 11}, {"nx", 7}, {"ny", 7}, {"nFrames", 7}, {"FrameRate", 9}};
const Prototype kAddFrameArgs = {{"hFrame", 25}};

}  // namespace

// EXPECT_EQ on two `const char*` compares addresses and EXPECT_STREQ compares text, so both are
// needed. The first call comes before Initialise: the version must be readable from a module not
// yet bound to a host.
TEST_F(ModuleTest, ApiVersionIsConstantTextAtOneAddress) {
    const char* before = module->ApiVersion();
    EXPECT_STREQ(before, "2.7.1");
    Initialise();
    EXPECT_EQ(module->ApiVersion(), before);
    EXPECT_STREQ(module->ApiVersion(), "2.7.1");
}

// Recording is switched on before Initialise, because binding and registration both run inside it
// and would otherwise leave no log.
TEST_F(ModuleTest, RegistersThreeScriptFunctionsThroughOneTemporaryList) {
    host.Record(true);
    Initialise();

    EXPECT_EQ(host.Calls(), kRegistration);
    EXPECT_TRUE(host.Reports().empty());
    EXPECT_EQ(host.LiveVariables(), 0u);

    ASSERT_EQ(host.Functions().size(), 3u);
    for (const char* name : {"Mireltio_AVI.OpenStream", "Mireltio_AVI.AddFrame", "Mireltio_AVI.CloseStream"}) {
        // An assertion that ends the test, since the next line dereferences the pointer.
        ASSERT_NE(host.Function(name), nullptr) << name;
        EXPECT_EQ(host.Function(name)->returnType, VARTYPE_BOOL);
    }
    EXPECT_EQ(host.Function("Mireltio_AVI.OpenStream")->exportName, "ExtOpenStream");
    EXPECT_EQ(host.Function("Mireltio_AVI.OpenStream")->args, kOpenStreamArgs);
    EXPECT_EQ(host.Function("Mireltio_AVI.AddFrame")->exportName, "ExtAddFrame");
    EXPECT_EQ(host.Function("Mireltio_AVI.AddFrame")->args, kAddFrameArgs);
    EXPECT_EQ(host.Function("Mireltio_AVI.CloseStream")->exportName, "ExtCloseStream");
    // CloseStream is registered right after the list is emptied, so an argument here would mean
    // that "hFrame" was left over from AddFrame.
    EXPECT_TRUE(host.Function("Mireltio_AVI.CloseStream")->args.empty());
}

// A host lacking one function: the binding reports the name it cannot find,
// then each call of that function during the registration reports itself.
struct MissingAtRegistration {
    HostFn hidden;
    // What follows the single kNotFound of the binding, one entry for each skipped call.
    Strings reportsAfterBinding;
    Strings calls;  // other than "app.ReportError"
    Prototype openStreamArgs;
    Prototype addFrameArgs;
    Prototype closeStreamArgs;
    // Either 3 or 0 in the cases below; with 0 the three argument lists above are not looked at.
    std::size_t registered;
};

class RegistrationWithout : public ModuleTest, public ::testing::WithParamInterface<MissingAtRegistration> {};

TEST_P(RegistrationWithout, ReportsEachSkippedCallAndStillSucceeds) {
    const MissingAtRegistration& c = GetParam();
    // Hiding has to come before Initialise, as the names are looked up during the binding.
    host.Hide(c.hidden);
    host.Record(true);
    Initialise();

    EXPECT_EQ(host.Reports(), Concat({{kNotFound}, c.reportsAfterBinding}));
    EXPECT_EQ(WithoutReports(host.Calls()), c.calls);
    EXPECT_EQ(host.Functions().size(), c.registered);
    // Without "pelloxfunc.LoadFuncEx" no function is registered, so there is no entry whose
    // arguments could be read.
    if (c.registered == 3) {
        EXPECT_EQ(host.Function("Mireltio_AVI.OpenStream")->args, c.openStreamArgs);
        EXPECT_EQ(host.Function("Mireltio_AVI.AddFrame")->args, c.addFrameArgs);
        EXPECT_EQ(host.Function("Mireltio_AVI.CloseStream")->args, c.closeStreamArgs);
    }
    // This holds in every case for one of two reasons: the temporary list was deleted at the end,
    // or, with "var.CreateTemp" hidden, it was never created.
    EXPECT_EQ(host.LiveVariables(), 0u);
}

// What the list holds when it is never emptied: the five items of OpenStream, then "hFrame".
// AddFrame is registered with these six, and so is CloseStream, which adds none.
const Prototype kBoth = Concat2(kOpenStreamArgs, kAddFrameArgs);

// The repeat counts are the calls skipped: 6 for "list.CreateItem" (five items for OpenStream, one
// for AddFrame), 3 for "list.DelAll" and 3 for "pelloxfunc.LoadFuncEx", one for each function.
// With "var.CreateTemp" hidden there is only one report: without a list, neither the list calls
// nor "var.Delete" are tried, and the functions are registered with null in its place.
INSTANTIATE_TEST_SUITE_P(
    HostFunctions, RegistrationWithout,
    ::testing::Values(
        MissingAtRegistration{
            HostFn::var_CreateTemp,
            {Missing(HostFn::var_CreateTemp)},
            {"pelloxfunc.LoadFuncEx(\"Mireltio_AVI.OpenStream\", \"ExtOpenStream\", 3, null)",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.AddFrame\", \"ExtAddFrame\", 3, null)",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.CloseStream\", \"ExtCloseStream\", 3, null)"},
            {}, {}, {}, 3},
        MissingAtRegistration{
            HostFn::list_CreateItem,
            Repeat(Missing(HostFn::list_CreateItem), 6),
            {"var.CreateTemp(31) -> #1", "list.DelAll(#1)",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.OpenStream\", \"ExtOpenStream\", 3, #1)", "list.DelAll(#1)",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.AddFrame\", \"ExtAddFrame\", 3, #1)", "list.DelAll(#1)",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.CloseStream\", \"ExtCloseStream\", 3, #1)", "var.Delete(#1)"},
            {}, {}, {}, 3},
        MissingAtRegistration{
            HostFn::list_DelAll,
            Repeat(Missing(HostFn::list_DelAll), 3),
            {"var.CreateTemp(31) -> #1",
             "list.CreateItem(#1, 11, \"FileName\") -> #2", "list.CreateItem(#1, 7, \"nx\") -> #3",
             "list.CreateItem(#1, 7, \"ny\") -> #4", "list.CreateItem(#1, 7, \"nFrames\") -> #5",
             "list.CreateItem(#1, 9, \"FrameRate\") -> #6",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.OpenStream\", \"ExtOpenStream\", 3, #1)",
             "list.CreateItem(#1, 25, \"hFrame\") -> #7",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.AddFrame\", \"ExtAddFrame\", 3, #1)",
             "pelloxfunc.LoadFuncEx(\"Mireltio_AVI.CloseStream\", \"ExtCloseStream\", 3, #1)", "var.Delete(#1)"},
            kOpenStreamArgs, kBoth, kBoth, 3},
        MissingAtRegistration{
            HostFn::pelloxfunc_LoadFuncEx,
            Repeat(Missing(HostFn::pelloxfunc_LoadFuncEx), 3),
            {"var.CreateTemp(31) -> #1", "list.DelAll(#1)",
             "list.CreateItem(#1, 11, \"FileName\") -> #2", "list.CreateItem(#1, 7, \"nx\") -> #3",
             "list.CreateItem(#1, 7, \"ny\") -> #4", "list.CreateItem(#1, 7, \"nFrames\") -> #5",
             "list.CreateItem(#1, 9, \"FrameRate\") -> #6", "list.DelAll(#1)",
             "list.CreateItem(#1, 25, \"hFrame\") -> #2", "list.DelAll(#1)", "var.Delete(#1)"},
            {}, {}, {}, 0}),
    [](const auto& info) { return TestName(info.param.hidden); });

// A refusal differs from a hidden function: the call reaches the host and is logged, but gives
// null or fails. The module reports only functions it could not find, so here it stays silent and
// carries on.
TEST_F(ModuleTest, RegistrationIgnoresHostRefusals) {
    host.Refuse(HostFn::list_CreateItem);
    host.Refuse(HostFn::pelloxfunc_LoadFuncEx);
    host.Record(true);
    Initialise();
    // The same sequence, every item and registration refused, nothing reported.
    Strings expected = kRegistration;
    // The search runs from the end because the list's own "#1" comes first in the line:
    // "list.CreateItem(#1, 7, \"nx\") -> #3" becomes "list.CreateItem(#1, 7, \"nx\") -> null".
    for (std::string& call : expected)
        if (call.starts_with("list.CreateItem")) call.replace(call.rfind("#"), std::string::npos, "null");
    EXPECT_EQ(host.Calls(), expected);
    EXPECT_TRUE(host.Reports().empty());
    EXPECT_TRUE(host.Functions().empty());
}

struct RefusedBinding {
    bool nullResolver;
    bool nullID;
    const char* message;
};

class BindingRefused : public ModuleTest, public ::testing::WithParamInterface<RefusedBinding> {};

TEST_P(BindingRefused, ShowsOneMessageBoxAndCallsNoHostFunction) {
    const RefusedBinding& c = GetParam();
    host.Record(true);
    MessageBoxCapture boxes;
    // InitPlugin is called directly, not through Initialise, since a failed binding is the
    // expected result here.
    const bool bound = module->InitPlugin(c.nullResolver ? nullptr : &Host::Resolve, c.nullID ? nullptr : host.ID());
    EXPECT_FALSE(bound);
    EXPECT_MESSAGE_BOXES(boxes, MessageBoxText("Pellox initialisation", c.message));
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Functions().empty());
}

// With both arguments null only the resolver's message appears, which fixes the order of the
// checks: resolver first, then ID.
INSTANTIATE_TEST_SUITE_P(NullArguments, BindingRefused,
                         ::testing::Values(RefusedBinding{true, false, "Invalid callback handle"},
                                           RefusedBinding{false, true, "Invalid ID handle"},
                                           RefusedBinding{true, true, "Invalid callback handle"}),
                         [](const auto& info) {
                             return std::string(info.param.nullResolver ? "NullResolver" : "") +
                                    (info.param.nullID ? "NullID" : "");
                         });

TEST_F(ModuleTest, RefusedBindingKeepsTheEarlierOne) {
    Initialise();
    {
        // The capture is confined to this block, so that it is over before the script call below.
        MessageBoxCapture boxes;
        EXPECT_FALSE(module->InitPlugin(nullptr, host.ID()));
    }
    // Still bound to the host: a script call works and reports through it.
    const pellox::ScriptResult close = host.Call("Mireltio_AVI.CloseStream", {});
    EXPECT_TRUE(close.entry);
    EXPECT_EQ(host.Reports(), Strings{Refused("CloseStream", "file stream is not open")});
}

// "app.ReportError" is among the names not found, so every report falls back to a message box. The
// binding still succeeds, and the boxes are compared as one string in order: kHostFunctionCount
// failed lookups, one missing "var.CreateTemp", then three missing "pelloxfunc.LoadFuncEx".
TEST_F(ModuleTest, ResolverThatKnowsNothingGivesOneMessageBoxPerName) {
    MessageBoxCapture boxes;
    EXPECT_TRUE(module->InitPlugin(&ResolveNothing, host.ID()));
    std::string expected;
    for (std::size_t k = 0; k < kHostFunctionCount; ++k) expected += MessageBoxText("Pellox error", kNotFound);
    // Then the registration goes on without a list and without "pelloxfunc.LoadFuncEx".
    expected += MessageBoxText("Pellox error", Missing(HostFn::var_CreateTemp));
    for (int k = 0; k < 3; ++k) expected += MessageBoxText("Pellox error", Missing(HostFn::pelloxfunc_LoadFuncEx));
    EXPECT_MESSAGE_BOXES(boxes, expected);
}

TEST_F(ModuleTest, HostWithoutReportErrorGetsMessageBoxes) {
    host.Hide(HostFn::app_ReportError);
    {
        MessageBoxCapture boxes;
        Initialise();
        EXPECT_MESSAGE_BOXES(boxes, MessageBoxText("Pellox error", kNotFound));
    }
    // A second capture, so that the box of the script call is checked apart from the one shown by
    // the binding.
    MessageBoxCapture boxes;
    EXPECT_TRUE(host.Call("Mireltio_AVI.CloseStream", {}).entry);
    EXPECT_MESSAGE_BOXES(boxes, MessageBoxText("Pellox error", Refused("CloseStream", "file stream is not open")));
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(ModuleTest, MissingFunctionReportsAtEveryCallOfItsWrapper) {
    host.Hide(HostFn::var_SetValueEx);
    Initialise();
    EXPECT_EQ(host.Reports(), Strings{kNotFound});
    // Drops the report made by the binding, leaving only those of the two script calls.
    host.ClearReports();
    for (int k = 0; k < 2; ++k) EXPECT_FALSE(host.Call("Mireltio_AVI.CloseStream", {}).entry);
    // Each call gives the same pair in the same order, the refusal and then the missing
    // "var.SetValueEx": the failure is reported anew each time, not just once.
    EXPECT_EQ(host.Reports(), Concat({{Refused("CloseStream", "file stream is not open"),
                                       Missing(HostFn::var_SetValueEx)},
                                      {Refused("CloseStream", "file stream is not open"),
                                       Missing(HostFn::var_SetValueEx)}}));
}

TEST_F(ModuleTest, UnloadingRunsNoHostCallWithoutAStream) {
    Initialise();
    // Recording starts only after Initialise, so the log would hold nothing but calls made while
    // unloading.
    host.Record(true);
    module.reset();  // ExtShutdown, then unload
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Reports().empty());
}
