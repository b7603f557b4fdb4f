; The names both installer scripts share.
; uninstall.exe (UninstallStarter.nsi) is the uninstaller that people, scripts and "Apps &
; features" start; it runs the uninstaller that WiFiUpdate.nsi writes, under this name, and waits
; for it.
!define UNINSTALL_STARTER "uninstall.exe"
!define UNINSTALL_WORKER "uninstall-worker.exe"
; The oldest Windows the window runs on: Windows 10 version 1607.
!define MINIMUM_BUILD 14393
