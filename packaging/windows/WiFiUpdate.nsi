; The Windows installer: the window, the command line, the controller simulator and the README,
; for the user who runs it, without administrator rights. scripts/windows.sh builds it, after
; uninstall.exe (UninstallStarter.nsi):
;   makensis -DVERSION=1.89.0.0 -DWINDOW_EXE=... -DCLI_EXE=... -DSIM_EXE=... -DREADME=...
;            -DUNINSTALL_STARTER_EXE=.../uninstall.exe -DICON=... -DWELCOME_BITMAP=...
;            -DOUTFILE=.../WiFiUpdate-1.89.0.0-setup.exe -DINSTALLER_TEXTS=.../InstallerTexts.nsh
;            [-DSIGN=scripts/sign-windows.sh]
;            WiFiUpdate.nsi
; Silent with /S, for installing and for uninstalling alike. With SIGN, the uninstaller and the
; installer are signed by that command as they are made.

!macro RequireDefine NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: build the installer with scripts/windows.sh build"
  !endif
!macroend
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine WINDOW_EXE
!insertmacro RequireDefine CLI_EXE
!insertmacro RequireDefine SIM_EXE
!insertmacro RequireDefine README
!insertmacro RequireDefine UNINSTALL_STARTER_EXE
!insertmacro RequireDefine ICON
!insertmacro RequireDefine WELCOME_BITMAP
!insertmacro RequireDefine OUTFILE
!insertmacro RequireDefine INSTALLER_TEXTS

; The programs are 64-bit; so is the installer, which then sees the same folders and registry.
Target amd64-unicode
Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma

!define PRODUCT "Quenlor WiFi Update"
!define PUBLISHER "Quenlor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\WiFiUpdate"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Explorer opens a .QNF image with the window, for this user.
!define IMAGE_EXTENSION_KEY "Software\Classes\.QNF"
!define IMAGE_TYPE "Quenlor.WiFiUpdate.Firmware"
!define IMAGE_TYPE_KEY "Software\Classes\${IMAGE_TYPE}"

Name "${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Per user: the user's own programs folder, where no administrator is needed, and the user's
; part of the registry and the Start menu.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\WiFiUpdate"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright ${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinVer.nsh"
!addincludedir "${__FILEDIR__}"
!include "Uninstaller.nsh"

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; 164 x 314, made from the icon at build time.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "$(WELCOME_TEXT)$\r$\n$\r$\n$_CLICK"
!define MUI_FINISHPAGE_RUN "$INSTDIR\WiFiUpdate.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; In the language of the person's Windows where it is one of these, else in English, the first.
; NSIS's own pages come from its language files; the installer's own texts from the catalogs, as
; scripts/installer-texts.sh makes them (INSTALLER_TEXTS).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include "${INSTALLER_TEXTS}"

; The window asks for per-monitor DPI functions that came with Windows 10 version 1607; on an
; older Windows it would not even start, so nothing is installed there (MINIMUM_BUILD).
Function .onInit
  ${IfNot} ${AtLeastWin10}
  ${OrIfNot} ${AtLeastBuild} ${MINIMUM_BUILD}
    MessageBox MB_OK|MB_ICONSTOP "$(TOO_OLD_TEXT)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=WiFiUpdate.exe" "${WINDOW_EXE}"
  File "/oname=wifiupdate-cli.exe" "${CLI_EXE}"
  File "/oname=controller-sim.exe" "${SIM_EXE}"
  File "/oname=README.txt" "${README}"
  File "/oname=${UNINSTALL_STARTER}" "${UNINSTALL_STARTER_EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALL_WORKER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\WiFiUpdate.exe" "" "$INSTDIR\WiFiUpdate.exe" 0

  WriteRegStr HKCU "${IMAGE_EXTENSION_KEY}" "" "${IMAGE_TYPE}"
  WriteRegStr HKCU "${IMAGE_TYPE_KEY}" "" "$(IMAGE_TYPE_NAME)"
  WriteRegStr HKCU "${IMAGE_TYPE_KEY}\DefaultIcon" "" "$INSTDIR\WiFiUpdate.exe,0"
  WriteRegStr HKCU "${IMAGE_TYPE_KEY}\shell\open\command" "" '"$INSTDIR\WiFiUpdate.exe" "%1"'
  ; Explorer reads the association anew.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ; "Apps & features" lists the program from this key and uninstalls it with these commands.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\WiFiUpdate.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALL_STARTER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALL_STARTER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as "Apps & features" reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; A running program's file cannot be opened for writing, and it could not be deleted either: it
