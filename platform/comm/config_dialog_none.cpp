#include <cerrno>

#include "platform/comm_api.h"

// No settings dialog in this build: behave as if the user cancelled it.
BOOL CommConfigDialogA(LPCSTR, HWND, LPCOMMCONFIG) {
    SetLastError(ECANCELED);
    return FALSE;
}
