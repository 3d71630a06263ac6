; The operators' installer: both programs, the guide, the writer tool and the port
; finder, and the card-writer library of the operator's choice, for the current user
; (no administrator rights) in %LOCALAPPDATA%\Programs\Tessarin by default; Start-menu
; shortcuts, an optional desktop shortcut, an entry in the user's installed apps and
; an uninstaller. Upgrades keep Key_card.ini, the logs and reports, and a Key_card.dll
; that is not ours.
;
; Built by tools/package.sh: makensis -INPUTCHARSET UTF8 -DVERSION=a.b.c.d
;   -DSTAGE=<the zip's unpacked folder> -DICON=<Tessarin.ico> -DOUTFILE=<installer>
;
; Switches (silent installs for IT): /S silent; /D=folder (last, unquoted);
; /LIBRARY=ours | later | <path of the maker's Key_card.dll>; /DESKTOP a desktop
; shortcut. The uninstaller: /S silent; /PURGE also removes the operator's files.
; Exit codes: 0 installed; 1 cancelled by the operator; 2 stopped by an error while
; installing; 3 a switch not understood; 4 the folder cannot be written; 5 programs in
; the folder are still running; 6 the maker's Key_card.dll not found. Only 0 and 2
; leave files behind: every other check is made before anything is written.

Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
SetDateSave on
CRCCheck on

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include Sections.nsh

!ifndef VERSION | STAGE | ICON | OUTFILE
  !error "VERSION, STAGE, ICON and OUTFILE are defined by tools/package.sh"
!endif

!define PRODUCT "珂岱软件磁卡写卡程序"
!define PUBLISHER "珂岱软件"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessarin"
!define UNINSTALLER "Uninstall.exe"
!define MENU "$SMPROGRAMS\${PRODUCT}"
!define DESKTOP_LINK "$DESKTOP\磁卡写卡程序.lnk"
; The exit codes (above).
!define EXIT_SWITCH 3
!define EXIT_FOLDER 4
!define EXIT_RUNNING 5
!define EXIT_LIBRARY 6

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} 安装"
UninstallCaption "${PRODUCT} 卸载"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tessarin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" InstallLocation

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} ${VERSION} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

Var Library       ; ours, maker or later
Var MakerDll      ; the maker's Key_card.dll to copy (maker)
Var LibraryFor    ; the folder the library choice was made for
Var WantDesktop       ; 1: a desktop shortcut
Var FinishText
Var RadioOurs
Var RadioMaker
Var RadioLater
Var MakerField

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT UserAbort
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "此程序将把 ${PRODUCT} ${VERSION} 安装到这台电脑上。只为当前用户安装，不需要管理员权限。$\r$\n$\r$\n已经安装过的，请选原来的文件夹：程序文件会换成新的，Key_card.ini、日志和自检报告都保留，厂家的 Key_card.dll 也保留。$\r$\n$\r$\n点击 [下一步(N)] 继续。"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
Page custom LibraryPage LibraryLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPre
!define MUI_FINISHPAGE_TITLE "安装完成"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "在桌面上创建“磁卡写卡程序”快捷方式"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION DesktopShortcut
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "程序文件和快捷方式总会删除。操作员的文件（修改过的 Key_card.ini、日志、自检报告、自己复制的 Key_card.dll）默认保留；勾选第二项“操作员的文件”则一并删除。"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "SimpChinese"

; ---- shared by the installer and the uninstaller ----

; FileStamp PATH: "size:time" of the file, empty when it is missing. What the
; installer wrote keeps the time it was packed with; an edit or another file changes it.
!macro FileStampFunction prefix
Function ${prefix}FileStamp
  Exch $0
  Push $1
  Push $2
  Push $3
  ClearErrors
  GetFileTime $0 $1 $2
  ${If} ${Errors}
    StrCpy $0 ""
  ${Else}
    FileOpen $3 $0 r
    FileSeek $3 0 END $0
    FileClose $3
    StrCpy $0 "$0:$1:$2"
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro FileStampFunction ""
!insertmacro FileStampFunction "un."

