// The host binding and the variable wrappers, driven directly in this
// process against the stand-in host.
#include <gtest/gtest.h>

#include "host/PelloxHost.h"
#include "hostapi/ExtAPI.h"
#include "hostapi/HostVar.h"
#include "support/ModuleFixture.h"
#include "support/StderrCapture.h"

using pellox::Host;

namespace {

std::string Missing(const char* wrapper) { return std::string("CExtAPI::") + wrapper + " error - function not found"; }

// theAPI bound to a fresh host, recording from the first call after binding.
class BoundTest : public ::testing::Test {
protected:
    void SetUp() override { Bind(); }
    void Bind() {
        ASSERT_TRUE(theAPI.InitAPI(&Host::Resolve, host.ID()));
        host.ClearReports();
        host.Record(true);
    }
    void Rebind() {
        host.Record(false);
        Bind();
    }
    Host host;
};

}  // namespace

TEST(CExtAPITest, GetFuncHandleBeforeBindingShowsMessageBox) {
    CExtAPI api;
    StderrCapture boxes;
    EXPECT_EQ(api.GetFuncHandle("var.Delete"), nullptr);
    EXPECT_MESSAGE_BOXES(boxes, MessageBoxText("Pellox error", "CExtAPI::GetFuncHandle error - API not initialised"));
}

TEST(CExtAPITest, UnboundWrapperReportsInMessageBox) {
    CExtAPI api;
    Host host;
    StderrCapture boxes;
    EXPECT_EQ(api.map_GetWidth(host.ID()), 0);
    EXPECT_MESSAGE_BOXES(boxes, MessageBoxText("Pellox error", Missing("map_GetWidth")));
}

TEST(CExtAPITest, BindsAllNamesInListOrder) {
    CExtAPI api;
    Host host;
    std::vector<std::string> asked;
    static std::vector<std::string>* s_asked;
    s_asked = &asked;
    struct Spy {
        static void* PELLOX_API Resolve(PHostID hID, const char* name) {
            s_asked->push_back(name);
            return Host::Resolve(hID, name);
        }
    };
    ASSERT_TRUE(api.InitAPI(&Spy::Resolve, host.ID()));
    ASSERT_EQ(asked.size(), 137u);
    EXPECT_EQ(asked.front(), "app.ReportError");
    EXPECT_EQ(asked[2], "var.Create");
    EXPECT_EQ(asked[35], "map.Init");
    EXPECT_EQ(asked[109], "buffer.Init");
    EXPECT_EQ(asked.back(), "script.Execute");
    for (std::size_t k = 0; k < asked.size(); ++k) EXPECT_EQ(asked[k], kHostFunctionNames[k]);
    EXPECT_NE(api.pfn_script_Execute, nullptr);
    EXPECT_TRUE(host.Reports().empty());
}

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

TEST_F(BoundTest, ValueWrappersPassNullHandleToHost) {
    unsigned char value = 1;
    EXPECT_FALSE(theAPI.var_SetValueEx(nullptr, VARTYPE_BOOL, &value));
    EXPECT_FALSE(theAPI.var_GetValueEx(nullptr, VARTYPE_BOOL, &value));
    theAPI.pelloxfunc_LoadFuncEx("s", "e", VARTYPE_BOOL, nullptr);
    EXPECT_EQ(host.Calls(), (Strings{"var.SetValueEx(null, 3, 1)", "var.GetValueEx(null, 3)",
                                     "pelloxfunc.LoadFuncEx(\"s\", \"e\", 3, null)"}));
}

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

TEST_F(BoundTest, HostValuesPassUnchangedWithoutReports) {
    host.Refuse(HostFn::map_GetWidth);
    PVarHandle hMap = host.NewColourMap(7, 5);
    EXPECT_EQ(theAPI.map_GetWidth(hMap), 0);
    EXPECT_EQ(theAPI.map_GetHeight(hMap), 5);
    EXPECT_EQ(theAPI.map_GetMapType(hMap), MAPTYPE_COLOUR);
    EXPECT_TRUE(host.Reports().empty());
}

// --- The wrappers' state table -------------------------------------------------

TEST_F(BoundTest, ConstructionOwnsATemporaryThatDestructionDeletes) {
    {
        CpBuffer buffer;
        EXPECT_TRUE(buffer.IsOwned());
        EXPECT_EQ(host.TypeOf(buffer.Handle()), VARTYPE_BUFFER);
        EXPECT_EQ(host.LiveVariables(), 1u);
    }
    EXPECT_EQ(host.Calls(), (Strings{"var.CreateTemp(15) -> #1", "var.Delete(#1)"}));
    EXPECT_EQ(host.LiveVariables(), 0u);
}

