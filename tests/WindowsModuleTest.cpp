// What only the Windows module has: exports with ordinals and the Windows
// API calling convention, its version resource and its manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/DynamicLibrary.h"
#include "support/BuiltFiles.h"

namespace {

struct Export {
    unsigned ordinal;
    const char* name;
};

// The ordinals run from 1 to 6 without a gap, which is what makes 7 the first unused one in the
// test below. Only the last name carries stdcall decoration: a leading underscore, then @ and the
// bytes of arguments, here 0.
constexpr Export kExports[] = {{1, "ExtInitPlugin"},  {2, "ExtShutdown"},    {3, "ExtOpenStream"},
                               {4, "ExtAddFrame"},    {5, "ExtCloseStream"}, {6, "_ExtGetApiVersion@0"}};

std::string VersionString(const std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    const std::string key = std::string("\\StringFileInfo\\040904e4\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return "<none>";
    return std::string(value);
}

}  // namespace

TEST(WindowsModule, ExportsEachEntryPointByNameAndOrdinal) {
    std::string error;
    auto library = pellox::DynamicLibrary::Open(built::kModulePath, error);
    ASSERT_TRUE(library) << error;
    for (const Export& e : kExports) {
        void* byName = library->Symbol(e.name);
        // Checked apart from the ordinal, because two failed lookups would both be null and
        // compare equal.
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(library->Ordinal(e.ordinal), byName) << e.name << " is not ordinal " << e.ordinal;
    }
    EXPECT_EQ(library->Ordinal(7), nullptr);
    // The undecorated version name is not exported.
    EXPECT_EQ(library->Symbol("ExtGetApiVersion"), nullptr);
    EXPECT_EQ(library->Symbol("ExtInitPlugin@8"), nullptr);
}

TEST(WindowsModule, VersionResourceNamesTheModule) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(built::kModulePath, &ignored);
    // Zero means that no version information could be read, so the test stops before using an
    // empty buffer.
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(built::kModulePath, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half packs two 16-bit numbers, high word first: 0x00020007 is 2 and 7, 0x00010001 is 1
    // and 1, together the "2, 7, 1, 1" of the strings below.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020007u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020007u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes: one language and code page pair is two WORDs, so 4 bytes must be
    // there before both are read.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);  // English (United States)
    // 1252 is 0x04E4, the second half of the key in VersionString.
    EXPECT_EQ(translation[1], 1252);

    EXPECT_EQ(VersionString(info, "FileDescription"), "AVI video plugin for Mirelt");
    EXPECT_EQ(VersionString(info, "FileVersion"), "2, 7, 1, 1");
    EXPECT_EQ(VersionString(info, "ProductVersion"), "2, 7, 1, 1");
    EXPECT_EQ(VersionString(info, "InternalName"), "Mireltio_AVI.dll");
    EXPECT_EQ(VersionString(info, "OriginalFilename"), "Mireltio_AVI.dll");
    EXPECT_EQ(VersionString(info, "ProductName"), "Mireltio_AVI");
}

TEST(WindowsModule, ManifestAsksToRunAsInvokerWithoutUiAccess) {
    // Mapped as data, the module's resources can be read without running its entry point.
    HMODULE module = LoadLibraryExA(built::kModulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // Resource type 24 is RT_MANIFEST.
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24));
    ASSERT_NE(resource, nullptr) << "no manifest resource 2";
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    // Resource data has no terminating null, so its size bounds the copy.
    const std::string manifest(text, SizeofResource(module, resource));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
    // No other manifest beside it.
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr);
    FreeLibrary(module);
}
