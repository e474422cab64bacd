// The dictionary store, zari::dict: entry storage, entry loading and card attachment, ranked
// search, and the enabled dictionaries. Each part has its own header; this one gathers them.
#pragma once

#include "zari/dict/dictionaries.h"
#include "zari/dict/entries.h"
#include "zari/dict/search.h"
#include "zari/dict/storage.h"