; would stay behind, with the folder, while the rest went. $R0 gets the names of those in use, one
; per line, or nothing.
!macro AddIfInUse NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $R1 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R0 "$R0$\r$\n    ${NAME}"
    ${Else}
      FileClose $R1
    ${EndIf}
  ${EndIf}
!macroend

Function un.ProgramsInUse
  StrCpy $R0 ""
  !insertmacro AddIfInUse WiFiUpdate.exe
  !insertmacro AddIfInUse wifiupdate-cli.exe
  !insertmacro AddIfInUse controller-sim.exe
FunctionEnd

; uninstall.exe runs while it waits for this uninstaller, and a running program's file cannot be
; deleted. Windows lets it be moved, into the temporary folder, which is the system's to clear, as
; the copy of this uninstaller there is. Where it cannot be moved either (Wine; a temporary folder
; on another drive), a copy of this uninstaller waits in the temporary folder until uninstall.exe
; has ended, a moment after this one, and then removes it and the folder.
!define STARTER_GONE_OPTION "/starter-gone"
!define STARTER_WAIT_MS 100
!define STARTER_WAIT_TRIES 100
Function un.RemoveStarter
  ClearErrors
  Delete "$INSTDIR\${UNINSTALL_STARTER}"
  IfErrors 0 done
  GetTempFileName $0
  Delete $0
  ClearErrors
  Rename "$INSTDIR\${UNINSTALL_STARTER}" $0
  IfErrors 0 done
  StrCpy $0 "$0.exe"
  CopyFiles /SILENT "$EXEPATH" $0
  ; Out of the folder it removes.
  SetOutPath "$TEMP"
  Exec '"$0" ${STARTER_GONE_OPTION} _?=$INSTDIR'
  done:
FunctionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "${STARTER_GONE_OPTION}" $1
  ${IfNot} ${Errors}
    ${For} $2 1 ${STARTER_WAIT_TRIES}
      Sleep ${STARTER_WAIT_MS}
      ClearErrors
      Delete "$INSTDIR\${UNINSTALL_STARTER}"
      ${IfNot} ${Errors}
        ${Break}
      ${EndIf}
    ${Next}
    RMDir "$INSTDIR"
    Quit
  ${EndIf}
FunctionEnd

; Takes away what the installer put in place, file by file, so that nothing the user put in the
; folder goes with it. The window's settings (HKCU\Software\Quenlor\WiFiUpdate) and its traces
; (%LOCALAPPDATA%\WiFiUpdate\traces) are the user's and stay.
Section "Uninstall"
  ; All or nothing: while a program runs, nothing is removed; silent, that ends with status 2.
  retry:
    Call un.ProgramsInUse
    StrCmp $R0 "" closed
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(IN_USE_TEXT)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort "$(STILL_RUNNING_TEXT)"
  closed:

  Delete "$INSTDIR\WiFiUpdate.exe"
  Delete "$INSTDIR\wifiupdate-cli.exe"
  Delete "$INSTDIR\controller-sim.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${UNINSTALL_WORKER}"
  Call un.RemoveStarter
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The extension only while it still points here: another program may have taken it since.
  ReadRegStr $0 HKCU "${IMAGE_EXTENSION_KEY}" ""
  StrCmp $0 "${IMAGE_TYPE}" 0 +2
    DeleteRegKey HKCU "${IMAGE_EXTENSION_KEY}"
  DeleteRegKey HKCU "${IMAGE_TYPE_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
