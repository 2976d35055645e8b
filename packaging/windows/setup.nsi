; SPDX-License-Identifier: Apache-2.0
; The Windows setup program of Kestrium Tool (makensis, scripts/package). Installs for the current
; user (no administrator needed) or for all users of the computer:
;   current user  %LOCALAPPDATA%\Programs\Kestrium Tool, the user's Start menu, HKCU
;   all users     %ProgramFiles%\Kestrium Tool, the common Start menu, HKLM, and one inbound
;                 firewall rule for the installed program: UDP, local port 16007 (IP reports),
;                 from addresses of the local subnet only
; Silent: setup.exe /S, with /CurrentUser or /AllUsers (an administrator gets all users unless
; told otherwise). The uninstaller removes all it installed and leaves the user's data folders
; (%APPDATA%\kestrium-tool, %LOCALAPPDATA%\kestrium-tool) as they are.
;
; Defined on the command line: VERSION (the package version), NUMERIC_VERSION (a.b.c.d), PROGRAM
; (the kestrium-tool.exe to install), NOTICES (its THIRD-PARTY-NOTICES.txt, installed beside it),
; ICON, SIGN (a command that signs the file it is given, or leaves it unsigned) and OUTFILE.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define APP_NAME "Kestrium Tool"
!define EXE_NAME "kestrium-tool.exe"
!define NOTICES_NAME "THIRD-PARTY-NOTICES.txt"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestriumTool"
!define FIREWALL_RULE "Kestrium Tool IP reports (UDP 16007)"

Name "${APP_NAME}"
BrandingText "${APP_NAME} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
!uninstfinalize '"${SIGN}" "%1"'

VIProductVersion "${NUMERIC_VERSION}"
VIFileVersion "${NUMERIC_VERSION}"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP_NAME} setup"
VIAddVersionKey "LegalCopyright" "Kestrium Tool developers"

; Per user or for all users: an administrator is asked (and gets all users when silent), anyone
; else installs for themselves without a prompt. The mode is kept beside the uninstall entry, and
; the uninstall command names it, so that the uninstaller undoes the install it belongs to.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP_NAME}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; No "Run" on the finish page: an install for all users runs elevated, and so would the program.
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; The firewall rule is named, so that it is replaced rather than doubled by a second install and
; removed by its name. The server's TCP port listens on 127.0.0.1 only, which the firewall does not
; filter: no TCP rule.
!macro DeleteFirewallRule
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
!macroend

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${PROGRAM}"
  File "/oname=${NOTICES_NAME}" "${NOTICES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${EXE_NAME}"

  ; SHCTX is HKLM for all users and HKCU for the current user (MultiUser sets the context).
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Kestrium Tool developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /S /$MultiUser.InstallMode'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $MultiUser.InstallMode == "AllUsers"
    !insertmacro DeleteFirewallRule
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" \
      dir=in action=allow protocol=UDP localport=16007 remoteip=localsubnet \
      program="$INSTDIR\${EXE_NAME}" profile=any enable=yes'
    Pop $0
    ${If} $0 != 0
      DetailPrint "The firewall rule for IP reports could not be added ($0)."
    ${EndIf}
  ${EndIf}
SectionEnd

Section "Uninstall"
  ${If} $MultiUser.InstallMode == "AllUsers"
    !insertmacro DeleteFirewallRule
  ${EndIf}
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete /REBOOTOK "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\${NOTICES_NAME}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir /REBOOTOK "$INSTDIR"
  ; The user's folder for programs, when this install made it and nothing else is in it.
  ${If} $MultiUser.InstallMode == "CurrentUser"
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
