// The sync engine's shared pieces: progress events and the dictionary-sync status, failure
// reporting and the cross-process lease. Each header says what it guarantees.
#pragma once

#include "zari/sync/failure.h"
#include "zari/sync/lease.h"
#include "zari/sync/progress.h"
#include "zari/sync/spool.h"
#include "zari/sync/status.h"
