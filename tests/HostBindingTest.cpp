// The host binding and the variable wrappers, driven directly in this
// process against the stand-in host.
#include <gtest/gtest.h>

#include <optional>

#include "host/PelloxHost.h"
#include "hostapi/ExtAPI.h"
#include "hostapi/HostVar.h"
#include "support/ModuleFixture.h"
#include "support/MessageBoxCapture.h"

using pellox::Host;

namespace {


// theAPI bound to a fresh host, recording from the first call after binding.
class BoundTest : public ::testing::Test {
protected:
    // A fatal failure recorded here keeps GoogleTest from running the test body, so a test starts
    // only with theAPI bound.
    void SetUp() override { Bind(); }
    // Recording starts only after InitAPI, and reports are cleared after it, because binding
    // leaves traces of its own: a hidden function is reported as not found. A test therefore sees
    // just what its own calls caused.
    void Bind() {
        ASSERT_TRUE(theAPI.InitAPI(&Host::Resolve, host.ID()));
        host.ClearReports();
        host.Record(true);
    }
    // Hide shows in theAPI only at the next binding, when the pointers are looked up again; a test
    // that hides a function calls this afterwards. Recording is off meanwhile, so that the binding
    // stays out of the calls. A failed assertion in Bind returns from Bind alone, not from the
    // test.
    void Rebind() {
        host.Record(false);
        Bind();
    }
    // GoogleTest builds a new fixture for each test, so functions hidden or refused in one test do
    // not carry over to the next.
    Host host;
};

}  // namespace

// Before InitAPI there is no host to report to, so the error comes in a message box and the lookup
// gives null.
TEST(CExtAPITest, GetFuncHandleBeforeBindingShowsMessageBox) {
    CExtAPI api;
    MessageBoxCapture boxes;
    EXPECT_EQ(api.GetFuncHandle("var.Delete"), nullptr);
    EXPECT_MESSAGE_BOXES(boxes, MessageBoxText("Pellox error", "CExtAPI::GetFuncHandle error - API not initialised"));
}

TEST(CExtAPITest, UnboundWrapperReportsInMessageBox) {
    CExtAPI api;
    Host host;
    MessageBoxCapture boxes;
    // The host's ID serves here only as a handle that is not null. A null one would give 0 before
    // the binding is checked, and no message box would appear.
    EXPECT_EQ(api.map_GetWidth(host.ID()), 0);
    EXPECT_MESSAGE_BOXES(boxes, MessageBoxText("Pellox error", Missing(HostFn::map_GetWidth)));
}

TEST(CExtAPITest, BindsAllNamesInListOrder) {
    CExtAPI api;
    Host host;
    std::vector<std::string> asked;
    // The resolver is passed as a plain function pointer and cannot capture, and a local struct's
    // functions cannot use the automatic variables around them. A static pointer gives Spy the way
    // to this run's vector.
    static std::vector<std::string>* s_asked;
    s_asked = &asked;
    struct Spy {
        static void* PELLOX_API Resolve(PHostID hID, const char* name) {
            s_asked->push_back(name);
            return Host::Resolve(hID, name);
        }
    };
    ASSERT_TRUE(api.InitAPI(&Spy::Resolve, host.ID()));
    // The count and the sampled positions, counted from 0, pin the order of the lookups: a name
    // added, dropped or moved ahead of a sample shifts it. The last name's pointer is checked as
    // well, to show that the binding ran to the end.
    ASSERT_EQ(asked.size(), 137u);
    EXPECT_EQ(asked.front(), "app.ReportError");
    EXPECT_EQ(asked[2], "var.Create");
    EXPECT_EQ(asked[35], "map.Init");
    EXPECT_EQ(asked[109], "buffer.Init");
    EXPECT_EQ(asked.back(), "script.Execute");
    EXPECT_NE(api.pfn_script_Execute, nullptr);
    EXPECT_TRUE(host.Reports().empty());
}

// The second host lacks one function that the first has. Its member must turn null; keeping the
// old pointer would send calls for one host into a binding meant for another. InitAPI still
// succeeds, and the gap is reported once, to the second host.
TEST(CExtAPITest, SecondBindingReplacesEveryMember) {
    CExtAPI api;
    Host first, second;
    second.Hide(HostFn::map_GetPixel);
    ASSERT_TRUE(api.InitAPI(&Host::Resolve, first.ID()));
    ASSERT_NE(api.pfn_map_GetPixel, nullptr);
    ASSERT_TRUE(api.InitAPI(&Host::Resolve, second.ID()));
    EXPECT_EQ(api.hID, second.ID());
    EXPECT_EQ(api.pfn_map_GetPixel, nullptr);
    EXPECT_EQ(second.Reports(), Strings{"CExtAPI::GetFuncHandle error - Function not found"});
}