; ProgramRunning NAME: appends NAME to $0 when $INSTDIR\NAME runs: a running
; program's file cannot be opened for writing, on Windows and on Wine.
!macro ProgramRunning name
  ${If} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${name}" a
    ${If} ${Errors}
      StrCpy $0 "$0$\r$\n    ${name}"
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend

; WaitForPrograms: while programs of ours in $INSTDIR run, names them and asks the
; operator to close them (silent: fails at once); the error flag set when the
; operator cancels.
!macro WaitForProgramsFunction prefix
Function ${prefix}WaitForPrograms
  Push $0
  Push $1
  ClearErrors
  ${Do}
    StrCpy $0 ""
    !insertmacro ProgramRunning Tessarin.exe
    !insertmacro ProgramRunning TessarinSolo.exe
    !insertmacro ProgramRunning writer_tool.exe
    !insertmacro ProgramRunning find_writer.exe
    ClearErrors
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "以下程序正在运行：$\r$\n$0$\r$\n$\r$\n请先关闭它们，然后按“重试”。" /SD IDCANCEL IDRETRY`
      Pop $1
      Pop $0
      SetErrors
      Return
    ${EndIf}
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro WaitForProgramsFunction ""
!insertmacro WaitForProgramsFunction "un."

; ---- the installer ----

; CheckSwitches: the first switch on the command line that is not ours (empty: none).
; /D= is not seen: the installer takes it off the command line itself.
Function CheckSwitches
  Push $0
  Push $1
  Push $2
  Push $3
  ${GetParameters} $0
  StrCpy $1 0
  StrCpy $3 ""
  ${Do}
    StrCpy $2 $0 1 $1
    ${If} $2 == ""
      ${Break}
    ${EndIf}
    ${If} $2 == "/"
      ; A switch starts the line or follows a space or a quote.
      IntOp $2 $1 - 1
      ${If} $1 > 0
        StrCpy $2 $0 1 $2
      ${Else}
        StrCpy $2 " "
      ${EndIf}
      ${If} $2 == " "
      ${OrIf} $2 == '"'
        StrCpy $3 ""
        IntOp $1 $1 + 1
        ${Do}
          StrCpy $2 $0 1 $1
          ${If} $2 == ""
          ${OrIf} $2 == "="
          ${OrIf} $2 == " "
          ${OrIf} $2 == '"'
            ${Break}
          ${EndIf}
          StrCpy $3 "$3$2"
          IntOp $1 $1 + 1
        ${Loop}
        ${If} $3 == "S"
        ${OrIf} $3 == "NCRC"
        ${OrIf} $3 == "LIBRARY"
        ${OrIf} $3 == "DESKTOP"
          StrCpy $3 ""
        ${Else}
          StrCpy $3 "/$3"
          ${Break}
        ${EndIf}
        ${Continue}
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
  Exch $3
FunctionEnd

Function Refuse  ; MESSAGE, then EXIT-CODE pushed: says why and ends the installer
  Pop $1
  Pop $0
  MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
  SetErrorLevel $1
  Quit
FunctionEnd
!macro Refuse message code
  Push "${message}"
  Push ${code}
  Call Refuse
!macroend

Function .onInit
  Call CheckSwitches
  Pop $0
  ${If} $0 != ""
    !insertmacro Refuse "不认识的参数：$0$\r$\n$\r$\n可用的参数：/S（静默安装）、/D=文件夹（放在最后）、/LIBRARY=ours、/LIBRARY=later 或 /LIBRARY=厂家的 Key_card.dll 的路径、/DESKTOP。" ${EXIT_SWITCH}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    StrCpy $WantDesktop 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/LIBRARY=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "ours"
    ${OrIf} $1 == "later"
      StrCpy $Library $1
    ${ElseIf} $1 == ""
      !insertmacro Refuse "/LIBRARY= 后面要写 ours、later 或厂家的 Key_card.dll 的路径。" ${EXIT_SWITCH}
    ${Else}
      ${IfNot} ${FileExists} $1
      ${OrIf} ${FileExists} "$1\*.*"
        !insertmacro Refuse "找不到厂家的 Key_card.dll：$1" ${EXIT_LIBRARY}
      ${EndIf}
      GetFullPathName $MakerDll $1
      StrCpy $Library maker
    ${EndIf}
    StrCpy $LibraryFor "*"  ; chosen on the command line: for any folder
  ${EndIf}
  ${If} ${Silent}
    Call CheckFolder
  ${EndIf}
FunctionEnd

; CheckFolder: refuses a folder that cannot be written, or whose programs run.
; Creates the folder (an empty one is what the operator asked for).
Function CheckFolder
  ClearErrors
  CreateDirectory "$INSTDIR"
  ClearErrors
  FileOpen $0 "$INSTDIR\Tessarin-write-check.tmp" w
  ${If} ${Errors}
    RMDir "$INSTDIR"
    MessageBox MB_OK|MB_ICONSTOP "不能写入这个文件夹：$\r$\n$INSTDIR$\r$\n$\r$\n程序、Key_card.ini 和日志都要放在操作员能写入的文件夹里。请选择别的文件夹，例如 $LOCALAPPDATA\Programs\Tessarin。" /SD IDOK
    ${If} ${Silent}
      SetErrorLevel ${EXIT_FOLDER}
      Quit
    ${EndIf}
    Abort
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\Tessarin-write-check.tmp"
  Call WaitForPrograms
  ${If} ${Errors}
    ${If} ${Silent}
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
    Abort
  ${EndIf}
FunctionEnd

; The operator stops after the folder page: the folder it made, empty, goes again.
Function UserAbort
  RMDir "$INSTDIR"
FunctionEnd

Function DirectoryLeave
  Call CheckFolder
FunctionEnd

; OursInstalled: whether $INSTDIR\Key_card.dll is the library of ours this installer
; (or an earlier one) put there, untouched since.
Function OursInstalled
  Push $0
  Push $1
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" Library
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" LibraryStamp
  ${If} $0 == "ours"
    Push "$INSTDIR\Key_card.dll"
    Call FileStamp
    Pop $0
    ${If} $0 == $1
    ${AndIf} $0 != ""
      StrCpy $0 1
    ${Else}
      StrCpy $0 0
    ${EndIf}
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; DefaultLibrary: in a folder without a Key_card.dll, or with ours, ours (replaced by
; this version's); with another one (the maker's), that one, kept.
Function DefaultLibrary
  ${If} $LibraryFor == "*"
  ${OrIf} $LibraryFor == $INSTDIR
    Return
  ${EndIf}
  StrCpy $LibraryFor $INSTDIR
  StrCpy $Library ours
  ${If} ${FileExists} "$INSTDIR\Key_card.dll"
    Call OursInstalled
    Pop $0
    ${If} $0 == 0
      StrCpy $Library maker
      StrCpy $MakerDll "$INSTDIR\Key_card.dll"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function LibraryPage
  Call DefaultLibrary
  !insertmacro MUI_HEADER_TEXT "选择 Key_card.dll" "程序通过 Key_card.dll 写卡，它必须在程序所在的文件夹里。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 20u "有读写机厂家提供的 Key_card.dll，请用厂家的。没有厂家的，而读写机是 MSR206、MSR605 系列或 MSR605X，请用本软件的。"
  Pop $0
  ${NSD_CreateRadioButton} 0 24u 100% 20u "本软件的 Key_card.dll（MSR206、MSR605 系列和 MSR605X 读写机，带示例设置 Key_card.ini）"
  Pop $RadioOurs
  ${NSD_CreateRadioButton} 0 44u 100% 12u "读写机厂家的 Key_card.dll（复制到程序所在的文件夹）："
  Pop $RadioMaker
  ${NSD_CreateText} 12u 60u 220u 12u "$MakerDll"
  Pop $MakerField
  ${NSD_OnChange} $MakerField MakerFieldChanged
  ${NSD_CreateBrowseButton} 238u 59u 60u 14u "浏览(&B)..."
  Pop $0
  ${NSD_OnClick} $0 BrowseMaker
  ${NSD_CreateRadioButton} 0 80u 100% 12u "我自己复制 Key_card.dll（复制之前，两个程序都无法启动）"
  Pop $RadioLater
  ${If} $Library == "maker"
  ${AndIf} $MakerDll == "$INSTDIR\Key_card.dll"
    ${NSD_CreateLabel} 0 100u 100% 20u "这个文件夹里已有一个不是本软件的 Key_card.dll（厂家的），选第二项就保留它；选第一项则用本软件的替换它。"
    Pop $0
  ${EndIf}
  ${If} $Library == "maker"
    ${NSD_Check} $RadioMaker
  ${ElseIf} $Library == "later"
    ${NSD_Check} $RadioLater
  ${Else}
    ${NSD_Check} $RadioOurs
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function MakerFieldChanged
  Pop $0
  ${NSD_Check} $RadioMaker
  ${NSD_Uncheck} $RadioOurs
  ${NSD_Uncheck} $RadioLater
FunctionEnd

Function BrowseMaker
  Pop $0
  ${NSD_GetText} $MakerField $0
  nsDialogs::SelectFileDialog open "$0" "Key_card.dll|Key_card.dll|DLL (*.dll)|*.dll"
  Pop $0
  ${If} $0 != ""
    ${NSD_SetText} $MakerField $0
  ${EndIf}
FunctionEnd

Function LibraryLeave
  ${NSD_GetState} $RadioOurs $0
  ${NSD_GetState} $RadioMaker $1
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Library ours
  ${ElseIf} $1 == ${BST_CHECKED}
    ${NSD_GetText} $MakerField $0
    ${IfNot} ${FileExists} $0
    ${OrIf} ${FileExists} "$0\*.*"
      MessageBox MB_OK|MB_ICONEXCLAMATION "找不到厂家的 Key_card.dll：$\r$\n$0$\r$\n$\r$\n请按“浏览”找到它，或选别的一项。"
      Abort
    ${EndIf}
    GetFullPathName $MakerDll $0
    StrCpy $Library maker
  ${Else}
    StrCpy $Library later
  ${EndIf}
FunctionEnd

; RecordLibrary: notes the Key_card.dll just written, so that an upgrade knows it
; for ours and the uninstaller removes it.
Function RecordLibrary
  Push "$INSTDIR\Key_card.dll"
  Call FileStamp
  Pop $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" Library $Library
  WriteRegStr HKCU "${UNINSTALL_KEY}" LibraryStamp $0
FunctionEnd

Section "-program"
  ${If} ${Silent}
    Call DefaultLibrary
  ${EndIf}
  ; A program started since the folder page: asked again, before anything is written.
  Call WaitForPrograms
  ${If} ${Errors}
    SetErrorLevel ${EXIT_RUNNING}
    Quit
  ${EndIf}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${STAGE}\Tessarin.exe"
  File "${STAGE}\TessarinSolo.exe"
  File "${STAGE}\使用说明.txt"
  File "${STAGE}\writers\msr605\find_writer.exe"
  File "${STAGE}\writers\msr605\writer_tool.exe"
  ${If} $Library == "ours"
    File "${STAGE}\writers\msr605\Key_card.dll"
    Call RecordLibrary
    ; The sample settings only where there are none: the operator's stay as they are.
    ${IfNot} ${FileExists} "$INSTDIR\Key_card.ini"
      File "${STAGE}\writers\msr605\Key_card.ini"
      Push "$INSTDIR\Key_card.ini"
      Call FileStamp
      Pop $0
      WriteRegStr HKCU "${UNINSTALL_KEY}" IniStamp $0
    ${EndIf}
  ${ElseIf} $Library == "maker"
  ${AndIf} $MakerDll != "$INSTDIR\Key_card.dll"
    ClearErrors
    CopyFiles /SILENT "$MakerDll" "$INSTDIR\Key_card.dll"
    ${If} ${Errors}
      Abort "不能复制 $MakerDll"
    ${EndIf}
    Call RecordLibrary
  ${EndIf}

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\磁卡写卡程序（完整版）.lnk" "$INSTDIR\Tessarin.exe"
  CreateShortcut "${MENU}\磁卡写卡程序（单卡版）.lnk" "$INSTDIR\TessarinSolo.exe"
  CreateShortcut "${MENU}\磁卡读写机工具.lnk" "$INSTDIR\writer_tool.exe"
  CreateShortcut "${MENU}\使用说明.lnk" "$INSTDIR\使用说明.txt"
  CreateShortcut "${MENU}\卸载磁卡写卡程序.lnk" "$INSTDIR\${UNINSTALLER}"
  ${If} $WantDesktop == 1
    Call DesktopShortcut
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\Tessarin.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

Function DesktopShortcut
  SetOutPath "$INSTDIR"
  CreateShortcut "${DESKTOP_LINK}" "$INSTDIR\Tessarin.exe"
FunctionEnd

Function FinishPre
  ; Short: the page's text area has room for about six lines beside the checkbox.
  StrCpy $FinishText "${PRODUCT} 已安装在：$\r$\n$INSTDIR$\r$\n$\r$\n"
  ${If} ${FileExists} "$INSTDIR\Key_card.dll"
    StrCpy $FinishText "$FinishText从“开始”菜单的“${PRODUCT}”文件夹启动程序；使用说明也在那里。"
  ${Else}
    StrCpy $FinishText "$FinishText注意：还没有 Key_card.dll，复制到这个文件夹之前，程序无法启动。"
  ${EndIf}
FunctionEnd

; ---- the uninstaller ----

; DeleteIfInstalled FILE REGISTRY-VALUE: removes the file if it is still the one the
; installer wrote (its stamp recorded under the value).
!macro DeleteIfInstalled file value
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" ${value}
  Push "${file}"
  Call un.FileStamp
  Pop $0
  ${If} $0 == $1
  ${AndIf} $0 != ""
    Delete "${file}"
  ${EndIf}
!macroend

Section "un.程序文件和快捷方式"
  SectionIn RO
  Call un.WaitForPrograms
  ${If} ${Errors}
    SetErrorLevel ${EXIT_RUNNING}
    Quit
  ${EndIf}
  Delete "$INSTDIR\Tessarin.exe"
  Delete "$INSTDIR\TessarinSolo.exe"
  Delete "$INSTDIR\使用说明.txt"
  Delete "$INSTDIR\find_writer.exe"
  Delete "$INSTDIR\writer_tool.exe"
  !insertmacro DeleteIfInstalled "$INSTDIR\Key_card.dll" LibraryStamp
  !insertmacro DeleteIfInstalled "$INSTDIR\Key_card.ini" IniStamp
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "${MENU}\磁卡写卡程序（完整版）.lnk"
  Delete "${MENU}\磁卡写卡程序（单卡版）.lnk"
  Delete "${MENU}\磁卡读写机工具.lnk"
  Delete "${MENU}\使用说明.lnk"
  Delete "${MENU}\卸载磁卡写卡程序.lnk"
  RMDir "${MENU}"
  Delete "${DESKTOP_LINK}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.操作员的文件" OperatorFiles
  Delete "$INSTDIR\Key_card.ini"
  Delete "$INSTDIR\Key_card.dll"
  Delete "$INSTDIR\Key_card-selftest.txt"
  Delete "$INSTDIR\*.log"
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${OperatorFiles}
  ${EndIf}
FunctionEnd
