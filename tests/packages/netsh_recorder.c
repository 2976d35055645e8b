// SPDX-License-Identifier: Apache-2.0
/* Stands in for Windows's netsh.exe in the setup check's Wine prefix: Wine has no Windows
   Firewall, so the check reads what the setup program asked of it instead. Appends its command
   line to C:\netsh.log and succeeds. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  FILE* log = _wfopen(L"C:\\netsh.log", L"a");
  if (log == NULL) return 1;
  fprintf(log, "%ls\n", GetCommandLineW());
  return fclose(log) == 0 ? 0 : 1;
}