TEST_F(BoundTest, EachWrapperCreatesItsType) {
    { CpList list; EXPECT_EQ(host.TypeOf(list.Handle()), VARTYPE_LIST); }
    { CpMap map; EXPECT_EQ(host.TypeOf(map.Handle()), VARTYPE_MAP); }
    { CpStr str; EXPECT_EQ(host.TypeOf(str.Handle()), VARTYPE_STRING); }
    EXPECT_EQ(host.LiveVariables(), 0u);
}

TEST_F(BoundTest, AttachDeletesTheTemporaryAndBorrowsWithoutDeleting) {
    PVarHandle hBorrowed = host.NewColourMap(1, 1);
    {
        CpMap map;
        EXPECT_TRUE(map.Attach(hBorrowed));
        EXPECT_EQ(map.Handle(), hBorrowed);
        EXPECT_FALSE(map.IsOwned());
    }
    EXPECT_EQ(host.Calls(), (Strings{"var.CreateTemp(60) -> #2", "var.Delete(#2)"}));
    EXPECT_TRUE(host.IsLive(hBorrowed));
}

TEST_F(BoundTest, AttachNullOnOwnedEmptiesAndFails) {
    CpStr str;
    EXPECT_FALSE(str.Attach(nullptr));
    EXPECT_EQ(str.Handle(), nullptr);
    EXPECT_EQ(host.LiveVariables(), 0u);
    EXPECT_EQ(host.Calls(), (Strings{"var.CreateTemp(11) -> #1", "var.Delete(#1)"}));
}

TEST_F(BoundTest, AttachNullOnBorrowedKeepsTheHandle) {
    PVarHandle hBorrowed = host.NewVariable(VARTYPE_STRING);
    CpStr str;
    ASSERT_TRUE(str.Attach(hBorrowed));
    host.ClearCalls();
    EXPECT_FALSE(str.Attach(nullptr));
    EXPECT_EQ(str.Handle(), hBorrowed);
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(BoundTest, AttachOverBorrowedDropsItWithoutHostCall) {
    PVarHandle first = host.NewVariable(VARTYPE_LIST);
    PVarHandle second = host.NewVariable(VARTYPE_LIST);
    CpList list;
    ASSERT_TRUE(list.Attach(first));
    host.ClearCalls();
    EXPECT_TRUE(list.Attach(second));
    EXPECT_EQ(list.Handle(), second);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.IsLive(first));
}

TEST_F(BoundTest, DeleteOnEmptyWrapperSucceedsWithoutCallEvenWhenUnbound) {
    host.Hide(HostFn::var_Delete);
    Rebind();
    CpStr str;
    str.Attach(nullptr);  // reports the missing "var.Delete" once, and is empty
    host.ClearCalls();
    host.ClearReports();
    EXPECT_TRUE(theAPI.var_Delete(str));
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(BoundTest, CreateTempOnBorrowedLeavesTheBorrowedVariable) {
    PVarHandle hBorrowed = host.NewVariable(VARTYPE_LIST);
    CpList list;
    ASSERT_TRUE(list.Attach(hBorrowed));
    EXPECT_TRUE(theAPI.var_CreateTemp(list, VARTYPE_LIST));
    EXPECT_TRUE(list.IsOwned());
    EXPECT_NE(list.Handle(), hBorrowed);
    EXPECT_TRUE(host.IsLive(hBorrowed));

    host.Refuse(HostFn::var_CreateTemp);
    PVarHandle hOwned = list.Handle();
    EXPECT_FALSE(theAPI.var_CreateTemp(list, VARTYPE_LIST));  // the owned one goes first
    EXPECT_EQ(list.Handle(), nullptr);
    EXPECT_FALSE(host.IsLive(hOwned));
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(BoundTest, RefusedDeleteStillForgetsTheHandle) {
    host.Refuse(HostFn::var_Delete);
    CpBuffer buffer;
    PVarHandle hTemp = buffer.Handle();
    EXPECT_FALSE(theAPI.var_Delete(buffer));
    EXPECT_EQ(buffer.Handle(), nullptr);
    EXPECT_TRUE(host.IsLive(hTemp));  // left to the host
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(BoundTest, MissingCreateTempReportsAndLeavesWrapperEmpty) {
    host.Hide(HostFn::var_CreateTemp);
    Rebind();
    host.ClearReports();
    CpMap map;
    EXPECT_EQ(map.Handle(), nullptr);
    EXPECT_EQ(host.Reports(), Strings{Missing("var_CreateTemp")});
    EXPECT_TRUE(map.Attach(host.NewColourMap(1, 1)));  // borrowing still works
}

TEST_F(BoundTest, MissingDeleteReportsAndLeavesTheTemporaryToTheHost) {
    host.Hide(HostFn::var_Delete);
    Rebind();
    host.ClearReports();
    { CpList list; }
    EXPECT_EQ(host.Reports(), Strings{Missing("var_Delete")});
    EXPECT_EQ(host.LiveVariables(), 1u);
}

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
