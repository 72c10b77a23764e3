// Sending an error report on the user's request: the reporter program beside the executable gets
// the run log.
#pragma once

void SendErrorReport();
