// The script functions' entry points: each reads its arguments from the
// host's list by position, runs the stream operation and stores the
// operation's answer in the script's result variable. The entry point's own
// result says only whether that round trip worked.
#include "hostapi/ExtAPI.h"
#include "hostapi/HostVar.h"
#include "hostapi/Refusal.h"
#include "Exports.h"
#include "Mireltio_AVI.h"

namespace {

constexpr CRefusal RefuseOpen("ExtOpenStream");


bool StoreResult(PVarHandle hRval, bool ok) {
    return theAPI.var_SetValueEx(hRval, VARTYPE_BOOL, &ok);
}

}  // namespace

extern "C" bool PELLOX_API ExtOpenStream(PVarHandle hRval, PVarHandle hArgList) {
    CpList args;
    if (!args.Attach(hArgList)) return RefuseOpen("cannot get argument list");

    CpStr fileName;
    if (!fileName.Attach(theAPI.list_GetItemI(args.Handle(), 0)))
        return RefuseOpen("cannot get FileName arg");

    std::int32_t nx = 0, ny = 0, nFrames = 0;
    float frameRate = 0.0f;
    const struct {
        std::int32_t type;
        void* into;
        const char* reason;
    } numbers[] = {
        {VARTYPE_INT, &nx, "cannot get nx arg"},
        {VARTYPE_INT, &ny, "cannot get ny arg"},
        {VARTYPE_INT, &nFrames, "cannot get nFrames arg"},
        {VARTYPE_FLOAT, &frameRate, "cannot get FrameRate arg"},
    };
    std::int32_t index = 1;
    for (const auto& number : numbers) {
        if (!theAPI.list_GetItemValue(args.Handle(), index++, number.type, number.into))
            return RefuseOpen(number.reason);
    }

    // No text (or no "str.GetText") reaches OpenStream as no file name, which
    // it refuses as a file that cannot be opened.
    const char* text = theAPI.str_GetText(fileName.Handle());
    const bool ok = theApp.OpenStream(text, nx, ny, nFrames, frameRate);

    if (!StoreResult(hRval, ok)) return RefuseOpen("cannot set rval");
    return true;
}

extern "C" bool PELLOX_API ExtAddFrame(PVarHandle hRval, PVarHandle hArgList) {
    CpList args;
    if (!args.Attach(hArgList)) return false;

    PVarHandle hFrame = nullptr;
    if (!theAPI.list_GetItemValue(args.Handle(), 0, VARTYPE_VARID, &hFrame)) return false;

    return StoreResult(hRval, theApp.AddFrame(hFrame));
}

extern "C" bool PELLOX_API ExtCloseStream(PVarHandle hRval, PVarHandle /*hArgList*/) {
    return StoreResult(hRval, theApp.CloseStream());
}

extern "C" void PELLOX_API ExtShutdown() {
    // m_nFrames is non-zero exactly while a stream is open.
    if (theApp.m_nFrames != 0) theApp.CloseStream();
}
