#!/usr/bin/env bash
# Writes windows_dlls.txt beside this script: the DLLs a Windows x86-64
# system has in its system folder (with the other names a program may import
# a DLL by: winspool.drv, the .ocx, .cpl, .acm and .ax files), for twpack's check of what a packed
# program imports. Made from the DLLs Wine 8 implements for x86-64 (Debian's
# wine64 package: /usr/lib/x86_64-linux-gnu/wine/x86_64-windows), which
# follow the names Windows' own have, less those Windows does not ship but
# an application brings or an installer puts there: the Visual C++ and
# OpenMP runtimes of each version (msvcr*, msvcp*, vcruntime*, vcomp*,
# concrt140, msvcm*, atl80 to atl110, mfc*), the DirectX SDK's redistributed
# helpers (d3dx9_*, d3dx10_*, d3dx11_*, d3dcompiler_33 to _46, xinput1_1 to 1_3, xaudio2_0 to 2_7,
# x3daudio1_0 to 1_6, xactengine*, xapofx*), graphics drivers' loaders
# (vulkan-1, opencl), other products' DLLs (zlib1, wpcap, msxml4, unicows,
# capi2032, ctapi32, wnaspi32, twain_32), controls Windows no longer ships
# (dhtmled, msscript and msisys .ocx) and Wine's own (wine*, apisetschema).
# API sets (api-ms-win-*, ext-ms-*) are not listed: twpack takes every name
# of theirs as the system's.
#
#   bash tools/twpack/pack/windows_dlls.sh [WINE_DLL_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=${1:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
redistributed='^(msvcr[0-9].*|msvcr1[0-9]+(_app)?|msvcrt[0-9]+|msvcrtd|msvcirt|msvcp[0-9].*|vcruntime.*|vcomp.*|concrt.*|msvcm.*|atl[0-9]+|mfc.*|d3dx(9|10|11)_.*|d3dcompiler_(3[3-9]|4[0-6])|xinput1_[123]|xaudio2_[0-7]|x3daudio1_[0-6]|xactengine.*|xapofx.*|vulkan-1|opencl|zlib1|wpcap|msxml4|unicows|capi2032|ctapi32|wnaspi32|twain_32|wine.*|apisetschema)\.dll$|^wine.*|^(dhtmled|msscript|msisys)\.ocx$'
{
  echo "# The DLLs a Windows x86-64 system has in its system folder (lower case; with"
  echo "# winspool.drv and the .ocx, .cpl, .acm and .ax files a program may import), for"
  echo "# twpack's import check. Made by windows_dlls.sh from Wine 8's x86-64 DLLs, less"
  echo "# the redistributable runtimes and other products' DLLs it names."
  find "$folder" -maxdepth 1 \( -name '*.dll' -o -name '*.drv' -o -name '*.ocx' -o -name '*.cpl' -o -name '*.acm' -o -name '*.ax' \) -printf '%f\n' | tr 'A-Z' 'a-z' | grep -Ev "$redistributed" | LC_ALL=C sort -u
} >"$here/windows_dlls.txt"
