// The process's dumpable flag through prctl.
#include "platform/process_dumps.h"

#include <sys/prctl.h>

void process_forbid_dumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