// Two faults would show here. If a wrapper checked its binding before the handle, the four hidden
// functions would cause reports; if it passed null on, the bound ones would appear among the
// calls.
TEST_F(BoundTest, WrappersGiveFailureForNullHandleWithoutCallingOrReporting) {
    for (HostFn fn : {HostFn::str_GetText, HostFn::list_GetItemI, HostFn::map_GetWidth, HostFn::buffer_GetPtr}) host.Hide(fn);
    Rebind();  // the four above are now unbound: a null handle must not even reach the check
    host.ClearReports();
    char out[8] = {};
    EXPECT_EQ(theAPI.str_GetText(nullptr), nullptr);
    EXPECT_EQ(theAPI.list_GetItemI(nullptr, 0), nullptr);
    EXPECT_FALSE(theAPI.list_GetItemValue(nullptr, 0, VARTYPE_INT, out));
    EXPECT_EQ(theAPI.map_GetWidth(nullptr), 0);
    EXPECT_EQ(theAPI.map_GetHeight(nullptr), 0);
    EXPECT_EQ(theAPI.map_GetMapType(nullptr), 0);
    theAPI.map_GetPixel(nullptr, 0, 0, out);
    theAPI.buffer_Init(nullptr, 4);
    theAPI.buffer_SetValue(nullptr, 0, out);
    EXPECT_EQ(theAPI.buffer_MemSize(nullptr), 0);
    EXPECT_EQ(theAPI.buffer_GetPtr(nullptr), nullptr);
    theAPI.list_CreateItem(nullptr, VARTYPE_INT, "x");
    theAPI.list_DelAll(nullptr);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Reports().empty());
}

// Unlike the wrappers that take null as failure themselves, these three hand it to the host, which
// decides. In the recorded text 3 is VARTYPE_BOOL, and the 1 after it is the value being set.
TEST_F(BoundTest, ValueWrappersPassNullHandleToHost) {
    unsigned char value = 1;
    EXPECT_FALSE(theAPI.var_SetValueEx(nullptr, VARTYPE_BOOL, &value));
    EXPECT_FALSE(theAPI.var_GetValueEx(nullptr, VARTYPE_BOOL, &value));
    theAPI.pelloxfunc_LoadFuncEx("s", "e", VARTYPE_BOOL, nullptr);
    EXPECT_EQ(host.Calls(), (Strings{"var.SetValueEx(null, 3, 1)", "var.GetValueEx(null, 3)",
                                     "pelloxfunc.LoadFuncEx(\"s\", \"e\", 3, null)"}));
}

// The list holds "a" at 0 and 42 at 1. The integer can be read as an int or as a float, 42.0;
// position 2 is one past the end. Failed reads answer false and leave no report.
TEST_F(BoundTest, ListItemValueReadsByPositionAndIsSilentForMissingItem) {
    PVarHandle hList = host.NewArgList({pellox::ScriptArg::String("a"), pellox::ScriptArg::Int(42)});
    std::int32_t value = 0;
    EXPECT_TRUE(theAPI.list_GetItemValue(hList, 1, VARTYPE_INT, &value));
    EXPECT_EQ(value, 42);
    float asFloat = 0;
    EXPECT_TRUE(theAPI.list_GetItemValue(hList, 1, VARTYPE_FLOAT, &asFloat));
    EXPECT_EQ(asFloat, 42.0f);
    EXPECT_FALSE(theAPI.list_GetItemValue(hList, 0, VARTYPE_INT, &value));  // a string is no int
    EXPECT_FALSE(theAPI.list_GetItemValue(hList, 2, VARTYPE_INT, &value));  // no such item
    EXPECT_TRUE(host.Reports().empty());
}

// Refuse leaves the function bound but makes it fail, where Hide unbinds it. The 0 for the width
// is thus the host's own answer, and the wrapper must not report it as a missing function.
TEST_F(BoundTest, HostValuesPassUnchangedWithoutReports) {
    host.Refuse(HostFn::map_GetWidth);
    PVarHandle hMap = host.NewColourMap(7, 5);
    EXPECT_EQ(theAPI.map_GetWidth(hMap), 0);
    EXPECT_EQ(theAPI.map_GetHeight(hMap), 5);
    EXPECT_EQ(theAPI.map_GetMapType(hMap), MAPTYPE_COLOUR);
    EXPECT_TRUE(host.Reports().empty());
}

// --- The wrappers' state table -------------------------------------------------

