#include "win32ui/folder_chooser.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "controller/form_layout.h"
#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

// The folder browser of Windows before Vista, with a field to type a path into.
std::string browseForFolder(HWND owner, const std::wstring& title) {
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE;
    std::string folder;
    if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse)) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(chosen, path)) folder = narrow(path);
        CoTaskMemFree(chosen);
    }
    return folder;
}

}  // namespace

std::string chooseFolder(HWND owner) {
    // The shell's dialogs need COM on this thread; a thread that has it keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring title = widen(form::kChooseFolderTitle);
    std::string folder;
    IFileOpenDialog* dialog = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&dialog)))) {
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        // A folder of the file system that exists, chosen or typed; the current directory stays.
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
        dialog->SetTitle(title.c_str());
        IShellItem* chosen = nullptr;
        if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&chosen))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                folder = narrow(path);
                CoTaskMemFree(path);
            }
            chosen->Release();
        }
        dialog->Release();
    } else {
        folder = browseForFolder(owner, title);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return folder;
}

}  // namespace vardentil
