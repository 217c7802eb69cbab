#pragma once

// Identifiers of the main window's resources, controls and commands. Plain macros: the
// resource scripts include this file too. Controls and menu items carry the names of the
// form they were drawn on.

// Icons. The application icon has the lowest number, so Explorer shows it for the program.
#define IDI_Vardentil 1
// The state images, in the order of the pictures (MarkPicture: found, removed, failed, directory
// lock, unread, in use, use not checkable).
#define IDI_StateFound 11
#define IDI_StateRemoved 12
#define IDI_StateFailed 13
#define IDI_StateDirLock 14
#define IDI_StateUnread 15
#define IDI_StateInUse 16
#define IDI_StateUnchecked 17

#define IDR_MainMenu1 100
#define IDR_Accelerators 101

// The progress window and its controls; its Cancel button is IDCANCEL.
#define IDD_ProgressDialog 200
#define ID_ProgressLabel 201
#define ID_ProgressBar 202

// The Check for Causes dialog and its controls; its Close button is IDCANCEL.
#define IDD_CheckDialog 210
#define ID_CheckStatus 211
#define ID_CheckText 212
#define ID_CheckStop 213
#define ID_CheckCopy 214

// Controls of the main window.
#define ID_Panel1 1001
#define ID_DriveComboBox1 1002
#define ID_CheckBox1 1003
#define ID_ListView1 1004
#define ID_Panel2 1005
#define ID_pbList 1006
#define ID_pbRemove 1007
#define ID_pbRemoveAll 1008
#define ID_pbExit 1009
#define ID_NoticeLabel 1010
#define ID_StatusLabel 1011

// The menu: File1 (List1, Remove1, RemoveAll1, CopyPath1, N1, Exit1) and Help1 (About1).
#define ID_File1 2001
#define ID_List1 2002
#define ID_Remove1 2003
#define ID_RemoveAll1 2004
#define ID_N1 2005
#define ID_Exit1 2006
#define ID_Help1 2007
#define ID_About1 2008
#define ID_CopyPath1 2009

// The menu Tools1 (Check1, AskBeforeRemoving1), between File1 and Help1.
#define ID_Tools1 2011
#define ID_Check1 2012
#define ID_AskBeforeRemoving1 2013

// The row menu of the lock list.
#define ID_RowRemove 2101
#define ID_RowCopyPath 2102
#define ID_RowOpenFolder 2103