TEST_F(BoundTest, EachWrapperCreatesItsType) {
    { CpBuffer buffer; EXPECT_EQ(host.TypeOf(buffer.Handle()), VARTYPE_BUFFER); }
    { CpList list; EXPECT_EQ(host.TypeOf(list.Handle()), VARTYPE_LIST); }
    { CpMap map; EXPECT_EQ(host.TypeOf(map.Handle()), VARTYPE_MAP); }
    { CpStr str; EXPECT_EQ(host.TypeOf(str.Handle()), VARTYPE_STRING); }
    // Each wrapper above went out of scope at the end of its block and deleted its temporary
    // there.
    EXPECT_EQ(host.LiveVariables(), 0u);
}

namespace {

// The wrapper before the step: none yet, owning its temporary, borrowing a
// host variable, or empty (its temporary deleted by a refused Attach).
enum class Before { None, Owned, Borrowed, Empty };
// One step on the wrapper; Attach of another variable or of null.
enum class Step { Construct, Destroy, AttachOther, AttachNull, CreateTemp, Delete };
// What the wrapper holds after the step.
enum class Holds { Nothing, First, Other, Fresh };

// The defaults describe a wrapper that ends empty, with no host call and no report, so a row names
// only what differs. Rows use designated initialisers, which must follow the order of these
// members.
struct WrapperStep {
    const char* name;
    Before before;
    Step step;
    std::optional<HostFn> hidden = std::nullopt;   // unbound from the step on
    std::optional<HostFn> refused = std::nullopt;  // refusing from the step on
    std::optional<bool> answer = std::nullopt;     // of Attach, CreateTemp and Delete; none for the others
    Holds holds = Holds::Nothing;                  // after the step, unless it destroyed the wrapper
    bool owned = false;
    bool firstLive = false;                        // the variable held before the step
    Strings calls = {};                            // the step's host calls, handles renamed #a, #b, ...
    Strings reports = {};
};

class WrapperState : public BoundTest, public ::testing::WithParamInterface<WrapperStep> {};

}  // namespace

// Brings a wrapper into the row's starting state, applies the hidden or refused function, takes
// one step, then compares the answer, the host's calls and reports, and what the wrapper holds.
TEST_P(WrapperState, Step) {
    const WrapperStep& c = GetParam();
    // Being optional, it can stand for no wrapper at all, and emplace and reset run the
    // constructor and destructor exactly at the step under test.
    std::optional<CpList> list;
    if (c.before != Before::None) list.emplace();
    if (c.before == Before::Borrowed) {
        ASSERT_TRUE(list->Attach(host.NewVariable(VARTYPE_LIST)));
    }
    if (c.before == Before::Empty) {
        // Attaching null to an owning wrapper deletes its temporary and answers false, which is
        // how the empty state is reached.
        ASSERT_FALSE(list->Attach(nullptr));
    }
    // Null for the None and Empty starts, which skips the check of the first variable below.
    const PVarHandle hFirst = list ? list->Handle() : nullptr;
    const PVarHandle hOther = host.NewVariable(VARTYPE_LIST);

    if (c.hidden) {
        host.Hide(*c.hidden);
        Rebind();
    }
    if (c.refused) host.Refuse(*c.refused);
    // Cleared last, so that the calls which built the starting state are not taken for the step's.
    host.ClearCalls();
    host.ClearReports();

    std::optional<bool> answer;  // stays empty for a step that answers nothing
    switch (c.step) {
        case Step::Construct: list.emplace(); break;
        case Step::Destroy: list.reset(); break;
        case Step::AttachOther: answer = list->Attach(hOther); break;
        case Step::AttachNull: answer = list->Attach(nullptr); break;
        case Step::CreateTemp: answer = theAPI.var_CreateTemp(*list, VARTYPE_LIST); break;
        case Step::Delete: answer = theAPI.var_Delete(*list); break;
    }

    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Canonical(WithoutReports(host.Calls())), c.calls);
    EXPECT_EQ(host.Reports(), c.reports);
    if (hFirst) {
        EXPECT_EQ(host.IsLive(hFirst), c.firstLive);
    }
    if (!list) return;
    switch (c.holds) {
        case Holds::Nothing: EXPECT_EQ(list->Handle(), nullptr); break;
        case Holds::First: EXPECT_EQ(list->Handle(), hFirst); break;
        case Holds::Other: EXPECT_EQ(list->Handle(), hOther); break;
        // The rows that expect a fresh variable start with none or with a borrowed one that stays
        // live, so the new handle cannot be a reused one.
        case Holds::Fresh:
            EXPECT_NE(list->Handle(), nullptr);
            EXPECT_NE(list->Handle(), hFirst);
            EXPECT_NE(list->Handle(), hOther);
            EXPECT_EQ(host.TypeOf(list->Handle()), VARTYPE_LIST);
            break;
    }
    EXPECT_EQ(list->IsOwned(), c.owned);
}

