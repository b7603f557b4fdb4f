; uninstall.exe: the uninstaller that a person, a script and "Apps & features" start. NSIS's own
; uninstaller copies itself to the temporary folder, starts the copy and ends at once with status
; 0, before any of its script runs: a script could not tell a refused uninstall from a done one.
; This one starts that uninstaller (uninstall-worker.exe, beside it) from the temporary folder the
; same way, waits for it, and ends with its status: 0 when everything was removed, 2 when nothing
; was (a program of ours runs), 1 when the person cancelled. Its words go on to the worker, so
; /S is silent for both. scripts/windows.sh builds it:
;   makensis -DVERSION=1.89.0.0 -DICON=... -DOUTFILE=.../uninstall.exe
;            -DINSTALLER_TEXTS=.../InstallerTexts.nsh UninstallStarter.nsi

!macro RequireDefine NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: build the installer with scripts/windows.sh build"
  !endif
!macroend
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine ICON
!insertmacro RequireDefine OUTFILE
!insertmacro RequireDefine INSTALLER_TEXTS

Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
; No window of its own: the worker shows the uninstaller's pages unless /S.
SilentInstall silent
RequestExecutionLevel user

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Uninstaller.nsh"

!define PRODUCT "Quenlor WiFi Update"
!define PUBLISHER "Quenlor"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Uninstall"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright ${PUBLISHER}"

!ifdef SIGN
  !finalize '"${SIGN}" "%1"' = 0
!endif

; Its one box in the language of the person's Windows, as the installer's texts.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\French.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Spanish.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"
!include "${INSTALLER_TEXTS}"

Function .onInit
  ; From the temporary folder the worker can remove this folder with itself in it.
  InitPluginsDir
  ClearErrors
  CopyFiles /SILENT "$EXEDIR\${UNINSTALL_WORKER}" "$PLUGINSDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$PLUGINSDIR\${UNINSTALL_WORKER}"
    MessageBox MB_OK|MB_ICONSTOP "$(NO_WORKER_TEXT)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${GetParameters} $R0
  ; Neither process may hold the folder as its working folder while it goes.
  SetOutPath "$TEMP"
  ; _?= runs the worker where it is, this very process, and names the folder to remove; it comes
  ; last and unquoted, as NSIS reads it.
  ClearErrors
  ExecWait '"$PLUGINSDIR\${UNINSTALL_WORKER}" $R0 _?=$EXEDIR' $R1
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(NO_WORKER_TEXT)" /SD IDOK
    SetErrorLevel 2
  ${Else}
    SetErrorLevel $R1
  ${EndIf}
  Quit
FunctionEnd

Section
SectionEnd
