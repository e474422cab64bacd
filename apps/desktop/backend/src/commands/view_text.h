// The reply texts of the two views the interface asks for most: a page of dictionary entries and
// a card, written straight from the records into one string instead of through a JSON tree.
//
// Each text is byte for byte the ASCII form of the records' JSON conversions (the same keys in the
// same order, the same nulls), which the reply tests hold them to. Stateless; safe from any
// thread.
#pragma once

#include <string>

#include "sqlite/pagination.h"
#include "zari/models/card.h"
#include "zari/models/entry.h"

namespace nemlo_lib::commands::view_text {

// {"entries": [...], "next_page": n or null}, as a reply text.
std::string entry_page(const sqlite::pagination::Page<zari::models::entry::ZariEntry>& page);

// The card's view, as a reply text.
std::string card(const zari::models::card::ZariCard& card);

}  // namespace nemlo_lib::commands::view_text
