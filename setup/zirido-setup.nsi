; The setup program of the Windows filter modules, made on Linux with makensis by
; scripts/build-windows-setup.sh:
;   makensis -DZR_DLLS=<build-windows> -DZR_OUT=<file.exe> setup/zirido-setup.nsi
; It installs the 32-bit modules (build-windows/x86) on every Windows, and on 64-bit Windows
; the 64-bit ones (build-windows/x64) as well, each under the Program Files of its bitness,
; and registers each with the regsvr32 of its own bitness. Its uninstaller, also listed among
; the installed programs, unregisters and removes everything that the setup put there.
; /S installs or uninstalls silently.
;
; -DZR_TARGET_AMD64 makes a 64-bit setup program that installs the 64-bit modules only: it
; tests this script on a machine that cannot run 32-bit programs.
Unicode true
!ifdef ZR_TARGET_AMD64
Target amd64-unicode
!endif
!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef ZR_DLLS
!error "pass -DZR_DLLS=<the directory holding x86/ and x64/>"
!endif
!ifndef ZR_OUT
!define ZR_OUT "zirido-setup.exe"
!endif
!define ZR_NAME "Zirido Restoration tool"
!define ZR_VERSION "3.1"
!define ZR_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zirido"
!define ZR_FOLDER "Zirido"

Name "${ZR_NAME}"
OutFile "${ZR_OUT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
InstallDir "$PROGRAMFILES32\${ZR_FOLDER}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; regsvr32 of the running bitness, silently, on $0; the error flag is set on failure.
!macro ZR_REGSVR ARGS
    ClearErrors
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${ARGS}' $1
    ${If} $1 <> 0
        SetErrors
    ${EndIf}
!macroend

; $0 = the 64-bit modules' directory.
Function Dir64
    StrCpy $0 "$PROGRAMFILES64\${ZR_FOLDER}"
FunctionEnd
Function un.Dir64
    StrCpy $0 "$PROGRAMFILES64\${ZR_FOLDER}"
FunctionEnd

Section "Modules"
    SetShellVarContext all
!ifndef ZR_TARGET_AMD64
    ; The 32-bit modules, registered by the 32-bit regsvr32 (this program is 32-bit).
    SetOutPath "$INSTDIR"
    File "${ZR_DLLS}/x86/voruziR4.dll"
    File "${ZR_DLLS}/x86/rodaveR3.dll"
    !insertmacro ZR_REGSVR '"$INSTDIR\voruziR4.dll"'
    ${If} ${Errors}
        Abort "registering $INSTDIR\voruziR4.dll failed"
    ${EndIf}
    !insertmacro ZR_REGSVR '"$INSTDIR\rodaveR3.dll"'
    ${If} ${Errors}
        Abort "registering $INSTDIR\rodaveR3.dll failed"
    ${EndIf}
!endif
    ${If} ${RunningX64}
        ; The 64-bit modules, registered by the 64-bit regsvr32.
        Call Dir64
        ${DisableX64FSRedirection}
        SetOutPath "$0"
        File "${ZR_DLLS}/x64/voruziR4.dll"
        File "${ZR_DLLS}/x64/rodaveR3.dll"
        !insertmacro ZR_REGSVR '"$0\voruziR4.dll"'
        StrCpy $2 "$1"
        !insertmacro ZR_REGSVR '"$0\rodaveR3.dll"'
        ${EnableX64FSRedirection}
        ${If} $2 <> 0
        ${OrIf} $1 <> 0
            Abort "registering the 64-bit modules in $0 failed"
        ${EndIf}
    ${EndIf}

    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${ZR_KEY}" "DisplayName" "${ZR_NAME}"
    WriteRegStr HKLM "${ZR_KEY}" "DisplayVersion" "${ZR_VERSION}"
    WriteRegStr HKLM "${ZR_KEY}" "Publisher" "Zirido"
    WriteRegStr HKLM "${ZR_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${ZR_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${ZR_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${ZR_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${ZR_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    ${If} ${RunningX64}
        Call un.Dir64
        ${DisableX64FSRedirection}
        ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$0\voruziR4.dll"'
        ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$0\rodaveR3.dll"'
        Delete "$0\voruziR4.dll"
        Delete "$0\rodaveR3.dll"
        Delete "$0\vidivo.dat"
        RMDir "$0"
        ${EnableX64FSRedirection}
    ${EndIf}
!ifndef ZR_TARGET_AMD64
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\voruziR4.dll"'
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\rodaveR3.dll"'
    Delete "$INSTDIR\voruziR4.dll"
    Delete "$INSTDIR\rodaveR3.dll"
!endif
    ; A capture made with a module directory that could be written left its print here.
    Delete "$INSTDIR\vidivo.dat"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${ZR_KEY}"
SectionEnd
