; SPDX-License-Identifier: MIT
; The setup for Windows. It installs for the user who runs it, needing no
; administrator rights, or for everyone on the computer when chosen on its
; first page or given /AllUsers. What ships comes from one folder, staged by
; packaging/windows/CMakeLists.txt:
;   makensis -DVERSION=1.2.0 -DSTAGE=dir -DICON=nocturo.ico -DOUTFILE=setup.exe nocturo.nsi
; Silent: setup.exe /S [/AllUsers] [/D=folder], uninstall.exe /S.
;   -DSIGN=command: a release's; the command signs the file after it in place.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

; A release's setup and its uninstaller are signed as they are written.
!ifdef SIGN
    !finalize '${SIGN} "%1"' = 0
    !uninstfinalize '${SIGN} "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

Name "Nocturo"
OutFile "${OUTFILE}"
BrandingText "Nocturo ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "Nocturo"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Nocturo setup"
VIAddVersionKey CompanyName "Nocturo"
VIAddVersionKey LegalCopyright "MIT licence"

!define CLASSES "Software\Classes"
!define PROGID "Nocturo.Container"
!define ENCRYPT_VERB "*\shell\Nocturo.Encrypt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nocturo"
; The main window's class, by which a running Nocturo is found.
!define WINDOW_CLASS "Nocturo 1.0"

; 1 for everyone on the computer, else for the user alone.
Var AllUsers
; 1 when /AllUsers chose the mode, and no page asks it again.
Var ModeGiven
; 1 when /D= named the folder, which the choice of mode then leaves alone.
Var FolderGiven
Var ModePage.AllUsers

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_UNABORT un.RemoveOwnCopy
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; Where the files and the shortcut go, and which registry SHCTX names.
!macro UseMode UN
Function ${UN}UseMode
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd
!macroend
!insertmacro UseMode ""
!insertmacro UseMode "un."

; For everyone, the rights come first: without them, a start of this very
; program with the parameters on the stack, which Windows asks consent for.
; A silent run cannot ask: it ends with 740, "the requested operation
; requires elevation".
!macro NeedRights UN
Function ${UN}NeedRights
    Exch $1
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
        Pop $1
        Return
    ${EndIf}
    ${If} ${Silent}
        SetErrorLevel 740
        Quit
    ${EndIf}
    ClearErrors
    ExecShell "runas" "$EXEPATH" "$1"
    ${If} ${Errors}
        Pop $1
        MessageBox MB_OK|MB_ICONSTOP "Installing for everyone needs an administrator's consent."
        Abort
    ${EndIf}
    Quit
FunctionEnd
!macroend
!insertmacro NeedRights ""
!insertmacro NeedRights "un."

; A running Nocturo holds its program file, which could then be neither
; replaced nor removed.
!macro WaitForNocturo UN
Function ${UN}WaitForNocturo
    ${Do}
        FindWindow $0 "${WINDOW_CLASS}"
        ${If} $0 == 0
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "Nocturo is running. Close its window, then choose Retry." /SD IDCANCEL IDRETRY retry
        Abort "Nocturo is running."
    retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForNocturo ""
!insertmacro WaitForNocturo "un."

; The folder Windows keeps for the user's own programs, on the stack.
!macro UserPrograms UN
Function ${UN}UserPrograms
    Push $0
    GetKnownFolderPath $0 {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}
    ${If} $0 == ""
        StrCpy $0 "$LOCALAPPDATA\Programs"
    ${EndIf}
    Exch $0
FunctionEnd
!macroend
!insertmacro UserPrograms ""
!insertmacro UserPrograms "un."

Function .onInit
    ${If} $INSTDIR != ""
        StrCpy $FolderGiven 1
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
        StrCpy $ModeGiven 1
        Push "/AllUsers"
        Call NeedRights
    ${EndIf}
    Call UseMode
FunctionEnd

Function DefaultFolder
    ${If} $FolderGiven == 1
        Return
    ${EndIf}
    ${If} $AllUsers == 1
        StrCpy $INSTDIR "$PROGRAMFILES64\Nocturo"
    ${Else}
        Call UserPrograms
        Pop $INSTDIR
        StrCpy $INSTDIR "$INSTDIR\Nocturo"
    ${EndIf}
FunctionEnd

Function ModePage
    ${If} $ModeGiven == 1
        Call DefaultFolder
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Who will use Nocturo?" \
        "Install it for yourself, or for everyone who uses this computer."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateRadioButton} 10u 10u -10u 12u "Only for &me (no administrator rights needed)"
    Pop $0
    ${NSD_CreateRadioButton} 10u 30u -10u 12u \
        "For &everyone who uses this computer (asks for an administrator's consent)"
    Pop $ModePage.AllUsers
    ; Back from the next page, the choice made stands.
    ${If} $AllUsers == 1
        ${NSD_Check} $ModePage.AllUsers
    ${Else}
        ${NSD_Check} $0
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $ModePage.AllUsers $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $AllUsers 1
        Push "/AllUsers"
        Call NeedRights
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    Call UseMode
    Call DefaultFolder
FunctionEnd