// Ownership decides the calls. CreateTemp on an owning wrapper deletes the old variable before
// asking for the new, so a refusal leaves it empty; on a borrowing one it deletes nothing. A
// refused Delete still empties the wrapper though the variable lives on, and Delete on an empty
// wrapper succeeds without needing the function.
INSTANTIATE_TEST_SUITE_P(
    Wrappers, WrapperState,
    ::testing::Values(
        WrapperStep{.name = "ConstructOwnsATemporary", .before = Before::None, .step = Step::Construct,
                    .holds = Holds::Fresh, .owned = true, .calls = {"var.CreateTemp(31) -> #a"}},
        WrapperStep{.name = "ConstructWithoutCreateTempIsEmpty", .before = Before::None, .step = Step::Construct,
                    .hidden = HostFn::var_CreateTemp, .reports = {Missing(HostFn::var_CreateTemp)}},
        WrapperStep{.name = "DestroyDeletesTheTemporary", .before = Before::Owned, .step = Step::Destroy,
                    .calls = {"var.Delete(#a)"}},
        WrapperStep{.name = "DestroyWithoutDeleteLeavesItToTheHost", .before = Before::Owned, .step = Step::Destroy,
                    .hidden = HostFn::var_Delete, .firstLive = true, .reports = {Missing(HostFn::var_Delete)}},
        WrapperStep{.name = "DestroyKeepsTheBorrowed", .before = Before::Borrowed, .step = Step::Destroy,
                    .firstLive = true},
        WrapperStep{.name = "AttachDeletesTheTemporaryAndBorrows", .before = Before::Owned, .step = Step::AttachOther,
                    .answer = true, .holds = Holds::Other, .calls = {"var.Delete(#a)"}},
        WrapperStep{.name = "AttachNullOnOwnedEmpties", .before = Before::Owned, .step = Step::AttachNull,
                    .answer = false, .calls = {"var.Delete(#a)"}},
        WrapperStep{.name = "AttachNullOnBorrowedKeepsIt", .before = Before::Borrowed, .step = Step::AttachNull,
                    .answer = false, .holds = Holds::First, .firstLive = true},
        WrapperStep{.name = "AttachOverBorrowedDropsIt", .before = Before::Borrowed, .step = Step::AttachOther,
                    .answer = true, .holds = Holds::Other, .firstLive = true},
        WrapperStep{.name = "CreateTempOnBorrowedLeavesIt", .before = Before::Borrowed, .step = Step::CreateTemp,
                    .answer = true, .holds = Holds::Fresh, .owned = true, .firstLive = true,
                    .calls = {"var.CreateTemp(31) -> #a"}},
        WrapperStep{.name = "RefusedCreateTempDeletesTheOwnedFirst", .before = Before::Owned, .step = Step::CreateTemp,
                    .refused = HostFn::var_CreateTemp, .answer = false,
                    .calls = {"var.Delete(#a)", "var.CreateTemp(31) -> null"}},
        WrapperStep{.name = "RefusedDeleteStillForgets", .before = Before::Owned, .step = Step::Delete,
                    .refused = HostFn::var_Delete, .answer = false, .firstLive = true, .calls = {"var.Delete(#a)"}},
        WrapperStep{.name = "DeleteOnEmptyWithoutDeleteIsSilent", .before = Before::Empty, .step = Step::Delete,
                    .hidden = HostFn::var_Delete, .answer = true}),
    [](const auto& info) { return std::string(info.param.name); });

// Comparing whole vectors catches a function missing from kCalledHostFunctions, one too many, or a
// changed order.
TEST(HostFunctionList, NamesTheCalledFunctionsInItsOrder) {
    const std::vector<std::string> expected = {
        "app.ReportError", "var.CreateTemp", "var.Delete",   "var.GetValueEx", "var.SetValueEx",
        "str.GetText",     "list.CreateItem", "list.GetItemI", "list.DelAll",   "map.GetMapType",
        "map.GetWidth",    "map.GetHeight",  "map.GetPixel", "buffer.Init",   "buffer.MemSize",
        "buffer.GetPtr",   "buffer.SetValue", "pelloxfunc.LoadFuncEx"};
    std::vector<std::string> called;
    for (HostFn fn : kCalledHostFunctions) called.emplace_back(HostFunctionName(fn));
    EXPECT_EQ(called, expected);
}
