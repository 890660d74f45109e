; Windows installer of USB Manager for VYX (NSIS 3): the program in Program Files under a folder
; of its own, a Start-menu shortcut for all users, and an uninstaller registered under the
; Uninstall key. /S installs and uninstalls silently. Made by scripts/windows_package.sh:
;
;   makensis -DVERSION=1.0 -DPROGRAM=path/vyx_darodi.exe -DOUTFILE=path/setup.exe vyx_darodi.nsi
;
; -DSIGN=command signs the uninstaller that NSIS writes and the finished installer: NSIS runs the
; command with the file's path (the packaging script's windows_sign.sh, which signs the program
; itself before it is packed). The installer stores no file times, so that one program gives one
; installer, byte for byte, whenever it is made.
;
; The installer is 32-bit like the program, so $PROGRAMFILES and the registry are the 32-bit ones
; on 64-bit Windows. It writes nothing of VYX's: neither its registry key nor VYX.INI.
;
; -DTARGET=amd64-unicode makes a 64-bit installer of the 64-bit test build, only for testing it
; where 32-bit programs cannot run. As a 64-bit program, with nothing here changing that, it
; installs under Program Files (not Program Files (x86)) and writes its Uninstall key in the
; 64-bit registry view.

!ifndef VERSION | PROGRAM | OUTFILE
  !error "Define VERSION, PROGRAM and OUTFILE (-DNAME=value)"
!endif

!define NAME "USB Manager for VYX"
!define PUBLISHER "USB Manager for VYX developers"
!define EXE "vyx_darodi.exe"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

!ifdef TARGET
  Target ${TARGET}
!endif
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif
Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
; The installed files get the time of installing, not of packing.
SetDateSave off
; Program Files, the all-users Start menu and HKEY_LOCAL_MACHINE need an administrator.
RequestExecutionLevel admin

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${NAME}"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The program's captions are Italian.
!insertmacro MUI_LANGUAGE "Italian"

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what the installer put there, by name: the folder goes only when nothing else is left in
; it, so a folder chosen by the user keeps the user's own files.
Section "Uninstall"
  SetShellVarContext all
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