Section
    ; A silent run has shown no page to set the folder.
    ${If} $INSTDIR == ""
        Call DefaultFolder
    ${EndIf}
    Call WaitForNocturo
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Nocturo.lnk" "$INSTDIR\nocturo.exe" "" "$INSTDIR\nocturo.exe" 0 \
        SW_SHOWNORMAL "" "Encrypt a file with a password, or restore a .noc container"

    ; A .noc opens in Nocturo, which asks for its password. Every file can be
    ; encrypted from its context menu, by the command-line tool in a console
    ; of its own, which stays open after a failure until a key is pressed.
    WriteRegStr SHCTX "${CLASSES}\.noc" "" "${PROGID}"
    WriteRegStr SHCTX "${CLASSES}\.noc\OpenWithProgids" "${PROGID}" ""
    WriteRegStr SHCTX "${CLASSES}\${PROGID}" "" "Nocturo container"
    WriteRegStr SHCTX "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\nocturo.exe,0"
    WriteRegStr SHCTX "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\nocturo.exe" "%1"'
    WriteRegStr SHCTX "${CLASSES}\${ENCRYPT_VERB}" "" "Encrypt with Nocturo"
    WriteRegStr SHCTX "${CLASSES}\${ENCRYPT_VERB}" "Icon" "$INSTDIR\nocturo.exe,0"
    WriteRegStr SHCTX "${CLASSES}\${ENCRYPT_VERB}\command" "" \
        '"$SYSDIR\cmd.exe" /d /s /c ""$INSTDIR\nocturo-cli.exe" encrypt -- "%1" & if errorlevel 1 pause"'

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Nocturo"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Nocturo developers"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nocturo.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
    ; Explorer shows the new icon and verb without a new logon.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; The uninstaller runs from a copy of itself in the temporary folder, which
; Windows would remove only at a restart, and only for an administrator.
; Once the copy has ended, a batch file in a hidden console removes its
; folder and then itself. Labels, not a loop in one line: wine's cmd parses
; those differently.
Function un.RemoveOwnCopy
    ${If} $EXEDIR == $INSTDIR
        Return
    ${EndIf}
    ; Neither this program nor the console may hold the folder as current.
    SetOutPath "$TEMP"
    FileOpen $0 "$EXEDIR.cmd" w
    FileWrite $0 "@echo off$\r$\n"
    FileWrite $0 "set tries=0$\r$\n"
    FileWrite $0 ":again$\r$\n"
    FileWrite $0 "ping -n 2 127.0.0.1 >nul$\r$\n"
    FileWrite $0 'rd /s /q "$EXEDIR" 2>nul$\r$\n'
    FileWrite $0 'if not exist "$EXEDIR" goto gone$\r$\n'
    FileWrite $0 "set /a tries+=1$\r$\n"
    FileWrite $0 "if %tries% lss 30 goto again$\r$\n"
    FileWrite $0 ":gone$\r$\n"
    FileWrite $0 'del "%~f0" & exit$\r$\n'
    FileClose $0
    ExecShell "" "$SYSDIR\cmd.exe" '/d /s /c ""$EXEDIR.cmd""' SW_HIDE
FunctionEnd

Function un.onUninstSuccess
    Call un.RemoveOwnCopy
FunctionEnd

Function un.onUninstFailed
    Call un.RemoveOwnCopy
FunctionEnd

; The uninstaller serves the installation it lies in: the one for everyone
; when that one's entry names its folder.
Function un.onInit
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        StrCpy $AllUsers 1
        Push "_?=$INSTDIR"
        Call un.NeedRights
    ${EndIf}
    Call un.UseMode
FunctionEnd

Section Uninstall
    Call un.WaitForNocturo
    Delete "$INSTDIR\nocturo.exe"
    Delete "$INSTDIR\nocturo-cli.exe"
    Delete "$INSTDIR\Nocturo.htm"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    RMDir /r "$INSTDIR\share"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Nocturo.lnk"
    ; The folder of per-user programs, when no other program is left in it.
    ${If} $AllUsers != 1
        Call un.UserPrograms
        Pop $0
        RMDir "$0"
    ${EndIf}

    DeleteRegKey SHCTX "${CLASSES}\${PROGID}"
    DeleteRegKey SHCTX "${CLASSES}\${ENCRYPT_VERB}"
    DeleteRegKey /ifempty SHCTX "${CLASSES}\*\shell"
    DeleteRegKey /ifempty SHCTX "${CLASSES}\*"
    DeleteRegValue SHCTX "${CLASSES}\.noc\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifempty SHCTX "${CLASSES}\.noc\OpenWithProgids"
    ; .noc stays another program's if it has taken it since.
    ReadRegStr $0 SHCTX "${CLASSES}\.noc" ""
    ${If} $0 == "${PROGID}"
        DeleteRegValue SHCTX "${CLASSES}\.noc" ""
    ${EndIf}
    DeleteRegKey /ifempty SHCTX "${CLASSES}\.noc"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ; A user's list of programs may have begun with this one; the machine's
    ; belongs to Windows.
    ${If} $AllUsers != 1
        DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
    ${EndIf}
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
