; Installer of Linkwise Plus for 64-bit Windows, built by scripts/package-windows:
;   makensis -DVERSION=1.4.0 -DSTAGE=<folder of the portable build> -DOUTFILE=<setup.exe> linkwise-plus.nsi
; It installs the portable folder into Program Files, makes the Start-menu
; entries and the uninstaller, and creates the technician's working folder
; "Documents\Linkwise Plus", where the shortcut starts the tool: the Data folder
; (firmware and tables from the server) lies there, never under Program Files.
; Silent install: setup.exe /S /D=C:\Some\Folder  (/D last, unquoted)

; A 64-bit installer: Debian's default 32-bit stub does not run on a 64-bit-only Wine.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined (-DVERSION=...)"
!endif
!ifndef STAGE
  !error "STAGE is not defined (-DSTAGE=...)"
!endif
!ifndef OUTFILE
  !define OUTFILE "LinkwisePlus-${VERSION}-win64-setup.exe"
!endif

!define PRODUCT "Linkwise Plus"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LinkwisePlus"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "Software\${PRODUCT}" "InstallDir"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "MIT License"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}\LICENSE.txt"

Section "Linkwise Plus" SecMain
  SectionIn RO
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The working folder and the shortcuts belong to the user who installs.
  SetShellVarContext current
  CreateDirectory "$DOCUMENTS\${PRODUCT}"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  ; A shortcut starts in the folder SetOutPath names last.
  SetOutPath "$DOCUMENTS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\linkwise-plus.exe" "" \
    "$INSTDIR\linkwise-plus.exe" 0 SW_SHOWNORMAL "" "Service tool for modular lithium battery systems"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\linkwise-plus.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there, by name (the folder may have been chosen
; as one that holds other files). The working folder in Documents stays: it
; holds the technician's downloads and exports.
Section "Uninstall"
  SetRegView 64
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\platforms\*.dll"
  Delete "$INSTDIR\styles\*.dll"
  Delete "$INSTDIR\imageformats\*.dll"
  RMDir "$INSTDIR\imageformats"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  RMDir "$INSTDIR\platforms"
  RMDir "$INSTDIR\styles"
  RMDir "$INSTDIR"

  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\${PRODUCT}"
SectionEnd
