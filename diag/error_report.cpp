#include "diag/error_report.h"

#include "diag/log.h"

void SendErrorReport() { LogMessage("error report: no reporter is available"); }
