// A small stand-in for the application object of the Windows application
// framework: what the module's application class needs of its base.
//
// Constructing a CWinApp makes it the module's application object; the
// module-load hook (ModuleLoad.h) then runs its InitInstance when the library
// is loaded and its ExitInstance when it is unloaded.
#pragma once

// A window-message map: which messages a class handles, and the map of its
// base class. The module handles no window messages, so every map is empty.
struct CMessageMap {
    const CMessageMap* pBaseMap;  // null for the root of the hierarchy
};

class CWinApp {
public:
    explicit CWinApp(const char* pszAppName = nullptr);
    virtual ~CWinApp();

    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual const CMessageMap* GetMessageMap() const;
    // Called once the module is loaded; false makes the load fail.
    virtual bool InitInstance();
    // Called when the module is unloaded; the result is the exit code.
    virtual int ExitInstance();

    const char* m_pszAppName;

    static const CMessageMap messageMap;
};

// The module's application object, or null before one is constructed.
CWinApp* AfxGetApp();
